#include "generation/answerturn.h"

#include "fakeollama.h"
#include "generation/chatbot.h"
#include "generation/worker.h"
#include "settings/settings.h"
#include "sweep/modelsweep.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// A generate reply that sends its first line, then holds the rest back until `gate` opens.
FakeOllama::Reply heldReply(
    const QByteArray& model, const std::shared_ptr<FakeOllama::Reply::Gate>& gate)
{
    // The first line has done set to false, so its client goes on reading and keeps the turn while
    // the gate is shut. Only the line after the gate ends the answer.
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead();
    reply.chunk(R"({"model":")" + model
        + R"(","response":"first","done":false})"
          "\n");
    reply.waitFor(gate);
    reply.chunk(R"({"model":")" + model
        + R"(","response":"","done":true,"eval_count":1})"
          "\n");
    return reply.endChunks();
}

// Lists the models in the order of the server's recorded requests, which shows who was let through
// first. A body without "model" gives an empty entry; one that is not JSON makes parse throw.
QStringList askedModels(const FakeOllama& server)
{
    QStringList models;
    for (const FakeOllama::Request& request : server.requests("/api/generate"))
        models.append(QString::fromStdString(
            nlohmann::json::parse(request.body.toStdString()).value("model", "")));
    return models;
}

RunOutcome outcomeAt(const QSignalSpy& ended, int i)
{
    return ended.at(i).at(0).value<RunOutcome>();
}

} // namespace

class TestAnswerTurn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void secondWaitsForFirst();
    void cancelWhileWaiting();
    void queuedInTheOrderAsked();
    void questionDuringSweep();

private:
    std::unique_ptr<FakeOllama> m_server;
};

void TestAnswerTurn::init()
{
    m_server = std::make_unique<FakeOllama>();
    // Models that a test does not route itself, such as "other" and "next", are answered by these
    // defaults.
    m_server->serveDefaults();
    server.set(m_server->url());
}

void TestAnswerTurn::cleanup() { m_server.reset(); }

void TestAnswerTurn::secondWaitsForFirst()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot firstBot, secondBot;
    Worker first(nullptr, firstBot), second(nullptr, secondBot);
    first.setTurn(&turn);
    second.setTurn(&turn);
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        first.cancel();
        second.cancel();
    });
    // The second's clock: 0 when it is submitted, then 100 for the first reading of its run and
    // 100.5 after, so that its answer's time says from when it was timed.
    std::atomic<int> runReadings = 0;
    second.clock = [&, asker = QThread::currentThread()] {
        if (QThread::currentThread() == asker)
            return 0.0;
        return runReadings++ == 0 ? 100.0 : 100.5;
    };
    QSignalSpy firstDone(&first, &Worker::ended);
    QSignalSpy secondDone(&second, &Worker::ended);
    QSignalSpy firstWaits(&first, &Worker::waitingForTurn);
    QSignalSpy secondWaits(&second, &Worker::waitingForTurn);

    first.submit(Question { u"one"_s, {}, {}, {}, u"held"_s });
    first.startWhenFree();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    QVERIFY(turn.isHeld());

    second.submit(Question { u"two"_s, {}, {}, {}, u"other"_s });
    second.startWhenFree();
    QCOMPARE(secondWaits.count(), 1);
    // Told to wait, the second run has not sent its request, nor started its thread, and does
    // not until the first reply has ended.
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    QVERIFY(second.isBusy());
    QVERIFY(!second.isRunning());

    gate->open = true;
    QTRY_COMPARE(firstDone.count(), 1);
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(outcomeAt(firstDone, 0).end, RunEnd::Completed);
    QCOMPARE(outcomeAt(secondDone, 0).end, RunEnd::Completed);
    QCOMPARE(askedModels(*m_server), QStringList({ u"held"_s, u"other"_s }));
    QCOMPARE(firstWaits.count(), 0);
    QVERIFY(!turn.isHeld());
    // The second answer's time begins with its turn, not with the wait for it.
    const RunOutcome waited = outcomeAt(secondDone, 0);
    QCOMPARE(waited.elapsed, 0.5);
    QVERIFY(waited.firstChunk && waited.total && *waited.firstChunk < *waited.total);
}

