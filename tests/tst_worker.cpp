#include "generation/worker.h"

#include "fakeollama.h"
#include "generation/chatbot.h"
#include "generation/conversation.h"
#include "settings/settings.h"
#include "stalledlistener.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(FakeOllama::Reply)
Q_DECLARE_METATYPE(Failure::Kind)
Q_DECLARE_METATYPE(RunEnd)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray line(const QByteArray& response, const QByteArray& done = "false")
{
    return R"({"model":"m","response":)" + response + R"(,"done":)" + done + "}";
}

// A clock that the test moves: submit() reads the next of `submits`, the run reads the next of
// `chunks` for each text chunk. A reading can be held back (`holdChunk`) until release().
//
// Kept in pace (see watch()), the run reads it for a text chunk only once the test thread has
// received the Output of the chunk before, as from a window that keeps up: every text chunk is
// then an Output of its own.
class ScriptedClock {
public:
    QList<double> submits;
    QList<double> chunks;
    int holdChunk = -1;
    bool inPace = false;

    double operator()()
    {
        std::unique_lock lock(m_mutex);
        if (QThread::currentThread() == m_testThread)
            return submits.value(m_submitsRead++, -1);
        if (inPace)
            m_changed.wait(lock, [this] { return m_open || m_received >= m_chunksRead; });
        if (m_chunksRead == holdChunk) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        return chunks.value(m_chunksRead++, -1);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void received() // an Output has reached the test thread
    {
        std::lock_guard lock(m_mutex);
        ++m_received;
        m_changed.notify_all();
    }
    void waitUntilHeld() // the run has reached `holdChunk`; nothing else runs meanwhile
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_holding = false;
    int m_submitsRead = 0;
    int m_chunksRead = 0;
    int m_received = 0;
    QThread* const m_testThread = QThread::currentThread();
};

// The values a worker showed at one emission, read as it emitted.
struct Emission {
    QString answer;
    double elapsed;
    double rate;
};

} // namespace

class TestWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void workedExample();
    void chunksWithoutTextAndEmptyText();
    void firstLineDone();
    void failedRequest_data();
    void failedRequest();
    void interrupted_data();
    void interrupted();
    void cancel_data();
    void cancel();
    void cancelWhileIdle();
    void destroyedWhileRunning();
    void submitDuringRun();
    void cancelDropsWaitingQuestion();
    void startWhileRunning();
    void backPressure();
    void answerCap();
    void outcome_data();
    void outcome();
    void outcomeOfARunThatEndedBeforeItsCancel();
    void conversation();
    void conversationBound_data();
    void conversationBound();

private:
    enum class Pace { Free, Kept };
    class WatchedWorker;

    // Records every emission of `worker` as it happens, and the signals in the order they reach
    // the test thread. With `pace`, the worker's clock, the run is kept in pace with this thread.
    void watch(Worker& worker, ScriptedClock* pace = nullptr);
    // Waits until the run has ended and everything it emitted has arrived, taking the answers
    // meanwhile.
    bool finish(Worker& worker);

    std::unique_ptr<FakeOllama> m_server;
    std::unique_ptr<Chatbot> m_bot; // a generation client of the test's own
    std::mutex m_mutex;
    QList<Emission> m_emissions; // guarded by m_mutex
    QStringList m_received; // "Output: ..." and "Interrupted: ...", on the test thread
    std::optional<Failure> m_failure; // the last failure told, on the test thread
    QList<RunOutcome> m_outcomes; // on the test thread
};

// A worker on the test's own generation client and on `clock` where one is given, watched from
// the start, with its run kept in pace with the test thread where `pace` says so. However the
// test ends, the clock is released and the run cancelled before the worker goes: a run that the
// clock holds back would never finish.
class TestWorker::WatchedWorker : public Worker {
public:
    explicit WatchedWorker(TestWorker& test, ScriptedClock* clock = nullptr, Pace pace = Pace::Free)
        : Worker(nullptr, *test.m_bot)
        , m_clock(clock)
    {
        if (clock)
            this->clock = std::ref(*clock);
        test.watch(*this, pace == Pace::Kept ? clock : nullptr);
    }
    ~WatchedWorker() override
    {
        if (m_clock)
            m_clock->release();
        cancel();
    }

private:
    ScriptedClock* const m_clock;
};

