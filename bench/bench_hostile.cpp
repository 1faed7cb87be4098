// The window against a server that sends what no model writes: lines of megabytes, answers that
// never end. For each shape it prints the longest time the GUI thread went without turning its
// event loop (a 10 ms timer on the GUI thread measures how late it fires), the peak resident
// memory of the process, the time the display took to show all of the answer, and the time that
// closing the window takes in that state (its destructor: both threads stop). Goals: under
// 250 ms, under 500 MB, closing under 1 s.
//
// Shapes: one reply line of 1 MiB of "x"; the same in 1,024 lines of 1 KiB; one reply line of
// 4 MiB of words; 16,000 reply lines of 8 characters without spaces; endless reply lines of
// 1 MiB; endless short lines at full speed; a pull of 100,000 distinct layers through the pull
// dialog. The endless ones run for 20 s and are closed while the answer streams; the others until
// the answer is shown in full, or the dialog says the pull is done (at most 120 s). The CPU time
// is the process's, user and system, from the question or the pull to the end.
//
// Beside the longest block it names the longest single event and what received it, which tells
// the display's own work (the plain-text steps are timer events of the answer views' updaters,
// an answer is a queued call to the window) from the rest.
//
// Each shape runs in a process of its own, against the stand-in server in that process (its
// replies repeat one shared buffer, so it holds a few megabytes at most).
//   bench_hostile              every shape (QT_QPA_PLATFORM defaults to offscreen; under
//                              xvfb-run -a the window is a real X11 one)
//   bench_hostile SHAPE        one shape, by its number

#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "window/ollamawindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray doneLine
    = R"({"model":"m","created_at":"2025-10-26T17:15:25Z","response":"","done":true})";

QByteArray line(const QByteArray& response)
{
    return R"({"model":"m","created_at":"2025-10-26T17:15:24Z","response":")" + response
        + R"(","done":false})";
}

// A stream whose body is `chunk` sent `times` times (one buffer, shared by every step), then the
// final line unless `endless`.
FakeOllama::Reply repeated(const QByteArray& chunk, qint64 times, bool endless = false)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(chunk);
    const auto step = reply.steps.constLast();
    for (qint64 i = 1; i < times; ++i)
        reply.steps.append(step);
    if (endless)
        return reply;
    return reply.chunk(doneLine + '\n').endChunks();
}

QByteArray many(const QByteArray& response, int lines)
{
    QByteArray chunk;
    for (int i = 0; i < lines; ++i)
        chunk += line(response) + '\n';
    return chunk;
}

// A pull of `layers` distinct layers, one line each, in one chunk.
FakeOllama::Reply pullOfLayers(int layers)
{
    QByteArray body;
    for (int i = 0; i < layers; ++i) {
        const QByteArray digest = QByteArray::number(i, 16).rightJustified(64, '0');
        body += R"({"status":"pulling )" + digest.right(12) + R"(","digest":"sha256:)" + digest
            + R"(","total":1000000,"completed":500000})" + '\n';
    }
    body += R"({"status":"success"})"
            "\n";
    return FakeOllama::Reply::ndjsonHead(200).chunk(body).endChunks();
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Shape {
    const char* name;
    std::function<FakeOllama::Reply()> reply;
    bool endless = false;
    bool pull = false; // the reply is to /api/pull, from the pull dialog
};

