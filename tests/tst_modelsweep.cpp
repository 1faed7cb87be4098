#include "generation/modelsweep.h"

#include "fakeollama.h"
#include "generation/sweeptable.h"
#include "generation/worker.h"
#include "settings/settings.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Figures = FakeOllama::Reply::Figures;

// Distinct figures for each model of a test, so that a run given another's reply shows.
Figures figures(qint64 seed)
{
    return Figures { .totalDuration = 1'000'000'000 + seed,
        .loadDuration = 500'000'000 + seed,
        .promptEvalCount = 30 + seed,
        .promptEvalDuration = 50'000'000 + seed,
        .evalCount = 40 + seed,
        .evalDuration = 400'000'000 + seed,
        .doneReason = "stop" };
}

ServerStats statsOf(const Figures& f)
{
    return ServerStats { f.totalDuration, f.loadDuration, f.promptEvalCount, f.promptEvalDuration,
        f.evalCount, f.evalDuration, QString::fromUtf8(f.doneReason) };
}

SweepPlan planOf(const QStringList& models, int runs = 1, bool unload = false)
{
    SweepPlan plan;
    plan.prompt = u"Why is the sky blue?"_s;
    for (const QString& name : models)
        plan.models.append(SweepModel { name, std::nullopt });
    plan.runsPerModel = runs;
    plan.unload = unload;
    return plan;
}

// What a request to the generate endpoint asked: the model, and "unload" for keep_alive 0.
QStringList asked(const FakeOllama& server)
{
    QStringList names;
    for (const FakeOllama::Request& request : server.requests("/api/generate")) {
        const auto body = nlohmann::json::parse(request.body.toStdString());
        const bool unload = body.value("keep_alive", -1) == 0;
        names.append(
            (unload ? u"unload "_s : QString()) + QString::fromStdString(body.value("model", "")));
    }
    return names;
}

} // namespace

class TestModelSweep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void threeModels();
    void runsPerModel();
    void failedModels();
    void stopMidSweep();
    void destroyMidRun();
    void unloadAfterLastRun();
    void stopDuringUnload();
    void pacedReceiver();
    void serverGone();

private:
    std::unique_ptr<FakeOllama> m_server;
};

void TestModelSweep::init()
{
    m_server = std::make_unique<FakeOllama>();
    m_server->serveDefaults();
    server.set(m_server->url());
    qwen_model.set(u"qwen2.5:0.5b"_s);
}

void TestModelSweep::cleanup() { m_server.reset(); }

void TestModelSweep::threeModels()
{
    const QStringList models { u"llama3.2:1b"_s, u"gemma3:1b"_s, u"qwen3:0.6b"_s };
    for (int i = 0; i < models.size(); ++i)
        m_server->routeModel(models[i].toUtf8(),
            FakeOllama::Reply::generateStream(
                models[i].toUtf8(), { "Answer ", "of ", models[i].toUtf8() }, figures(i), 20ms));

    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    QList<QPair<int, QByteArray>> changes;
    connect(&sweep, &ModelSweep::runChanged, this, [&](int run) {
        changes.append({ run, sweep.runs()[run].stateName() });
    });
    sweep.start(planOf(models));
    QVERIFY(sweep.isRunning());
    QCOMPARE(sweep.runs().size(), 3);
    QCOMPARE(sweep.runs()[0].state, SweepRun::State::Loading);
    QCOMPARE(sweep.runs()[1].state, SweepRun::State::Waiting);

    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!sweep.isRunning());
    for (int i = 0; i < models.size(); ++i) {
        const SweepRun& run = sweep.runs()[i];
        QCOMPARE(run.model, i);
        QVERIFY(run.is(RunEnd::Completed));
        QCOMPARE(run.answer, u"Answer of "_s + models[i]);
        QCOMPARE(run.stats, statsOf(figures(i)));
        QVERIFY(run.firstChunk && *run.firstChunk >= 0.015); // the reply's delay is the client's
        QVERIFY(run.total && *run.total >= *run.firstChunk);
    }
    QCOMPARE(asked(*m_server), models);
    // One run after another: each goes through its states before the next begins.
    const QList<QPair<int, QByteArray>> expected { { 0, "loading" }, { 0, "generating" },
        { 0, "completed" }, { 1, "loading" }, { 1, "generating" }, { 1, "completed" },
        { 2, "loading" }, { 2, "generating" }, { 2, "completed" } };
    QCOMPARE(changes, expected);
}

