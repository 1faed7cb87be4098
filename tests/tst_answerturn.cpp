/*
 * Checks that clients sharing one AnswerTurn have their generate requests answered one after
 * another. Each test routes the model "held" to a reply that stops halfway at a gate, so the first
 * client keeps the turn for as long as the test wants. Meanwhile a second client is started and
 * must report waitingForTurn without sending anything; opening the gate lets the queue move on.
 * The request count and order at the fake server are the evidence. The server's address goes
 * through the shared `server` setting, so it has to be set before a client starts.
 */
#include "generation/answerturn.h"

#include "fakeollama.h"
#include "generation/chatbot.h"
#include "generation/modelsweep.h"
#include "generation/worker.h"
#include "settings/settings.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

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

} // namespace

class TestAnswerTurn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void secondWaitsForFirst();
    void cancelWhileWaiting();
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
    // Locals are destroyed in reverse order: declared first, the turn outlives the bots that keep
    // its address, and the bots outlive their workers.
    AnswerTurn turn;
    Chatbot firstBot, secondBot;
    firstBot.setTurn(&turn);
    secondBot.setTurn(&turn);
    Worker first(nullptr, firstBot), second(nullptr, secondBot);
    // A failed check returns from the test at once, so the cleanup sits in a guard. The gate opens
    // first, or a cancelled client could leave the server waiting on it.
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        first.cancel();
        second.cancel();
    });
    QSignalSpy firstDone(&first, &Worker::completed);
    QSignalSpy secondDone(&second, &Worker::completed);
    // Emitted on the generation thread: counted on this one (a QSignalSpy would count there).
    int firstWaits = 0, secondWaits = 0;
    connect(&first, &Worker::waitingForTurn, this, [&] { ++firstWaits; });
    connect(&second, &Worker::waitingForTurn, this, [&] { ++secondWaits; });

    first.submit(Question { u"one"_s, {}, {}, {}, u"held"_s });
    first.start();
    // The second worker may start only once this request has arrived; before that, either of them
    // could get the turn.
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    QVERIFY(turn.isHeld());

    second.submit(Question { u"two"_s, {}, {}, {}, u"other"_s });
    second.start();
    QTRY_COMPARE(secondWaits, 1);
    // Told to wait, the second run has not sent its request, and does not until the first
    // reply has ended.
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    QVERIFY(second.isRunning());

    gate->open = true;
    QTRY_COMPARE(firstDone.count(), 1);
    QTRY_COMPARE(secondDone.count(), 1);
    QCOMPARE(askedModels(*m_server), QStringList({ u"held"_s, u"other"_s }));
    // The first run found the turn free, so it was never told to wait.
    QCOMPARE(firstWaits, 0);
    QTRY_VERIFY(!turn.isHeld());
    // The second answer's time begins with its turn, not with the wait for it.
    QVERIFY(second.first_chunk >= 0 && second.first_chunk < second.run_time);
}

void TestAnswerTurn::cancelWhileWaiting()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot firstBot, secondBot;
    firstBot.setTurn(&turn);
    secondBot.setTurn(&turn);
    Worker first(nullptr, firstBot), second(nullptr, secondBot);
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        first.cancel();
        second.cancel();
    });
    int secondWaits = 0;
    connect(&second, &Worker::waitingForTurn, this, [&] { ++secondWaits; });
    QSignalSpy secondStopped(&second, &Worker::stopped);

    first.submit(Question { u"one"_s, {}, {}, {}, u"held"_s });
    first.start();
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    second.submit(Question { u"two"_s, {}, {}, {}, u"other"_s });
    second.start();
    QTRY_COMPARE(secondWaits, 1);

    second.cancel(); // returns at once: it does not wait for the first answer
    QVERIFY(!second.isRunning());
    QCOMPARE(secondStopped.count(), 1);
    QVERIFY(first.isRunning());
    // Still one request: the question "two" was dropped before it was sent.
    QCOMPARE(m_server->requestCount("/api/generate"), 1);

    // The turn is still the first's, and free for the next client once it has ended.
    gate->open = true;
    QTRY_VERIFY(!first.isRunning());
    QTRY_VERIFY(!turn.isHeld());
    second.submit(Question { u"again"_s, {}, {}, {}, u"other"_s });
    second.start();
    // The held question and "again" make two, and show that a worker cancelled while waiting can
    // be used again.
    QTRY_COMPARE(m_server->requestCount("/api/generate"), 2);
}

void TestAnswerTurn::questionDuringSweep()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    m_server->routeModel("held", heldReply("held", gate));
    AnswerTurn turn;
    Chatbot windowBot;
    windowBot.setTurn(&turn);
    Worker window(nullptr, windowBot);
    ModelSweep sweep;
    sweep.setTurn(&turn);
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        window.cancel();
        sweep.stop();
    });
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    int windowWaits = 0;
    connect(&window, &Worker::waitingForTurn, this, [&] { ++windowWaits; });

    SweepPlan plan;
    plan.prompt = u"Why?"_s;
    plan.models = { { u"held"_s, std::nullopt }, { u"next"_s, std::nullopt } };
    sweep.start(plan);
    // From here on the sweep's first run holds the turn, so the window's question has to wait.
    QTRY_COMPARE(sweep.runs()[0].state, SweepRun::State::Generating);

    window.submit(Question { u"meanwhile"_s, {}, {}, {}, u"asked"_s });
    window.start();
    QTRY_COMPARE(windowWaits, 1);
    QCOMPARE(m_server->requestCount("/api/generate"), 1);

    gate->open = true;
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(!window.isRunning());
    // The window's question went between the sweep's runs, never beside one.
    const QStringList asked = askedModels(*m_server);
    // Two sweep runs and one question. Only the first place is fixed: whether "asked" or "next"
    // gets the turn after "held" is left open.
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.first(), u"held"_s);
    QVERIFY(asked.contains(u"asked"_s));
    QCOMPARE(sweep.runs()[1].state, SweepRun::State::Completed);
}

QTEST_GUILESS_MAIN(TestAnswerTurn)
#include "tst_answerturn.moc"