void TestWorker::init()
{
    m_server = std::make_unique<FakeOllama>();
    m_bot = std::make_unique<Chatbot>();
    server.set(m_server->url());
    qwen_model.set(u"qwen2.5:0.5b"_s);
    QCoreApplication::sendPostedEvents(); // nothing of an earlier test arrives late
    m_emissions.clear();
    m_received.clear();
    m_failure.reset();
    m_outcomes.clear();
}

void TestWorker::cleanup()
{
    m_bot.reset();
    m_server.reset();
}

void TestWorker::watch(Worker& worker, ScriptedClock* pace)
{
    connect(
        &worker, &Worker::Output, &worker,
        [this, &worker](const QString& answer) {
            std::lock_guard lock(m_mutex);
            m_emissions.append({ answer, worker.elapsed, worker.token_in_sec });
        },
        Qt::DirectConnection);
    if (pace)
        pace->inPace = true;
    connect(&worker, &Worker::Output, this, [this, pace](const QString& answer) {
        m_received << u"Output: "_s + answer;
        if (pace)
            pace->received();
    });
    connect(&worker, &Worker::ended, this, [this](const RunOutcome& outcome) {
        m_outcomes.append(outcome);
        if (!outcome.failure)
            return;
        m_received << (outcome.interrupted() ? u"Interrupted: "_s : u"RequestFailed: "_s)
                + outcome.failure->message();
        m_failure = outcome.failure;
    });
}

bool TestWorker::finish(Worker& worker)
{
    if (!QTest::qWaitFor([&] { return worker.isFinished(); }, 10000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

void TestWorker::workedExample()
{
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson(
            { line(R"("Hello")"), line(R"(", ")"), line(R"("world")"), line(R"("")", "true") }));
    ScriptedClock clock;
    clock.submits = { 10.00 };
    clock.chunks = { 10.50, 10.75, 11.00 };
    WatchedWorker worker(*this, &clock, Pace::Kept);
    QCOMPARE(worker.elapsed.load(), 0.0);
    QCOMPARE(worker.token_in_sec.load(), 0.0);

    worker.submit(u"你是谁"_s);
    QCOMPARE(worker.start_time.load(), 10.00);
    worker.start();
    QVERIFY(finish(worker));

    QCOMPARE(m_received,
        (QStringList { u"Output: Hello"_s, u"Output: Hello, "_s, u"Output: Hello, world"_s }));
    const QList<std::pair<double, double>> expected { { 0.50, 2.0 }, { 0.75, 2.667 },
        { 1.00, 3.0 } };
    QCOMPARE(m_emissions.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY(qAbs(m_emissions[i].elapsed - expected[i].first) < 1e-9);
        QVERIFY(qAbs(m_emissions[i].rate - expected[i].second) < 1e-3);
    }
    // The values of the last text chunk stay.
    QVERIFY(qAbs(worker.elapsed - 1.0) < 1e-9);
    QVERIFY(qAbs(worker.token_in_sec - 3.0) < 1e-9);
    QCOMPARE(m_server->requests("/api/generate").value(0).body,
        R"({"model": "qwen2.5:0.5b", "prompt": "\u4f60\u662f\u8c01"})");
}

void TestWorker::chunksWithoutTextAndEmptyText()
{
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson(
            { line(R"("a")"), line("null"), line(R"("")"), line("7"), line(R"("b")") }));
    ScriptedClock clock;
    clock.submits = { 1.0 };
    clock.chunks = { 2.0, 3.0, 4.0 }; // read for text chunks only
    WatchedWorker worker(*this, &clock, Pace::Kept);

    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(finish(worker));

    QCOMPARE(m_received, (QStringList { u"Output: a"_s, u"Output: a"_s, u"Output: ab"_s }));
    QCOMPARE(worker.elapsed.load(), 3.0);
    QCOMPARE(worker.token_in_sec.load(), 1.0); // 3 chunks in 3 s
}

void TestWorker::firstLineDone()
{
    m_server->route("POST", "/api/generate", FakeOllama::Reply::ndjson({ line(R"("x")", "true") }));
    ScriptedClock clock;
    clock.submits = { 1.0 };
    WatchedWorker worker(*this, &clock);
    worker.elapsed = 5.0; // left from an earlier answer

    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(finish(worker));

    QCOMPARE(m_received, QStringList());
    QCOMPARE(worker.elapsed.load(), 5.0);
    QCOMPARE(worker.token_in_sec.load(), 0.0);
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
}

void TestWorker::failedRequest_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("reason"); // how it begins
    QTest::addColumn<Failure::Kind>("kind");
    QTest::addColumn<QString>("said"); // the server's own text that the failure carries
    QTest::newRow("nothing listens") << false << u"请求异常，请检查网络连接."_s
                                     << u"请求异常: cannot reach http://127.0.0.1:1/api/generate"_s
                                     << Failure::Kind::Connection << QString();
    QTest::newRow("status 404") << true << u"请求失败，状态码: 404\nmodel 'nosuchmodel' not found"_s
                                << u"请求失败，状态码: 404: model 'nosuchmodel' not found"_s
                                << Failure::Kind::HttpStatus << u"model 'nosuchmodel' not found"_s;
}

