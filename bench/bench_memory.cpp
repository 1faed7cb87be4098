// What answers cost the window in resident memory, measured in the window's own process (the
// stand-in server runs in a process of its own, so that its buffers are not counted):
//  - one answer at the answer's cap (4 MiB of Markdown: headings, prose, lists, code blocks,
//    tables), streamed in lines of 100 bytes as fast as the server writes them: the peak over the
//    idle window's resident memory, and what it holds 5 s after the answer has been shown, both
//    also as multiples of the answer's size (goals: 25 and 10);
//  - 50 answers of 200 KB one after another: what each leaves behind, from the first answer's end
//    to the last one's, also as a multiple of its size (goal: 2, the history's copy).
// It also prints when the final answer was shown after the stream ended, and the longest time the
// GUI thread spent on one event. Each part runs in a fresh process.
//   bench_memory              both parts    (QT_QPA_PLATFORM defaults to offscreen)
//   bench_memory large|series one of them

#include "display/markdownupdater.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "timedapplication.h"
#include "window/ollamawindow.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype largeBytes = Worker::defaultMaxAnswerBytes;
constexpr qsizetype seriesBytes = 200'000;
constexpr int seriesCount = 50;
constexpr size_t chunkBytes = 100;

double residentMiB(const char* field) { return double(processStatusKb(field)) / 1024; }

// The peak (VmHWM) starts again from what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Markdown as answers are written, `bytes` of UTF-8 long, cut at a character's boundary.
std::string markdown(qsizetype bytes, int variant)
{
    std::string text;
    for (int part = 1; qsizetype(text.size()) < bytes; ++part) {
        const std::string n = std::to_string(part + variant * 100000);
        text += "## Part " + n
            + "\n\nThe service reads its configuration once and keeps it in memory; a change on "
              "disk is picked up by the **watcher**, which compares `mtime` and size before it "
              "reloads, as [the manual](https://example.org/manual) says. "
              "这样可以避免不必要的重新加载。\n\n"
              "- first, the parser checks the header of record "
            + n
            + "\n- then each record is validated\n  - nested: the checksum\n  - nested: the "
              "length\n- last, the index is built\n\n"
              "```cpp\nint main()\n{\n    Config config = Config::load(\"app-"
            + n
            + ".toml\");\n    return config.valid() ? 0 : 1;\n}\n```\n\n"
              "| Option | Meaning | Default |\n|:-------|:--------|--------:|\n"
              "| `-v` | verbose | off |\n| `-j` | jobs | "
            + n
            + " |\n\n"
              "1. Open the file.\n2. Read it in blocks of 4 KiB.\n3. Close it.\n\n"
              "> A remark in a quote, on *two*\n> lines.\n\n";
    }
    text.resize(size_t(bytes));
    while (!text.empty() && (text.back() & 0xc0) == 0x80)
        text.pop_back(); // a cut sequence's continuation bytes
    if (!text.empty() && (text.back() & 0x80))
        text.pop_back(); // and its lead byte
    return text;
}

QByteArray lineOf(const std::string& response, bool done)
{
    const nlohmann::ordered_json line = { { "model", "bench" },
        { "created_at", "2026-12-18T10:00:00Z" }, { "response", response }, { "done", done } };
    return QByteArray::fromStdString(line.dump()) + '\n';
}

// The answer in lines of about 100 bytes (never a character cut), many lines to a write.
FakeOllama::Reply replyOf(const std::string& answer)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    QByteArray body;
    for (size_t at = 0; at < answer.size();) {
        size_t end = std::min(answer.size(), at + chunkBytes);
        while (end < answer.size() && (answer[end] & 0xc0) == 0x80)
            ++end;
        body += lineOf(answer.substr(at, end - at), false);
        at = end;
        if (body.size() > 64 * 1024) {
            reply.chunk(body);
            body.clear();
        }
    }
    return reply.chunk(body + lineOf("", true)).endChunks();
}

// The servers' process: serves the part's answers, one per question, until its parent has gone.
int serve(bool large, int toParent)
{
    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(R"({"models":[]})")); // no greeting
    if (large) {
        fake.routeOnce("POST", "/api/generate", replyOf(markdown(largeBytes, 0)));
    } else {
        for (int i = 0; i < seriesCount; ++i)
            fake.routeOnce("POST", "/api/generate", replyOf(markdown(seriesBytes, i)));
    }
    const QByteArray url = fake.url().toUtf8() + '\n';
    if (write(toParent, url.constData(), size_t(url.size())) != url.size())
        return 1;
    close(toParent);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) { }
    return 0;
}