void TestModelSweep::runsPerModel()
{
    // Each run of a model gets a reply of its own, in order.
    for (int i = 0; i < 3; ++i)
        m_server->routeOnce("POST", "/api/generate",
            FakeOllama::Reply::generateStream("a", { "run" }, figures(10 * i)));
    m_server->routeModel("b", FakeOllama::Reply::generateStream("b", { "b" }, figures(7)));

    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(planOf({ u"a"_s, u"b"_s }, 3));
    QCOMPARE(sweep.runs().size(), 6);
    QTRY_COMPARE(finished.count(), 1);
    for (int i = 0; i < 6; ++i) {
        const SweepRun& run = sweep.runs()[i];
        QCOMPARE(run.model, i / 3);
        QCOMPARE(run.index, i % 3);
        QVERIFY(run.is(RunEnd::Completed));
        QCOMPARE(run.stats, statsOf(figures(i < 3 ? 10 * i : 7)));
    }
    QCOMPARE(asked(*m_server), QStringList({ u"a"_s, u"a"_s, u"a"_s, u"b"_s, u"b"_s, u"b"_s }));

    // The table's row of a model is the median of its runs, with their range beside it.
    const QList<SweepRow> rows = SweepTable::rows(sweep.plan(), sweep.runs());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(SweepTable::cell(rows[0], SweepTable::EvalTokens), u"50"_s);
    QCOMPARE(SweepTable::toolTip(rows[0], SweepTable::EvalTokens), u"40–60"_s);
    QCOMPARE(SweepTable::cell(rows[0], SweepTable::PromptTokens), u"40"_s);
    QCOMPARE(SweepTable::cell(rows[1], SweepTable::EvalTokens), u"47"_s);
    QCOMPARE(SweepTable::toolTip(rows[1], SweepTable::EvalTokens), u"47–47"_s);
    QCOMPARE(SweepTable::cell(rows[1], SweepTable::DoneReason), u"stop"_s);
}

void TestModelSweep::failedModels()
{
    m_server->routeModel("missing",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    m_server->routeModel("broken",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s)));
    m_server->routeModel("good", FakeOllama::Reply::generateStream("good", { "fine" }, figures(1)));
    // A stream that ends without its final line is not a completed answer.
    m_server->routeModel(
        "cut", FakeOllama::Reply::ndjson({ R"({"model":"cut","response":"half","done":false})" }));

    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    QSignalSpy ended(&sweep, &ModelSweep::runEnded);
    sweep.start(planOf({ u"missing"_s, u"broken"_s, u"good"_s, u"cut"_s }));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(ended.count(), 4);

    const QList<SweepRun>& runs = sweep.runs();
    QVERIFY(runs[0].is(RunEnd::Failed));
    QCOMPARE(runs[0].failure.kind(), Failure::Kind::HttpStatus);
    QCOMPARE(runs[0].failure.reason(), u"model 'nosuchmodel' not found"_s);
    QCOMPARE(runs[0].stateText(), u"失败: model 'nosuchmodel' not found"_s);
    QCOMPARE(runs[0].answer, QString()); // no text stands in for the answer
    QVERIFY(!runs[0].stats);
    QVERIFY(!runs[0].firstChunk);

    QVERIFY(runs[1].is(RunEnd::Failed));
    QCOMPARE(runs[1].failure.kind(), Failure::Kind::Interrupted);
    QCOMPARE(runs[1].failure.reason(), u"an error was encountered while running the model"_s);
    QCOMPARE(runs[1].answer, u" Yes.Ican"_s);
    QVERIFY(!runs[1].stats);

    QVERIFY(runs[2].is(RunEnd::Completed));
    QCOMPARE(runs[2].stats, statsOf(figures(1)));

    QVERIFY(runs[3].is(RunEnd::Failed));
    QCOMPARE(runs[3].answer, u"half"_s);
    // In the window's words in the window, in the command line's there.
    QCOMPARE(runs[3].stateText(), u"失败: 答复在服务器的结束行之前中断，回答可能不完整。"_s);
    QCOMPARE(runs[3].failure.reason(Failure::Language::English),
        u"the reply ended before the server's final line: the answer may be cut short"_s);
}

void TestModelSweep::stopMidSweep()
{
    m_server->routeModel(
        "first", FakeOllama::Reply::generateStream("first", { "done" }, figures(1)));
    FakeOllama::Reply held = FakeOllama::Reply::ndjsonHead();
    held.chunk(R"({"model":"second","response":"partial","done":false})"
               "\n")
        .hang();
    m_server->routeModel("second", held);

    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(planOf({ u"first"_s, u"second"_s, u"third"_s }, 2));
    QTRY_COMPARE(sweep.runs()[2].state, SweepRun::State::Generating);
    QTRY_COMPARE(sweep.runs()[2].answer, u"partial"_s);

    sweep.stop();
    QVERIFY(!sweep.isRunning());
    QCOMPARE(finished.count(), 1); // at once, not once the server goes on
    QList<QByteArray> states;
    for (const SweepRun& run : sweep.runs())
        states.append(run.stateName());
    QCOMPARE(states,
        QList<QByteArray>(
            { "completed", "completed", "stopped", "not_run", "not_run", "not_run" }));
    QCOMPARE(sweep.runs()[2].stateText(), u"已停止"_s);
    QCOMPARE(sweep.runs()[3].stateText(), u"未运行"_s);
    QCOMPARE(sweep.runs()[2].answer, u"partial"_s);
    QTRY_COMPARE(m_server->openConnections(), 0); // the answer's connection is dropped

    sweep.stop(); // nothing more
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(asked(*m_server), QStringList({ u"first"_s, u"first"_s, u"second"_s }));

    // The same sweep starts again afresh.
    sweep.start(planOf({ u"first"_s }));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(sweep.runs().size(), 1);
    QVERIFY(sweep.runs()[0].is(RunEnd::Completed));
}