void TestWorker::failedRequest()
{
    QFETCH(bool, reachable);
    QFETCH(QString, answer);
    QFETCH(QString, reason);
    QFETCH(Failure::Kind, kind);
    QFETCH(QString, said);
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    if (!reachable)
        server.set(u"http://127.0.0.1:1"_s);
    ScriptedClock clock;
    clock.submits = { 1.0 };
    clock.chunks = { 1.25 };
    WatchedWorker worker(*this, &clock);

    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(finish(worker));

    QCOMPARE(m_received.size(), 2);
    QCOMPARE(m_received[0], u"Output: "_s + answer);
    QVERIFY2(m_received[1].startsWith(u"RequestFailed: "_s + reason), qPrintable(m_received[1]));
    QVERIFY(m_failure);
    QCOMPARE(m_failure->kind(), kind);
    QCOMPARE(m_failure->serverText(), said);
    QCOMPARE(worker.elapsed.load(), 0.25);
    QCOMPARE(worker.token_in_sec.load(), 4.0);
}

void TestWorker::interrupted_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QString>("reason"); // null: any text

    QTest::newRow("error line from the server")
        << FakeOllama::Reply::ndjson(
               FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s))
        << QStringList { u" Yes"_s, u" Yes."_s, u" Yes.I"_s, u" Yes.Ican"_s }
        << u"an error was encountered while running the model"_s;
    QTest::newRow("connection breaks")
        << FakeOllama::Reply::ndjsonHead(200).chunk(line(R"("a")") + '\n').chunk("{\"resp").close()
        << QStringList { u"a"_s } << QString();
    QTest::newRow("invalid line") << FakeOllama::Reply::ndjson({ line(R"("a")"), "{oops" })
                                  << QStringList { u"a"_s } << QString();
    QTest::newRow("before any text")
        << FakeOllama::Reply::ndjson({ "" }) << QStringList() << QString();
}

void TestWorker::interrupted()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(QStringList, outputs);
    QFETCH(QString, reason);
    m_server->route("POST", "/api/generate", reply);
    ScriptedClock clock;
    WatchedWorker worker(*this, &clock, Pace::Kept);

    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(finish(worker));

    // Exactly once, after the last Output.
    QCOMPARE(m_received.size(), outputs.size() + 1);
    for (qsizetype i = 0; i < outputs.size(); ++i)
        QCOMPARE(m_received[i], u"Output: "_s + outputs[i]);
    const QString last = m_received.constLast();
    QVERIFY2(last.startsWith(u"Interrupted: "_s) && last.size() > 13, qPrintable(last));
    if (!reason.isNull())
        QCOMPARE(last, u"Interrupted: "_s + reason);
    QCOMPARE(m_failure->kind(), Failure::Kind::Interrupted);
}

void TestWorker::cancel_data()
{
    QTest::addColumn<int>("phase");
    QTest::newRow("connecting") << 0;
    QTest::newRow("waiting for the headers") << 1;
    QTest::newRow("waiting for the next line") << 2;
}

