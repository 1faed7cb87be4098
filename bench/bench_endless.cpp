// Answers that never end, or end at the answer's cap, against the stand-in server at full speed,
// through the whole window (offscreen) or through the worker alone to a receiver that takes 100 ms
// for each answer and keeps it, as a busy view does. For each shape it prints when the stream
// ended, when the answer had been shown, the longest time the GUI thread spent on one event, and
// the process's resident memory: idle, at its peak, once the answer has been shown, and after a
// short answer has replaced it. A shape is given up after 120 s, its figures taken as they stand.
// Each shape runs in a fresh process.
//   bench_endless                                   every shape, both ways
//   bench_endless long|short|cap window|worker [MIB]   one, with the answer capped at MIB MiB
// long:  endless lines of 1 MiB of prose
// short: endless lines of a few bytes each (" w12"), 64 lines to a server write
// cap:   a Markdown answer in lines of 2 KiB, exactly as long as the cap, then the end

#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "timedapplication.h"
#include "window/ollamawindow.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

double residentMb(const char* field) { return double(processStatusKb(field)) / 1024.0; }

QByteArray lineOf(const std::string& text)
{
    const nlohmann::ordered_json line = { { "model", "bench" },
        { "created_at", "2026-12-18T10:00:00Z" }, { "response", text }, { "done", false } };
    return QByteArray::fromStdString(line.dump()) + '\n';
}

// Prose: sentences, a line break every few of them.
std::string prose(qsizetype bytes)
{
    const std::string sentence = "The reader keeps a window of recent blocks and checks each one. ";
    std::string text;
    for (int i = 0; qsizetype(text.size()) < bytes; ++i)
        text += (i % 4 == 3) ? sentence + '\n' : sentence;
    text.resize(size_t(bytes));
    return text;
}

// Markdown of every common kind, `bytes` long.
std::string markdown(qsizetype bytes)
{
    std::string text;
    for (int section = 1; qsizetype(text.size()) < bytes; ++section) {
        text += "## Part " + std::to_string(section)
            + "\n\nThe service reads its configuration "
              "once and keeps it in memory; a change on disk is picked up by the **watcher**, "
              "which "
              "compares `mtime` and size before it reloads.\n\n- first, the parser checks the "
              "header"
              "\n- then each record is validated\n  - nested: the checksum\n\n```cpp\nint main() "
              "{\n"
              "    return Config::load(\"app.toml\").valid() ? 0 : 1;\n}\n```\n\n"
              "1. Open the file.\n2. Read it in blocks of 4 KiB.\n\n";
    }
    text.resize(size_t(bytes));
    return text;
}

FakeOllama::Reply replyFor(const QString& shape, qsizetype cap)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    if (shape == u"long"_s)
        return reply.repeatChunk(lineOf(prose(1 << 20)));
    if (shape == u"short"_s) {
        QByteArray lines;
        for (int i = 0; i < 64; ++i)
            lines += lineOf(" w" + std::to_string(i));
        return reply.repeatChunk(lines);
    }
    const std::string answer = markdown(cap);
    QByteArray body;
    for (size_t at = 0; at < answer.size(); at += 2048) {
        body += lineOf(answer.substr(at, 2048));
        if (body.size() > (1 << 20)) {
            reply.chunk(body);
            body.clear();
        }
    }
    body += R"({"model":"bench","created_at":"2026-12-18T10:00:01Z","response":"","done":true})"
            "\n";
    return reply.chunk(body).endChunks();
}

