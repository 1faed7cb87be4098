// Reading query replies: the time to parse a reply and build its record, for the shapes that make
// a reading quadratic (many models, many keys, many small objects), and the time that closing the
// window takes while the API request thread reads a reply of 300,000 models.
//   bench_queryparse [--skip-close]        (QT_QPA_PLATFORM defaults to offscreen)

#include "fakeollama.h"
#include "query/ollamaapi.h"
#include "query/ollamaapimanager.h"
#include "query/queryreply.h"
#include "settings/settings.h"
#include "window/ollamawindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Entries as Ollama lists them, without the digest, so that 300,000 fit in a reply of 64 MiB.
QByteArray tagsReply(int models)
{
    QByteArray body = R"({"models":[)";
    for (int i = 0; i < models; ++i) {
        const QByteArray name = "model-" + QByteArray::number(i) + ":latest";
        if (i > 0)
            body += ',';
        body += R"({"name":")" + name + R"(","model":")" + name
            + R"(","modified_at":"2025-01-01T00:00:00Z","size":)" + QByteArray::number(i)
            + R"(,"details":{"format":"gguf","family":"llama","parameter_size":"1B",)"
              R"("quantization_level":"Q4_0"}})";
    }
    return body + "]}";
}

QByteArray versionWithKeys(int keys)
{
    QByteArray body = R"({"version":"0.5.7")";
    for (int i = 0; i < keys; ++i)
        body += R"(,"k)" + QByteArray::number(i) + R"(":)" + QByteArray::number(i);
    return body + '}';
}

// {"version":"0.5.7","x":[{},{},...]} of `size` bytes, give or take two.
QByteArray versionWithEmptyObjects(qsizetype size)
{
    QByteArray body = R"({"version":"0.5.7","x":[{})";
    const qsizetype objects = (size - body.size() - 2) / 3;
    body.reserve(size);
    for (qsizetype i = 0; i < objects; ++i)
        body += ",{}";
    return body + "]}";
}

double peakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

template <typename Record> void timeReading(const char* shape, const QByteArray& body)
{
    const QueryReply reply { "http://127.0.0.1:11434/api/bench", 200, body };
    QElapsedTimer timer;
    timer.start();
    const Result<Record> record = reply.record<Record>();
    const QByteArray outcome = record ? QByteArray("read") : record.error().message().toUtf8();
    std::printf("%-34s %9.1f MiB %10.1f ms   peak RSS so far %7.0f MiB   %s\n", shape,
        double(body.size()) / (1 << 20), double(timer.nsecsElapsed()) / 1e6, peakRssMiB(),
        outcome.constData());
    std::fflush(stdout);
}

// The window against a server whose model list has 300,000 entries: it is closed `after` ms
// after the server has the model-list request, while the API request thread reads the reply.
// Gives the milliseconds of the whole close and, within it, of stopping the API request thread.
std::pair<double, double> closeWindowDuring(FakeOllama& fake, int after)
{
    fake.clearRequests();
    auto window = std::make_unique<OllamaWindow>();
    window->show();
    if (!QTest::qWaitFor([&] { return fake.requestCount("/api/tags") == 1; }, 10000))
        qFatal("no model-list request");
    QTest::qWait(after);
    QElapsedTimer timer;
    timer.start();
    window->findChild<OllamaApiManager*>()->stop(); // what the window's destructor does first
    const double stop = double(timer.nsecsElapsed()) / 1e6;
    window.reset();
    return { double(timer.nsecsElapsed()) / 1e6, stop };
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("%-34s %13s %13s\n", "parse and build", "reply", "time");
    for (const int models : { 10000, 20000, 40000, 80000, 300000 })
        timeReading<Tags>(qPrintable(u"tags, %1 models"_s.arg(models)), tagsReply(models));
    timeReading<Version>("version, 200,000 keys", versionWithKeys(200000));
    timeReading<Version>(
        "version, 64 MiB of {} objects", versionWithEmptyObjects(OllamaApi::maxReplySize));
    if (app.arguments().contains(u"--skip-close"_s))
        return 0;

    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(tagsReply(300000)));
    server.set(fake.url());
    QElapsedTimer timer;
    timer.start();
    OllamaApi().tags();
    const int whole = int(timer.elapsed());
    std::printf("\nthe whole query of 300,000 models on this thread: %d ms\n", whole);
    for (const int percent : { 10, 30, 50, 70, 90 }) {
        const int after = whole * percent / 100;
        const auto [close, stop] = closeWindowDuring(fake, after);
        std::printf("closing the window %5d ms after the request (%2d%%): %7.1f ms, of which "
                    "stopping the API request thread %7.1f ms\n",
            after, percent, close, stop);
        std::fflush(stdout);
    }
    return 0;
}