void TestWorker::cancel()
{
    QFETCH(int, phase);
    StalledListener stalled;
    if (phase == 0)
        server.set(u"http://127.0.0.1:%1"_s.arg(stalled.port()));
    if (phase == 1)
        m_server->routeOnce("POST", "/api/generate", FakeOllama::Reply().hang());
    if (phase == 2)
        m_server->routeOnce("POST", "/api/generate",
            FakeOllama::Reply::ndjsonHead(200).chunk(line(R"("a")") + '\n').hang());
    m_server->route("POST", "/api/generate", FakeOllama::Reply::ndjson({ line(R"("next")") }));
    const quint16 port = phase == 0 ? stalled.port() : m_server->port();

    WatchedWorker worker(*this);
    worker.submit(u"first"_s);
    worker.start();

    switch (phase) {
    case 0:
        QTRY_VERIFY(clientSockets(port, "02") >= 1);
        break;
    case 1:
        QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
        break;
    case 2:
        QTRY_COMPARE(m_received.size(), 1);
        break;
    }
    const double elapsed = worker.elapsed, rate = worker.token_in_sec;
    const qsizetype emitted = [&] {
        std::lock_guard lock(m_mutex);
        return m_emissions.size();
    }();

    worker.cancel();
    QVERIFY(worker.isFinished());
    QCOMPARE(m_emissions.size(), emitted);
    QCOMPARE(worker.elapsed.load(), elapsed);
    QCOMPARE(worker.token_in_sec.load(), rate);
    // The connection is gone with the run.
    QCOMPARE(clientSockets(port, "02"), 0);
    if (phase > 0)
        QCOMPARE(clientSockets(port, "01"), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_received, phase == 2 ? QStringList { u"Output: a"_s } : QStringList());

    // The next start runs the newly submitted question.
    server.set(m_server->url());
    worker.submit(u"second"_s);
    worker.start();
    QVERIFY(finish(worker));
    QCOMPARE(m_received.constLast(), u"Output: next"_s);
    const auto requests = m_server->requests("/api/generate");
    QVERIFY(requests.constLast().body.contains("\"second\""));
}

void TestWorker::cancelWhileIdle()
{
    Chatbot bot;
    Worker worker(nullptr, bot);
    worker.cancel();
    QVERIFY(!worker.isRunning());
    QVERIFY(!bot.aborted());
}

void TestWorker::destroyedWhileRunning()
{
    m_server->route("POST", "/api/generate", FakeOllama::Reply().hang());
    Chatbot bot;
    {
        Worker worker(nullptr, bot);
        worker.submit(u"q"_s);
        worker.start();
        QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    } // the destructor cancels; a QThread destroyed while running would abort the test
    QCOMPARE(clientSockets(m_server->port(), "01"), 0);
    QVERIFY(!bot.aborted());
}

void TestWorker::submitDuringRun()
{
    // A question submitted while an answer runs changes nothing of that answer, its figures
    // included, and is asked once it has ended, timed from then.
    m_server->route(
        "POST", "/api/generate", FakeOllama::Reply::ndjson({ line(R"("a")"), line(R"("b")") }));
    ScriptedClock clock;
    clock.submits = { 10.0, 20.0 };
    clock.chunks = { 10.5, 11.0, 30.0, 30.25, 30.5 }; // 30.0: the second question's run begins
    clock.holdChunk = 1; // the run waits at "b" until the second question is in
    WatchedWorker worker(*this, &clock);

    worker.submit(u"first"_s);
    worker.start();
    QTRY_COMPARE(m_received.size(), 1);
    QCOMPARE(worker.token_in_sec.load(), 2.0);

    worker.submit(u"second"_s);
    QCOMPARE(worker.token_in_sec.load(), 2.0); // still the running answer's
    QCOMPARE(worker.text.get(), u"second"_s);
    worker.start(); // no effect while the run goes on
    clock.release();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 2);
    QVERIFY(QTest::qWaitFor([&] { return worker.isFinished() && m_received.size() >= 3; }, 10000));
    QVERIFY(finish(worker));

    QCOMPARE(m_received.first(2), (QStringList { u"Output: a"_s, u"Output: ab"_s }));
    QCOMPARE(m_received.constLast(), u"Output: ab"_s);
    {
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_emissions[1].elapsed, 1.0); // from the first submit, at 10.0
        QCOMPARE(m_emissions[1].rate, 2.0);
    }
    QCOMPARE(worker.elapsed.load(), 0.5); // the second answer, from its own start at 30.0
    QCOMPARE(worker.token_in_sec.load(), 4.0);
    const auto requests = m_server->requests("/api/generate");
    QVERIFY(requests[0].body.contains("\"first\""));
    QVERIFY(requests[1].body.contains("\"second\""));
}