void TestModelSweep::destroyMidRun()
{
    FakeOllama::Reply hanging = FakeOllama::Reply::ndjsonHead();
    hanging.hang();
    m_server->routeModel("slow", hanging);
    {
        ModelSweep sweep;
        sweep.start(planOf({ u"slow"_s, u"other"_s }));
        QTRY_COMPARE(m_server->requestCount("/api/generate"), 1);
    } // returns with the run ended, or the test times out
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestModelSweep::unloadAfterLastRun()
{
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(planOf({ u"a"_s, u"b"_s }, 2, true));
    QTRY_COMPARE(finished.count(), 1);
    for (const SweepRun& run : sweep.runs())
        QVERIFY(run.is(RunEnd::Completed));
    QCOMPARE(asked(*m_server),
        QStringList({ u"a"_s, u"a"_s, u"unload a"_s, u"b"_s, u"b"_s, u"unload b"_s }));
    for (const FakeOllama::Request& request : m_server->requests("/api/generate")) {
        const auto body = nlohmann::json::parse(request.body.toStdString());
        if (body.contains("keep_alive"))
            QCOMPARE(body.value("prompt", std::string("none")), std::string("none"));
    }

    // Without unload nothing is unloaded.
    m_server->clearRequests();
    sweep.start(planOf({ u"a"_s, u"b"_s }, 1, false));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(asked(*m_server), QStringList({ u"a"_s, u"b"_s }));
}

void TestModelSweep::stopDuringUnload()
{
    FakeOllama::Reply hanging = FakeOllama::Reply::ndjsonHead();
    hanging.hang();
    m_server->routeWhen(
        "POST", "/api/generate",
        [](const FakeOllama::Request& request) { return request.body.contains("keep_alive"); },
        hanging);
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(planOf({ u"a"_s, u"b"_s }, 1, true));
    QTRY_COMPARE(asked(*m_server), QStringList({ u"a"_s, u"unload a"_s }));
    QVERIFY(sweep.runs()[0].is(RunEnd::Completed));
    QCOMPARE(sweep.runs()[1].state, SweepRun::State::Waiting);

    sweep.stop(); // the unload's query is abandoned at once
    QCOMPARE(finished.count(), 1);
    QVERIFY(sweep.runs()[0].is(RunEnd::Completed));
    QCOMPARE(sweep.runs()[1].state, SweepRun::State::NotRun);
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(m_server->requestCount("/api/generate"), 2);
}

void TestModelSweep::pacedReceiver()
{
    // A receiver that paces the display takes answers when it likes; one that takes none holds
    // up nothing, and every run still ends with its whole answer.
    ModelSweep sweep;
    sweep.worker()->setPaced(true);
    int waiting = 0;
    connect(sweep.worker(), &Worker::answerWaiting, this, [&] { ++waiting; });
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    QSignalSpy shown(&sweep, &ModelSweep::answerShown);
    sweep.start(planOf({ u"a"_s, u"b"_s }));
    QTRY_COMPARE(finished.count(), 1);
    const QString whole = u"The sky appears blue because of a phenomenon called Rayleigh "
                          "scattering. Sunlight is made of many colors, and the shorter blue "
                          "wavelengths are scattered much more strongly by the gases and "
                          "particles in the atmosphere than the longer red ones."_s;
    for (const SweepRun& run : sweep.runs()) {
        QVERIFY(run.is(RunEnd::Completed));
        QCOMPARE(run.answer, whole);
    }
    QVERIFY(waiting >= 2);
    QCOMPARE(shown.count(), 2); // the final answers only: nothing was taken before
    QCOMPARE(shown.at(1).at(0).toInt(), 1);
}

void TestModelSweep::serverGone()
{
    m_server.reset();
    server.set(u"http://127.0.0.1:1"_s);
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    QList<QPair<int, QByteArray>> changes;
    connect(&sweep, &ModelSweep::runChanged, this, [&](int run) {
        changes.append({ run, sweep.runs()[run].stateName() });
    });
    sweep.start(planOf({ u"a"_s, u"b"_s, u"c"_s }, 2, true));
    QTRY_COMPARE(finished.count(), 1);

    const Failure failure = sweep.runs()[0].failure;
    QCOMPARE(failure.kind(), Failure::Kind::Connection);
    for (const SweepRun& run : sweep.runs()) {
        QVERIFY(run.is(RunEnd::Failed));
        QCOMPARE(run.failure, failure);
    }
    // Only the first run was asked; the rest failed with it, without a try of their own.
    QList<QPair<int, QByteArray>> expected { { 0, "loading" }, { 0, "failed" } };
    for (int run = 1; run < 6; ++run)
        expected.append({ run, "failed" });
    QCOMPARE(changes, expected);
}

QTEST_GUILESS_MAIN(TestModelSweep)
#include "tst_modelsweep.moc"