class Window {
public:
    explicit Window(TimedApplication& app)
        : m_app(app)
    {
        m_window = std::make_unique<OllamaWindow>();
        m_window->setWindowTitle(u"Morvane"_s);
        m_window->show();
        m_worker = m_window->findChild<Worker*>();
        m_markdown = m_window->findChild<MarkdownUpdater*>();
        m_raw = m_window->findChild<QPlainTextEdit*>(u"raw_output"_s);
        waitFor([&] { return m_window->windowTitle() != u"Morvane"_s; }, 5s);
        settle(1s);
    }

    // Asks, and returns once the answer has ended and all of it is shown: how long after the
    // stream ended it was shown, in ms.
    double ask()
    {
        m_window->findChild<QPushButton*>(u"btn_send"_s)->click();
        waitFor([&] { return m_worker->isRunning(); }, 5s);
        waitFor([&] { return !m_worker->isRunning(); }, 300s);
        QElapsedTimer shown;
        shown.start();
        waitFor([&] { return m_markdown->complete(); }, 300s);
        m_app.processEvents(); // the final paint
        return double(shown.nsecsElapsed()) / 1e6;
    }

    void settle(std::chrono::milliseconds time)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < time.count())
            m_app.processEvents(QEventLoop::AllEvents, 20);
    }

    qsizetype rawSize() const { return m_raw->document()->characterCount() - 1; }

private:
    void waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
    {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > std::chrono::milliseconds(limit).count())
                qFatal("bench_memory: waited %lld s in vain", (long long)limit.count());
            m_app.processEvents(QEventLoop::AllEvents, 5);
        }
    }

    TimedApplication& m_app;
    std::unique_ptr<OllamaWindow> m_window;
    Worker* m_worker = nullptr;
    MarkdownUpdater* m_markdown = nullptr;
    QPlainTextEdit* m_raw = nullptr;
};

int runPart(int argc, char** argv, bool large)
{
    // The server's process is forked before this one has any thread.
    int fromServer[2];
    if (pipe(fromServer) != 0)
        return 2;
    int toServer[2];
    if (pipe(toServer) != 0)
        return 2;
    const pid_t child = fork();
    if (child == 0) {
        close(fromServer[0]);
        close(toServer[1]);
        dup2(toServer[0], STDIN_FILENO);
        _exit(serve(large, fromServer[1]));
    }
    close(fromServer[1]);
    close(toServer[0]);
    char url[160] = {};
    FILE* fromChild = fdopen(fromServer[0], "r");
    if (!std::fgets(url, sizeof url, fromChild))
        return 2;
    std::fclose(fromChild);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        TimedApplication app(argc, argv);
        server.set(QString::fromUtf8(url).trimmed());
        Window window(app);
        const double idle = residentMiB("VmRSS:");
        resetPeak();
        app.reset();
        if (large) {
            const double shownMs = window.ask();
            const double peak = residentMiB("VmHWM:");
            const double shown = residentMiB("VmRSS:");
            window.settle(5s);
            const double after = residentMiB("VmRSS:");
            const double size = double(largeBytes) / (1 << 20);
            std::printf("one answer of %.0f MiB (%lld characters in the raw view): idle %.0f MiB | "
                        "peak +%.1f MiB (%.1fx) | shown +%.1f MiB | 5 s later +%.1f MiB (%.1fx) | "
                        "shown %.0f ms after the stream ended | longest GUI event %.0f ms\n",
                size, (long long)window.rawSize(), idle, peak - idle, (peak - idle) / size,
                shown - idle, after - idle, (after - idle) / size, shownMs, app.longestMs());
        } else {
            window.ask();
            window.settle(1s);
            const double first = residentMiB("VmRSS:");
            double slowestMs = 0;
            for (int i = 1; i < seriesCount; ++i)
                slowestMs = std::max(slowestMs, window.ask());
            window.settle(5s);
            const double last = residentMiB("VmRSS:");
            const double each = (last - first) / (seriesCount - 1);
            std::printf("%d answers of %.0f KB: idle %.0f MiB | after the first +%.1f MiB | after "
                        "the last +%.1f MiB | each +%.3f MiB (%.2fx) | peak +%.0f MiB | shown at "
                        "most %.0f ms after the stream ended | longest GUI event %.0f ms\n",
                seriesCount, double(seriesBytes) / 1e3, idle, first - idle, last - idle, each,
                each / (double(seriesBytes) / (1 << 20)), residentMiB("VmHWM:") - idle, slowestMs,
                app.longestMs());
        }
        std::fflush(stdout);
    }
    close(toServer[1]); // the server's process ends
    waitpid(child, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2)
        return runPart(1, argv, argv[1] == std::string("large"));
    for (const char* part : { "large", "series" }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), { QString::fromLatin1(part) });
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
        std::printf("%s\n", out.constLast().constData());
        std::fflush(stdout);
    }
    return 0;
}