void TestWorker::cancelDropsWaitingQuestion()
{
    m_server->route("POST", "/api/generate", FakeOllama::Reply().hang());
    WatchedWorker worker(*this);

    worker.submit(u"first"_s);
    worker.start();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    worker.submit(u"waiting"_s);
    worker.cancel();
    // The end of the cancelled run asks nothing, and a start after it asks the newest question.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!worker.isRunning());
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    worker.start();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 2);
    QVERIFY(m_server->requests("/api/generate")[1].body.contains("\"waiting\""));
}

void TestWorker::startWhileRunning()
{
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjsonHead(200).delay(50ms).chunk(line(R"("a")") + '\n').endChunks());
    WatchedWorker worker(*this);

    worker.submit(u"q"_s);
    worker.start();
    worker.start();
    QVERIFY(finish(worker));
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    QCOMPARE(m_received, QStringList { u"Output: a"_s });
}

void TestWorker::backPressure()
{
    // A receiver that is behind gets the newest answer once it catches up, not every answer in
    // between, and the run ends with its final answer handed on; nothing more comes after it.
    QList<QByteArray> lines;
    QString full;
    for (int i = 0; i < 200; ++i) {
        lines << line('"' + QByteArray::number(i) + ' ' + '"');
        full += QString::number(i) + u' ';
    }
    lines << line(R"("")", "true");
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjsonHead(200).chunk(lines.join('\n') + '\n').endChunks());
    WatchedWorker worker(*this);
    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(worker.wait(10000)); // this thread takes nothing meanwhile
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_received, QStringList { u"Output: "_s + full });
    QCOMPARE(m_emissions.size(), 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_received.size(), 1);

    // Held while the receiver is behind, handed over once it has caught up.
    m_received.clear();
    m_failure.reset();
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjsonHead(200).chunk(lines.mid(0, 11).join('\n') + '\n').hang());
    ScriptedClock held;
    held.holdChunk = 10; // after ten chunks
    worker.clock = std::ref(held);
    worker.submit(u"q"_s);
    worker.start();
    auto release = qScopeGuard([&] { held.release(); });
    held.waitUntilHeld();
    QCOMPARE(m_received, QStringList());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_received, QStringList { u"Output: "_s + full.left(full.indexOf(u"10 "_s)) });
}

void TestWorker::answerCap()
{
    // A server that never stops: the answer ends at the cap as a failure, with everything
    // before the chunk that would cross it handed on, and the connection is closed at once.
    const QByteArray text(1000, 'x');
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjsonHead(200).repeatChunk(line('"' + text + '"') + '\n'));
    WatchedWorker worker(*this);
    worker.setMaxAnswerBytes(1 << 20);
    worker.submit(u"q"_s);
    worker.start();
    QVERIFY(finish(worker));

    QCOMPARE(m_received.constLast(), u"Interrupted: 回答超过 1 MiB."_s);
    QCOMPARE(m_failure->kind(), Failure::Kind::Interrupted);
    const QString last = m_received.value(m_received.size() - 2);
    QCOMPARE(last, u"Output: "_s + QString(((1 << 20) / 1000) * 1000, u'x'));
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestWorker::outcome_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<bool>("cancel"); // once the first answer is shown
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stats");

    QTest::newRow("completed") << FakeOllama::Reply::ndjson({ line(R"("a")"), line(R"("b")"),
        R"({"model":"m","response":"","done":true,"eval_count":2})" })
                               << false << RunEnd::Completed << u"ab"_s << true;
    QTest::newRow("ended without the final line") << FakeOllama::Reply::ndjson({ line(R"("a")") })
                                                  << false << RunEnd::Completed << u"a"_s << false;
    QTest::newRow("failed") << FakeOllama::Reply::ndjson({ line(R"("a")"), "{oops" }) << false
                            << RunEnd::Failed << u"a"_s << false;
    QTest::newRow("stopped")
        << FakeOllama::Reply::ndjsonHead(200).chunk(line(R"("a")") + '\n').hang() << true
        << RunEnd::Stopped << u"a"_s << false;
}