QList<Shape> shapes()
{
    const QByteArray mebibyteOfX(1 << 20, 'x');
    const QByteArray mebibyteOfWords = QByteArray("word ").repeated((1 << 20) / 5);
    return {
        { "1 MiB line of x, one reply line",
            [=] { return repeated(line(mebibyteOfX) + '\n', 1); } },
        { "1 MiB line of x, 1,024 reply lines",
            [=] { return repeated(line(mebibyteOfX.first(1024)) + '\n', 1024); } },
        { "4 MiB line of words, one reply line",
            [=] { return repeated(line(mebibyteOfWords.repeated(4)) + '\n', 1); } },
        { "16,000 tokens of 8 characters",
            [] { return repeated(line("abcdefgh") + '\n', 16000); } },
        { "endless 1 MiB lines",
            [=] { return repeated(line(mebibyteOfWords) + '\n', 1 << 16, true); }, true },
        { "endless short lines", [] { return repeated(many("tok ", 1000), 1 << 16, true); }, true },
        { "pull of 100,000 layers", [] { return pullOfLayers(100'000); }, false, true },
    };
}

// Times every event that the GUI thread handles at the top level.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    qint64 longestNs = 0;
    QString longest;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const QEvent::Type type = event->type(); // the event may not outlive the call
        const QString to = QString::fromLatin1(receiver->metaObject()->className());
        const bool result = QApplication::notify(receiver, event);
        if (timer.nsecsElapsed() > longestNs) {
            longestNs = timer.nsecsElapsed();
            longest = QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(type))
                + u" to "_s + to;
        }
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

int runShape(int argc, char** argv, int index)
{
    TimedApplication app(argc, argv);
    const Shape shape = shapes().at(index);
    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(R"({"models":[]})")); // no greeting
    fake.route("POST", shape.pull ? "/api/pull" : "/api/generate", shape.reply());
    server.set(fake.url());

    auto window = std::make_unique<OllamaWindow>();
    window->show();
    auto* raw = window->findChild<QPlainTextEdit*>(u"raw_output"_s);
    auto* text = window->findChild<QTextEdit*>(u"text_output"_s);
    const auto* rawUpdater = raw->findChild<RawUpdater*>();
    const auto* markdownUpdater = text->findChild<MarkdownUpdater*>();
    const auto* worker = window->findChild<Worker*>();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    // The watchdog: how late a 10 ms timer on the GUI thread fires is how long the thread was
    // busy with something else.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 longestNs = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestNs = std::max(longestNs, now - lastTick - 10'000'000);
        lastTick = now;
    });
    watchdog.start(10);

    const double cpuBefore = cpuSeconds();
    const QLabel* pullStatus = nullptr;
    if (shape.pull) {
        window->findChild<QAction*>(u"action_pull_model"_s)->trigger();
        auto* name = window->findChild<QLineEdit*>(u"edit_model_name"_s);
        pullStatus = window->findChild<QLabel*>(u"label_pull_status"_s);
        name->setText(u"m"_s);
        Q_EMIT name->returnPressed();
    } else {
        window->findChild<QPushButton*>(u"btn_send"_s)->click();
    }
    qint64 shownNs = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const bool done = pullStatus ? pullStatus->text().startsWith(u"拉取完成"_s)
                                     : worker && !worker->isRunning() && rawUpdater->complete()
                && markdownUpdater->complete() && raw->document()->characterCount() > 1;
        if (!shape.endless && done && shownNs < 0) {
            shownNs = clock.nsecsElapsed();
            app.quit();
        }
    });
    poll.start(50);
    QTimer::singleShot(shape.endless ? 20s : 120s, &app, &QCoreApplication::quit);
    app.exec();
    watchdog.stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 shownChars = raw->document()->characterCount() - 1;
    const long peakKb = processStatusKb("VmHWM:");

    QElapsedTimer closing;
    closing.start();
    window.reset();
    const double closeMs = double(closing.nsecsElapsed()) / 1e6;

    const QString shown = shape.endless ? u"streaming"_s
        : shownNs >= 0                  ? QString::asprintf("%7.1f s", double(shownNs) / 1e9)
                                        : u"not in 120 s"_s;
    std::printf("| %-36s | %9.1f | %8.1f | %8.1f | %-12s | %6.1f | %10lld | %7.1f ms, %s |\n",
        shape.name, double(longestNs) / 1e6, double(peakKb) / 1024.0, closeMs, qPrintable(shown),
        cpu, (long long)shownChars, double(app.longestNs) / 1e6, qPrintable(app.longest));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2)
        return runShape(1, argv, std::atoi(argv[1]));
    std::printf("platform: %s\n",
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "xcb" : qgetenv("QT_QPA_PLATFORM").data());
    std::printf("| %-36s | %9s | %8s | %8s | %-12s | %6s | %10s | %s |\n", "shape", "block ms",
        "peak MB", "close ms", "all shown", "cpu s", "raw chars", "longest single event");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(),
        std::string(11, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
        std::string(14, '-').c_str(), std::string(8, '-').c_str(), std::string(12, '-').c_str(),
        std::string(30, '-').c_str());
    std::fflush(stdout);
    for (int i = 0; i < shapes().size(); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), { QString::number(i) });
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            std::printf(
                "| %-36s | crashed or failed (exit %d) |\n", shapes().at(i).name, child.exitCode());
        else
            std::printf("%s\n", out.last().constData());
        std::fflush(stdout);
    }
    return 0;
}
