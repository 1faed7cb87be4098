// The whole road of a long answer, from the stand-in server through Chatbot, Worker and the
// window's update_output into both views, beside the literal way (every update replaces the whole
// content of both views), in one run.
//
// For answers of 10, 50 and 200 KB (prose with code blocks and lists; the 50 KB one opens with a
// 30 KB thinking section), streamed as 2,000 lines at 100 and at 1,000 lines per second, it prints
// the GUI thread's time per update, each queued answer and render (median, 99th percentile,
// maximum), the GUI thread's total over the answer (every event), the delay from the worker
// receiving the last line to the final answer shown, and the peak resident memory above the idle
// window's. Each case runs in a fresh process; the literal way is given up after 60 s.
//   bench_display            all cases (takes about eight minutes)
//   bench_display SIZE_KB RATE literal|window

#include "display/answerview.h"
#include "display/thinkingrewrite.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "window/ollamawindow.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int lineCount = 2000;

// Times every event that the GUI thread handles at the top level: the queued answers, the
// deferred render, paints, timers.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<double> busyMs;
    bool recording = false;

    QObject* ignored = nullptr; // the benchmark's own polling timer
    QObject* measured = nullptr; // the worker: each answer reaches the views in a queued call to it
    double totalMs = 0;

    // Each answer reaches `measured` as a queued call; the total counts every
    // event, paints and Qt's own deferred work included.
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording || m_depth > 0 || receiver == ignored
            || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool counted = event->type() == QEvent::MetaCall && receiver == measured;
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        totalMs += ms;
        if (counted)
            busyMs.push_back(ms);
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

QString answerOfSize(int kb, bool thinking)
{
    QString text;
    if (thinking) {
        text += u"<think>\n"_s;
        while (text.size() < 30 * 1024)
            text += u"Let me think about the caching layer again. The reader keeps a window of "
                    u"recent blocks, and each block knows its own checksum.\n\n"_s;
        text += u"</think>\n\n"_s;
    }
    int section = 0;
    while (text.size() < kb * 1024) {
        ++section;
        text += u"## Part %1\n\nThe service reads its configuration once and keeps it in memory; "
                u"a change on disk is picked up by the **watcher**, which compares `mtime` and "
                u"size before it reloads. 这样可以避免不必要的重新加载。\n\n"_s.arg(section);
        text
            += u"- first, the parser checks the header\n- then each record is validated\n"
               u"  - nested: the checksum\n  - nested: the length\n- last, the index is built\n\n"_s;
        text += u"```cpp\nint main() {\n    Config config = Config::load(\"app.toml\");\n"
                u"    return config.valid() ? 0 : 1;\n}\n```\n\n"_s;
        text += u"1. Open the file.\n2. Read it in blocks of 4 KiB.\n3. Close it.\n\n"_s;
    }
    return text.left(kb * 1024);
}

QList<QByteArray> linesFor(const QString& answer)
{
    QList<QByteArray> lines;
    const qsizetype step = (answer.size() + lineCount - 1) / lineCount;
    for (qsizetype at = 0; at < answer.size(); at += step) {
        nlohmann::ordered_json line
            = { { "model", "bench" }, { "created_at", "2026-12-18T10:00:00Z" },
                  { "response", answer.mid(at, step).toStdString() }, { "done", false } };
        lines.append(QByteArray::fromStdString(line.dump()));
    }
    lines.append(
        R"({"model":"bench","created_at":"2026-12-18T10:00:01Z","response":"","done":true})");
    return lines;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

int runCase(int argc, char** argv, int kb, int rate, bool literal)
{
    TimedApplication app(argc, argv);
    const QString answer = answerOfSize(kb, kb == 50);
    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(R"({"models":[]})")); // no greeting
    fake.route("POST", "/api/generate", FakeOllama::Reply::ndjson(linesFor(answer), 1000ms / rate));
    server.set(fake.url());

    // The literal way falls far behind on long answers; past this it is reported as not shown.
    constexpr auto cap = 60s;
    QElapsedTimer clock;
    clock.start();

    // The literal way: the same worker, both views replaced in full on every update.
    std::unique_ptr<OllamaWindow> window;
    std::unique_ptr<QWidget> plain;
    Worker* worker = nullptr;
    QPlainTextEdit* raw = nullptr;
    if (literal) {
        plain = std::make_unique<QWidget>();
        raw = new QPlainTextEdit(plain.get());
        auto* view = new AnswerView(plain.get());
        worker = new Worker(plain.get());
        auto* sink = new QObject(plain.get());
        app.measured = worker;
        QObject::connect(worker, &Worker::Output, sink, [=, &clock, &app](const QString& text) {
            // Past the cap the queue is only drained, unmeasured, so that the run can end.
            if (clock.elapsed() > std::chrono::milliseconds(cap).count()) {
                app.recording = false;
                return;
            }
            raw->setPlainText(text);
            raw->verticalScrollBar()->setValue(raw->verticalScrollBar()->maximum());
            view->document()->setMarkdown(rewriteThinking(text));
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        });
        plain->resize(984, 626);
        plain->show();
    } else {
        window = std::make_unique<OllamaWindow>();
        window->show();
        worker = window->findChild<Worker*>();
        app.measured = worker;
        raw = window->findChild<QPlainTextEdit*>(u"raw_output"_s);
    }
    // Settle the idle window before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);
    const long idleKb = processStatusKb("VmRSS:");

    std::atomic<qint64> lastLineNs { 0 };
    clock.start();
    QObject::connect(
        worker, &Worker::Output, worker,
        [&](const QString& text) {
            if (text.size() == answer.size())
                lastLineNs = clock.nsecsElapsed();
        },
        Qt::DirectConnection);

    std::vector<double>& busyMs = app.busyMs;
    app.recording = true;

    if (literal) {
        worker->submit(u"bench"_s);
        worker->start();
    } else {
        window->findChild<QPushButton*>(u"btn_send"_s)->click();
    }
    qint64 shownNs = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (raw->document()->characterCount() - 1 == answer.size() && lastLineNs > 0) {
            shownNs = clock.nsecsElapsed();
            app.quit();
        }
    });
    app.ignored = &poll;
    poll.start(1);
    QTimer::singleShot(cap, &app, &QCoreApplication::quit);
    app.exec();
    app.recording = false;

    const QString delay = shownNs
        ? QString::asprintf("%9.1f ms", double(shownNs - lastLineNs) / 1e6)
        : u"not in %1 s"_s.arg(cap.count());
    std::printf(
        "%4d KB %5d/s %-8s | GUI ms per update: median %6.2f  p99 %7.2f  max %7.2f | total %9.1f ms"
        " | last line to shown %s | peak +%5.1f MB\n",
        kb, rate, literal ? "literal" : "window", percentile(busyMs, 0.5), percentile(busyMs, 0.99),
        percentile(busyMs, 1.0), app.totalMs, qPrintable(delay),
        double(processStatusKb("VmHWM:") - idleKb) / 1024.0);
    std::fflush(stdout);
    if (window)
        window.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4)
        return runCase(1, argv, atoi(argv[1]), atoi(argv[2]), argv[3] == std::string("literal"));
    for (int kb : { 10, 50, 200 })
        for (int rate : { 100, 1000 })
            for (const char* mode : { "literal", "window" }) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(QString::fromLocal8Bit(argv[0]),
                    { QString::number(kb), QString::number(rate), QString::fromLatin1(mode) });
                child.waitForFinished(-1);
                const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
                std::printf("%s\n", out.last().constData());
                std::fflush(stdout);
            }
    return 0;
}