// One outcome for each run, however it ends: the question as it was submitted, its model and
// server fixed then, and the answer as it was last handed on.
void TestWorker::outcome()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(bool, cancel);
    QFETCH(RunEnd, end);
    QFETCH(QString, answer);
    QFETCH(bool, stats);
    m_server->route("POST", "/api/generate", reply);
    WatchedWorker worker(*this);

    const QString address = server.get();
    const quint64 id = worker.submit(Question { u"q"_s, {}, u"shown"_s, {} });
    // Edited before the run begins, the settings do not change what it asks.
    server.set(u"http://127.0.0.1:1"_s);
    qwen_model.set(u"other"_s);
    worker.startWhenFree();
    if (cancel) {
        QTRY_COMPARE(m_received.size(), 1);
        worker.cancel();
    }
    QVERIFY(finish(worker));

    QCOMPARE(m_outcomes.size(), 1);
    const RunOutcome& outcome = m_outcomes.first();
    QCOMPARE(outcome.run, id);
    QCOMPARE(outcome.end, end);
    QCOMPARE(outcome.question.prompt, u"q"_s);
    QCOMPARE(outcome.question.shown, u"shown"_s);
    QCOMPARE(outcome.question.model, u"qwen2.5:0.5b"_s);
    QCOMPARE(outcome.question.server, address);
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    QVERIFY(m_server->requests("/api/generate")[0].body.contains("qwen2.5:0.5b"));
    QVERIFY(outcome.askedAt.isValid());
    QVERIFY(outcome.shown);
    QCOMPARE(outcome.answer, answer);
    QVERIFY(m_received.contains(u"Output: "_s + answer)); // as it was shown
    QCOMPARE(outcome.elapsed, worker.elapsed.load());
    QCOMPARE(outcome.rate, worker.token_in_sec.load());
    QCOMPARE(outcome.stats.has_value(), stats);
    QCOMPARE(outcome.failure.has_value(), end == RunEnd::Failed);
    QVERIFY(outcome.firstChunk && outcome.total && *outcome.firstChunk <= *outcome.total);
    QVERIFY(!worker.isBusy());
}

// A cancel that comes after the run has ended by itself, before its end is told, keeps the run
// as it ended; nothing more is shown of it.
void TestWorker::outcomeOfARunThatEndedBeforeItsCancel()
{
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson({ line(R"("a")"), line(R"("")", "true") }));
    WatchedWorker worker(*this);
    worker.submit(u"q"_s);
    worker.startWhenFree();
    QVERIFY(worker.wait(10000)); // this thread takes nothing meanwhile
    QVERIFY(worker.isBusy());
    worker.cancel();
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(m_outcomes.first().end, RunEnd::Completed);
    QVERIFY(m_outcomes.first().stats);
    QVERIFY(!m_outcomes.first().shown);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(m_received, QStringList());
}