void TestAnswerTurn::cancelWhileWaiting()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot firstBot, secondBot;
    Worker first(nullptr, firstBot), second(nullptr, secondBot);
    first.setTurn(&turn);
    second.setTurn(&turn);
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        first.cancel();
        second.cancel();
    });
    QSignalSpy secondWaits(&second, &Worker::waitingForTurn);
    QSignalSpy secondEnded(&second, &Worker::ended);

    first.submit(Question { u"one"_s, {}, {}, {}, u"held"_s });
    first.startWhenFree();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    const quint64 two = second.submit(Question { u"two"_s, {}, {}, {}, u"other"_s });
    second.startWhenFree();
    QCOMPARE(secondWaits.count(), 1);

    second.cancel(); // returns at once: it does not wait for the first answer
    QVERIFY(!second.isBusy());
    QCOMPARE(secondEnded.count(), 1);
    QCOMPARE(outcomeAt(secondEnded, 0).end, RunEnd::Stopped);
    QCOMPARE(outcomeAt(secondEnded, 0).run, two);
    QVERIFY(first.isRunning());
    QCOMPARE(m_server->requestCount("/api/generate"), 1);

    // The turn is still the first's, and free for the next client once it has ended.
    gate->open = true;
    QTRY_VERIFY(!first.isBusy());
    QVERIFY(!turn.isHeld());
    second.submit(Question { u"again"_s, {}, {}, {}, u"other"_s });
    second.startWhenFree();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 2);
}

void TestAnswerTurn::queuedInTheOrderAsked()
{
    // The clients that wait get the turn in the order they asked for it; one that withdraws
    // is passed over, and a turn that nobody waits for is free.
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot bots[4];
    std::vector<std::unique_ptr<Worker>> workers;
    for (Chatbot& bot : bots) {
        workers.push_back(std::make_unique<Worker>(nullptr, bot));
        workers.back()->setTurn(&turn);
    }
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        for (const auto& worker : workers)
            worker->cancel();
    });
    const QStringList models { u"held"_s, u"b"_s, u"c"_s, u"d"_s };
    workers[0]->submit(Question { u"q"_s, {}, {}, {}, models[0] });
    workers[0]->startWhenFree();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    for (int i : { 3, 2, 1 }) {
        workers[i]->submit(Question { u"q"_s, {}, {}, {}, models[i] });
        workers[i]->startWhenFree();
    }
    workers[2]->cancel();

    gate->open = true;
    QTRY_VERIFY(std::none_of(
        workers.cbegin(), workers.cend(), [](const auto& worker) { return worker->isBusy(); }));
    QCOMPARE(askedModels(*m_server), QStringList({ u"held"_s, u"d"_s, u"b"_s }));
    QVERIFY(!turn.isHeld());
}

void TestAnswerTurn::questionDuringSweep()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot windowBot;
    Worker window(nullptr, windowBot);
    window.setTurn(&turn);
    ModelSweep sweep;
    sweep.setTurn(&turn);
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        window.cancel();
        sweep.stop();
    });
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    QSignalSpy windowWaits(&window, &Worker::waitingForTurn);

    SweepPlan plan;
    plan.questions = { u"Why?"_s };
    plan.models = { { u"held"_s, std::nullopt }, { u"next"_s, std::nullopt } };
    sweep.start(plan);
    QTRY_COMPARE(sweep.runs()[0].state, SweepRun::State::Generating);

    window.submit(Question { u"meanwhile"_s, {}, {}, {}, u"asked"_s });
    window.startWhenFree();
    QCOMPARE(windowWaits.count(), 1);
    QCOMPARE(m_server->requestCount("/api/generate"), 1);

    gate->open = true;
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(!window.isBusy());
    // The window's question went between the sweep's runs, never beside one: next in the queue.
    QCOMPARE(askedModels(*m_server), QStringList({ u"held"_s, u"asked"_s, u"next"_s }));
    QVERIFY(sweep.runs()[1].is(RunEnd::Completed));
}

QTEST_GUILESS_MAIN(TestAnswerTurn)
#include "tst_answerturn.moc"
