// The whole road of a long answer, from the stand-in server through Chatbot, Worker and the
// window's update_output into both views, beside the literal way (every update replaces the whole
// content of both views), in one run.
//
// For answers of 10, 50 and 200 KB (prose with code blocks and lists; the 50 KB one opens with a
// 30 KB thinking section), streamed as 2,000 lines at 100 and at 1,000 lines per second, it prints
// per case:
//  - renders: how many answers reached the views;
//  - per render: all the GUI thread's time from the start of one render to the start of the next
//    (the render, the paint and raster drawing, scrolling, Qt's deferred layout and every other
//    event in between), median, 99th percentile and maximum;
//  - per update: the time of the events that rendered an answer, alone (the old figure);
//  - GUI CPU: the GUI thread's CPU time from the question to the final answer painted, over that
//    wall time, in cores;
//  - the delay from the client reading the server's last line to the final answer painted in the
//    Markdown view, and the peak resident memory above the idle window's.
// Each case runs in a fresh process, on the platform of QT_QPA_PLATFORM (offscreen, or under
// xvfb-run for a real X server); the literal way is given up after 60 s.
//   bench_display            all cases (takes about eight minutes)
//   bench_display SIZE_KB RATE literal|window

#include "display/answerview.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "text/thinkingrewrite.h"
#include "window/ollamawindow.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int lineCount = 2000;

double threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Times every event that the GUI thread handles at the top level, and splits that time at every
// render: the events from one render's start to the next's are what that render cost the thread.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;

    QObject* ignored = nullptr; // the benchmark's own polling timer
    QWidget* painted = nullptr; // the Markdown view's viewport
    double totalMs = 0;
    std::vector<double> renderMs; // the events that rendered an answer, alone
    std::vector<double> perRenderMs; // everything from one render to the next
    bool rendering = false; // an answer reaches the views in the event now handled
    bool finalRendered = false;
    qint64 finalPaintedNs = 0; // on `clock`, once the final answer has been painted
    QElapsedTimer* clock = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth > 0 || receiver == ignored) {
            const bool result = QApplication::notify(receiver, event);
            notePaint(receiver, event);
            return result;
        }
        ++m_depth;
        QElapsedTimer t;
        t.start();
        rendering = false;
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        notePaint(receiver, event);
        totalMs += ms;
        if (rendering) {
            renderMs.push_back(ms);
            perRenderMs.push_back(0);
        }
        if (!perRenderMs.empty() && finalPaintedNs == 0)
            perRenderMs.back() += ms;
        --m_depth;
        return result;
    }

private:
    void notePaint(QObject* receiver, QEvent* event)
    {
        if (finalRendered && finalPaintedNs == 0 && event->type() == QEvent::Paint
            && receiver == painted)
            finalPaintedNs = clock->nsecsElapsed();
    }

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
    app.clock = &clock;

    // The literal way: the same worker, both views replaced in full on every update.
    std::unique_ptr<OllamaWindow> window;
    std::unique_ptr<QWidget> plain;
    Worker* worker = nullptr;
    QPlainTextEdit* raw = nullptr;
    QTextEdit* text = nullptr;
    if (literal) {
        plain = std::make_unique<QWidget>();
        raw = new QPlainTextEdit(plain.get());
        auto* view = new AnswerView(plain.get());
        text = view;
        worker = new Worker(plain.get());
        auto* sink = new QObject(plain.get());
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
        auto* layout = new QHBoxLayout(plain.get());
        layout->addWidget(raw);
        layout->addWidget(view);
        plain->resize(984, 626);
        plain->show();
    } else {
        window = std::make_unique<OllamaWindow>();
        window->show();
        worker = window->findChild<Worker*>();
        raw = window->findChild<QPlainTextEdit*>(u"raw_output"_s);
        text = window->findChild<QTextEdit*>(u"text_output"_s);
    }
    app.painted = text->viewport();
    // Settle the idle window before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);
    const long idleKb = processStatusKb("VmRSS:");

    // The run calls the worker's clock for every chunk it reads: the last call on the generation
    // thread is when the client read the last line.
    std::atomic<qint64> lastReadNs { 0 };
    const auto monotonic = worker->clock;
    worker->clock = [&, monotonic, gui = QThread::currentThread()] {
        if (QThread::currentThread() != gui)
            lastReadNs = clock.nsecsElapsed();
        return monotonic();
    };
    clock.start();
    QObject::connect(
        worker, &Worker::Output, worker,
        [&](const QString& text) {
            app.rendering = true;
            if (text.size() == answer.size())
                app.finalRendered = true;
        },
        Qt::DirectConnection);

    app.recording = true;
    const double cpuStartNs = threadCpuNs();
    const qint64 wallStartNs = clock.nsecsElapsed();
    double cpuNs = 0;
    qint64 wallNs = 0;

    if (literal) {
        worker->submit(u"bench"_s);
        worker->start();
    } else {
        window->findChild<QPushButton*>(u"btn_send"_s)->click();
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (app.finalPaintedNs > 0 && !worker->isRunning()) {
            cpuNs = threadCpuNs() - cpuStartNs;
            wallNs = app.finalPaintedNs - wallStartNs;
            app.quit();
        }
    });
    app.ignored = &poll;
    poll.start(1);
    QTimer::singleShot(cap, &app, &QCoreApplication::quit);
    app.exec();
    app.recording = false;

    const bool shown
        = app.finalPaintedNs > 0 && raw->document()->characterCount() - 1 == answer.size();
    const QString delay = shown
        ? QString::asprintf("%7.1f ms", double(app.finalPaintedNs - lastReadNs) / 1e6)
        : u"not in %1 s"_s.arg(cap.count());
    std::printf("%4d KB %5d/s %-7s | %5zu renders | per render, all GUI ms: median %6.2f  p99 "
                "%7.2f  max %7.2f | per update ms: median %6.2f  p99 %7.2f | GUI CPU %5.2f cores"
                " | last line read to painted %s | peak +%5.1f MB\n",
        kb, rate, literal ? "literal" : "window", app.renderMs.size(),
        percentile(app.perRenderMs, 0.5), percentile(app.perRenderMs, 0.99),
        percentile(app.perRenderMs, 1.0), percentile(app.renderMs, 0.5),
        percentile(app.renderMs, 0.99), wallNs > 0 ? cpuNs / double(wallNs) : 0.0,
        qPrintable(delay), double(processStatusKb("VmHWM:") - idleKb) / 1024.0);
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