// Runs `shape` in this process and prints one line of figures.
int runShape(int argc, char** argv, const QString& shape, bool inWindow, qsizetype cap)
{
    TimedApplication app(argc, argv);
    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(R"({"models":[]})")); // no greeting
    fake.routeOnce("POST", "/api/generate", replyFor(shape, cap));
    server.set(fake.url());

    std::unique_ptr<OllamaWindow> window;
    std::unique_ptr<Worker> ownWorker;
    Worker* worker = nullptr;
    QObject receiver;
    QString kept; // the slow receiver's copy
    if (inWindow) {
        window = std::make_unique<OllamaWindow>();
        window->show();
        worker = window->findChild<Worker*>();
    } else {
        ownWorker = std::make_unique<Worker>();
        worker = ownWorker.get();
        QObject::connect(worker, &Worker::Output, &receiver, [&](const QString& answer) {
            kept = answer;
            QThread::msleep(100);
        });
    }
    worker->setMaxAnswerBytes(cap);
    std::atomic<bool> shownAll = false; // the answer has ended and has been shown
    QString message;
    QObject::connect(worker, &Worker::ended, &receiver, [&](const RunOutcome& outcome) {
        if (outcome.interrupted())
            message = outcome.failure->message();
    });

    const auto settle = [&](std::chrono::milliseconds time) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < time.count())
            app.processEvents(QEventLoop::AllEvents, 50);
    };
    const auto ask = [&] {
        if (window) {
            window->findChild<QPushButton*>(u"btn_send"_s)->click();
        } else {
            worker->submit(u"bench"_s);
            worker->start();
        }
        settle(100ms); // a window's start is queued
        while (worker->isRunning())
            app.processEvents(QEventLoop::AllEvents, 50);
        settle(500ms); // the last answer and the message
    };

    settle(500ms);
    const double idle = residentMb("VmRSS:");
    app.reset();
    QElapsedTimer clock;
    clock.start();

    // Watches from a thread of its own, so that the figures come also from a GUI thread that
    // never returns.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread monitor([&] {
        double streamEnded = -1, shownAt = -1, shownMb = 0;
        std::unique_lock lock(mutex);
        while (!done.wait_for(lock, 20ms, [&] { return finished; }) && clock.elapsed() < 120000) {
            if (streamEnded < 0 && clock.elapsed() > 200 && !worker->isRunning())
                streamEnded = double(clock.elapsed()) / 1000;
            if (shownAt < 0 && shownAll) {
                shownAt = double(clock.elapsed()) / 1000;
                shownMb = residentMb("VmRSS:");
            }
        }
        const auto seconds = [](double s) {
            return s < 0 ? QByteArray("  never") : QByteArray::number(s, 'f', 1) + " s";
        };
        std::printf("%-5s %-6s %2lld MiB | stream ended %8s, shown %8s | longest GUI event %8.0f ms"
                    " | RSS MB: idle %4.0f  peak %5.0f  shown %5.0f",
            qPrintable(shape), inWindow ? "window" : "worker", (long long)(cap >> 20),
            seconds(streamEnded).constData(), seconds(shownAt).constData(), app.longestMs(), idle,
            residentMb("VmHWM:"), shownMb);
        if (!finished) { // given up
            std::printf("  now %5.0f\n", residentMb("VmRSS:"));
            std::fflush(stdout);
            std::_Exit(0);
        }
    });

    ask();
    shownAll = true;
    const QString ended = message;
    settle(200ms);
    ask(); // the default reply: a short answer replaces the long one
    {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    monitor.join();
    std::printf("  next %5.0f | %s\n", residentMb("VmRSS:"),
        ended.isEmpty() ? "ended normally" : qPrintable(ended));
    std::fflush(stdout);
    worker->cancel();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 || argc == 4) {
        const qsizetype cap
            = argc == 4 ? qsizetype(atoi(argv[3])) << 20 : Worker::defaultMaxAnswerBytes;
        return runShape(
            1, argv, QString::fromLocal8Bit(argv[1]), argv[2] == std::string("window"), cap);
    }
    for (const char* shape : { "long", "short", "cap" }) {
        for (const char* way : { "worker", "window" }) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QString::fromLocal8Bit(argv[0]),
                { QString::fromLatin1(shape), QString::fromLatin1(way) });
            child.waitForFinished(-1);
            const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
            std::printf("%s\n", out.constLast().constData());
            std::fflush(stdout);
        }
    }
    return 0;
}