// Two follow-ups through the worker: each asks the chat endpoint with every turn before it, and
// its outcome carries the question with that history and the figures that say how full the
// context is. A turn that failed is not part of what the next one sends.
void TestWorker::conversation()
{
    const auto counts = [](qint64 prompt, qint64 answer) {
        FakeOllama::Reply::Figures figures;
        figures.promptEvalCount = prompt;
        figures.evalCount = answer;
        return figures;
    };
    m_server->routeOnce("POST", "/api/chat",
        FakeOllama::Reply::chatStream(
            "qwen2.5:0.5b", { "<think>", "Hm", "</think>", "Hi", "!" }, counts(12, 5)));
    m_server->routeOnce("POST", "/api/chat", FakeOllama::Reply::ndjson({ "{oops" }));
    m_server->routeOnce("POST", "/api/chat",
        FakeOllama::Reply::chatStream("qwen2.5:0.5b", { "Fine." }, counts(40, 3)));
    WatchedWorker worker(*this);

    Conversation conversation;
    GenerationSettings settings;
    settings.system = u"Be brief."_s;
    const auto ask = [&](const QString& prompt, const QList<QByteArray>& images) {
        const Result<Question> followUp
            = conversation.followUp(Question { prompt, images, prompt, settings });
        QVERIFY(followUp);
        worker.submit(*followUp);
        worker.startWhenFree();
        QVERIFY(finish(worker));
    };
    ask(u"hi"_s, { "QUFB" });
    QCOMPARE(m_outcomes.size(), 1);
    QCOMPARE(m_outcomes[0].end, RunEnd::Completed);
    QCOMPARE(m_outcomes[0].answer, u"<think>Hm</think>Hi!"_s);
    QCOMPARE(m_outcomes[0].question.endpoint, Endpoint::Chat);
    QCOMPARE(m_outcomes[0].stats.value_or(ServerStats()).contextUsed(), 17);
    conversation.append(m_outcomes[0]);

    ask(u"and you?"_s, {});
    QCOMPARE(m_outcomes[1].end, RunEnd::Failed);
    ask(u"and you?"_s, {});
    QCOMPARE(m_outcomes[2].end, RunEnd::Completed);
    QCOMPARE(m_outcomes[2].question.history,
        QList<ChatTurn> { (ChatTurn { u"hi"_s, { "QUFB" }, u"<think>Hm</think>Hi!"_s }) });
    QCOMPARE(m_outcomes[2].stats.value_or(ServerStats()).contextUsed(), 43);

    const auto sent = m_server->requests("/api/chat");
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].messages(),
        R"([{"role":"system","content":"Be brief."},{"role":"user","content":"hi","images":["QUFB"]}])");
    QCOMPARE(sent[2].messages(),
        R"([{"role":"system","content":"Be brief."},{"role":"user","content":"hi","images":["QUFB"]},)"
        R"({"role":"assistant","content":"Hi!"},{"role":"user","content":"and you?"}])");
    QVERIFY(sent[2].body.startsWith(R"({"model": "qwen2.5:0.5b", "messages": [)"));
    QCOMPARE(m_server->requestCount("/api/generate"), 0);
}

// A follow-up is refused once the texts it would send pass the bound, counted in bytes of UTF-8
// with each answer as it is sent (its thinking section left out); the turns stay as they are.
void TestWorker::conversationBound_data()
{
    QTest::addColumn<qsizetype>("answerBytes"); // of the one earlier turn, after its thinking
    QTest::addColumn<bool>("refused");

    // The system prompt "s", the two prompts "p" and "q": 3 bytes besides the answer.
    QTest::newRow("at the bound") << Conversation::maxBytes - 3 << false;
    QTest::newRow("a byte past it") << Conversation::maxBytes - 2 << true;
}

void TestWorker::conversationBound()
{
    QFETCH(qsizetype, answerBytes);
    QFETCH(bool, refused);
    // Three bytes a character, and a long thinking section that is not sent.
    QString answer = u"<think>"_s + QString(Conversation::maxBytes / 2, u'x') + u"</think>"_s;
    answer += QString(answerBytes / 3, u'中') + QString(answerBytes % 3, u'y');
    const Conversation conversation({ ChatTurn { u"p"_s, {}, answer } });
    GenerationSettings settings;
    settings.system = u"s"_s;
    const Result<Question> followUp = conversation.followUp(Question { u"q"_s, {}, {}, settings });
    QCOMPARE(!followUp, refused);
    if (refused) {
        QCOMPARE(followUp.error().kind(), Failure::Kind::TooLarge);
        QCOMPARE(followUp.error().message(Failure::Language::English),
            u"the conversation is longer than 16 MiB: /clear starts a new one"_s);
    } else {
        QCOMPARE(followUp->endpoint, Endpoint::Chat);
        QCOMPARE(followUp->history, conversation.turns());
    }
    QCOMPARE(conversation.turns().size(), 1);
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
