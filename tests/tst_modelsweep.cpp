#include "sweep/modelsweep.h"

#include "asked.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "settings/settings.h"
#include "sweep/sweeptable.h"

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
    plan.questions = { u"Why is the sky blue?"_s };
    for (const QString& name : models)
        plan.models.append(SweepModel { name, std::nullopt });
    plan.runsPerCell = runs;
    plan.unload = unload;
    return plan;
}

// A generate reply that sends its first line, then holds the rest back until `gate` opens.
FakeOllama::Reply held(const std::shared_ptr<FakeOllama::Reply::Gate>& gate, qint64 seed)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(R"({"model":"m","response":"Held","done":false})"
                "\n");
    reply.waitFor(gate);
    const Figures f = figures(seed);
    reply.chunk(QByteArray(R"({"model":"m","response":"","done":true,"total_duration":)")
        + QByteArray::number(*f.totalDuration) + R"(,"eval_count":)"
        + QByteArray::number(*f.evalCount) + R"(,"eval_duration":)"
        + QByteArray::number(*f.evalDuration) + "}\n");
    return reply.endChunks();
}

QList<QByteArray> statesOf(const QList<SweepRun>& runs)
{
    QList<QByteArray> states;
    for (const SweepRun& run : runs)
        states.append(run.stateName());
    return states;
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
    void restoreShowsAnExperimentItDidNotRun();
    void destroyMidRun();
    void unloadAfterLastRun();
    void stopDuringUnload();
    void pacedReceiver();
    void serverGone();
    void planRunsModelByModel();
    void serversRunAtOnce();
    void stopEndsEveryServer();
    void oneServerGoneTheOtherGoesOn();
    void refusedVariantFailsItsCells();
    void coldAndWarmRuns_data();
    void coldAndWarmRuns();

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
    // The server is asked which models it holds first.
    QCOMPARE(sweep.runs()[0].state, SweepRun::State::Waiting);

    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!sweep.isRunning());
    for (int i = 0; i < models.size(); ++i) {
        const SweepRun& run = sweep.runs()[i];
        QCOMPARE(run.cell, i);
        QVERIFY(run.is(RunEnd::Completed));
        QCOMPARE(run.answer, u"Answer of "_s + models[i]);
        QCOMPARE(run.stats, statsOf(figures(i)));
        QVERIFY(run.firstChunk && *run.firstChunk >= 0.015); // the reply's delay is the client's
        QVERIFY(run.total && *run.total >= *run.firstChunk);
    }
    QCOMPARE(asked(*m_server, AskedDetail::Model), models);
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
        QCOMPARE(run.cell, i / 3);
        QCOMPARE(run.index, i % 3);
        QVERIFY(run.is(RunEnd::Completed));
        QCOMPARE(run.stats, statsOf(figures(i < 3 ? 10 * i : 7)));
    }
    QCOMPARE(asked(*m_server, AskedDetail::Model),
        QStringList({ u"a"_s, u"a"_s, u"a"_s, u"b"_s, u"b"_s, u"b"_s }));

    // The table's row of a model is the median of its runs, with their range beside it.
    const QList<SweepRow> rows = SweepTable::rows(sweep.experiment());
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
    QCOMPARE(statesOf(sweep.runs()),
        QList<QByteArray>(
            { "completed", "completed", "stopped", "not_run", "not_run", "not_run" }));
    QCOMPARE(sweep.runs()[2].stateText(), u"已停止"_s);
    QCOMPARE(sweep.runs()[3].stateText(), u"未运行"_s);
    QCOMPARE(sweep.runs()[2].answer, u"partial"_s);
    QTRY_COMPARE(m_server->openConnections(), 0); // the answer's connection is dropped

    sweep.stop(); // nothing more
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(
        asked(*m_server, AskedDetail::Model), QStringList({ u"first"_s, u"first"_s, u"second"_s }));

    // The same sweep starts again afresh.
    sweep.start(planOf({ u"first"_s }));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(sweep.runs().size(), 1);
    QVERIFY(sweep.runs()[0].is(RunEnd::Completed));
}

// An experiment reopened from the library is shown as ended: a run that was streaming when it
// was written reads as not run. A running sweep keeps its own.
void TestModelSweep::restoreShowsAnExperimentItDidNotRun()
{
    Experiment saved = Experiment::of(planOf({ u"first"_s, u"second"_s }, 2));
    saved.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    saved.runs[0].state = SweepRun::State::Ended;
    saved.runs[0].answer = u"kept"_s;
    saved.runs[1].state = SweepRun::State::Ended;
    saved.runs[1].end = RunEnd::Failed;
    saved.runs[1].failure = Failure(Failure::Kind::HttpStatus, u"gone"_s);
    saved.runs[2].state = SweepRun::State::Generating;

    ModelSweep sweep;
    QSignalSpy changed(&sweep, &ModelSweep::runChanged);
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.restore(saved);
    QVERIFY(!sweep.isRunning());
    QCOMPARE(changed.count() + finished.count(), 0);
    Experiment shown = saved;
    shown.runs[2].state = SweepRun::State::NotRun;
    shown.runs[3].state = SweepRun::State::NotRun;
    QCOMPARE(sweep.experiment(), shown);

    FakeOllama::Reply held = FakeOllama::Reply::ndjsonHead();
    held.chunk(R"({"model":"third","response":"partial","done":false})"
               "\n")
        .hang();
    m_server->routeModel("third", held);
    sweep.start(planOf({ u"third"_s }));
    QTRY_COMPARE(sweep.runs()[0].state, SweepRun::State::Generating);
    sweep.restore(saved);
    QCOMPARE(sweep.plan().models.size(), 1);
    QCOMPARE(sweep.runs()[0].state, SweepRun::State::Generating);
    sweep.stop();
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
    QCOMPARE(asked(*m_server, AskedDetail::Model),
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
    QCOMPARE(asked(*m_server, AskedDetail::Model), QStringList({ u"a"_s, u"b"_s }));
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
    QTRY_COMPARE(asked(*m_server, AskedDetail::Model), QStringList({ u"a"_s, u"unload a"_s }));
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
    sweep.setPaced(true);
    int waiting = 0;
    connect(&sweep, &ModelSweep::answerWaiting, this, [&] { ++waiting; });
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

// Every cell its number of times, model by model, a model's cells variant by variant and then
// question by question, each cell's runs together: a model is loaded once, and a variant that
// reloads it does so once.
void TestModelSweep::planRunsModelByModel()
{
    SweepPlan plan = planOf({ u"a"_s, u"b"_s }, 2);
    plan.questions = { u"Q1"_s, u"Q2"_s };
    SweepVariant cold { u"cold"_s, {} };
    (void)cold.settings.setOption("temperature", 0.2);
    SweepVariant hot { u"hot"_s, {} };
    (void)hot.settings.setOption("temperature", 0.8);
    plan.variants = { cold, hot };
    // The experiment's own settings are under every variant's.
    plan.settings.system = u"Be brief."_s;
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QCOMPARE(sweep.runs().size(), 2 * 2 * 2 * 2);
    QTRY_COMPARE(finished.count(), 1);

    QStringList expected;
    for (const QString& model : { u"a"_s, u"b"_s }) {
        for (const QString& temperature : { u"0.2"_s, u"0.8"_s }) {
            for (const QString& question : { u"Q1"_s, u"Q2"_s }) {
                for (int run = 0; run < 2; ++run)
                    expected.append(model + u": "_s + question + u" temperature="_s + temperature
                        + u" system=Be brief."_s);
            }
        }
    }
    QCOMPARE(asked(*m_server, AskedDetail::Prompt), expected);
    for (const FakeOllama::Request& request : m_server->requests("/api/generate"))
        QCOMPARE(nlohmann::json::parse(request.body.toStdString()).value("system", ""),
            std::string("Be brief."));
    // The runs laid out in that order, each with its cell and index.
    for (int i = 0; i < sweep.runs().size(); ++i) {
        const SweepRun& run = sweep.runs()[i];
        QCOMPARE(run.cell, i / 2);
        QCOMPARE(run.index, i % 2);
        QVERIFY(run.is(RunEnd::Completed));
        const SweepCell cell = plan.cell(run.cell);
        QCOMPARE(plan.cellIndex(cell), run.cell);
        QCOMPARE(cell, (SweepCell { i / 2 % 2, i / 8, i / 4 % 2 }));
    }
    QCOMPARE(SweepTable::rows(sweep.experiment()).size(), 8);
}

// Two servers run at the same time, each one run at a time: each one's first reply is held
// until both servers have been asked, which they are only if neither waits for the other.
void TestModelSweep::serversRunAtOnce()
{
    FakeOllama other;
    other.serveDefaults();
    auto first = std::make_shared<FakeOllama::Reply::Gate>();
    auto second = std::make_shared<FakeOllama::Reply::Gate>();
    const auto open = qScopeGuard([&] { first->open = second->open = true; });
    m_server->routeOnce("POST", "/api/generate", held(first, 1));
    other.routeOnce("POST", "/api/generate", held(second, 2));

    SweepPlan plan = planOf({ u"a"_s, u"b"_s }, 2);
    plan.models.append(SweepModel { u"c"_s, std::nullopt, other.url() });
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QTRY_VERIFY(
        m_server->requestCount("/api/generate") >= 1 && other.requestCount("/api/generate") >= 1);
    // Each server has one run at a time: neither was asked again while its first run is held.
    QCOMPARE(m_server->requestCount("/api/generate"), 1);
    QCOMPARE(other.requestCount("/api/generate"), 1);
    QCOMPARE(sweep.runs()[0].state, SweepRun::State::Generating);
    QCOMPARE(sweep.runs()[4].state, SweepRun::State::Generating);
    first->open = second->open = true;

    QTRY_COMPARE(finished.count(), 1);
    for (const SweepRun& run : sweep.runs())
        QVERIFY(run.is(RunEnd::Completed));
    QCOMPARE(asked(*m_server, AskedDetail::Model), QStringList({ u"a"_s, u"a"_s, u"b"_s, u"b"_s }));
    QCOMPARE(asked(other, AskedDetail::Model), QStringList({ u"c"_s, u"c"_s }));
    QCOMPARE(sweep.runs()[4].stats->evalCount, figures(2).evalCount);
    QCOMPARE(sweep.experiment().modelOf(sweep.runs()[4]).server, other.url());
    QCOMPARE(sweep.experiment().modelOf(sweep.runs()[0]).server, m_server->url());
}

// A stop ends every server's running answer at once.
void TestModelSweep::stopEndsEveryServer()
{
    FakeOllama other;
    other.serveDefaults();
    FakeOllama::Reply hanging = FakeOllama::Reply::ndjsonHead();
    hanging.hang();
    m_server->route("POST", "/api/generate", hanging);
    other.route("POST", "/api/generate", hanging);
    SweepPlan plan = planOf({ u"a"_s }, 2);
    plan.models.append(SweepModel { u"b"_s, std::nullopt, other.url() });
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QTRY_VERIFY(
        m_server->requestCount("/api/generate") == 1 && other.requestCount("/api/generate") == 1);
    sweep.stop();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(
        statesOf(sweep.runs()), QList<QByteArray>({ "stopped", "not_run", "stopped", "not_run" }));
    QTRY_COMPARE(m_server->openConnections() + other.openConnections(), 0);
}

// A server that goes away fails its remaining runs with its one failure, without asking again;
// the other server's runs go on and complete.
void TestModelSweep::oneServerGoneTheOtherGoesOn()
{
    FakeOllama gone;
    gone.serveDefaults();
    // Accepted, and closed without a byte: as from a server that has stopped.
    gone.route("POST", "/api/generate", FakeOllama::Reply().close());
    SweepPlan plan = planOf({ u"a"_s, u"b"_s }, 2);
    plan.models.insert(1, SweepModel { u"x"_s, std::nullopt, gone.url() });
    plan.models.append(SweepModel { u"y"_s, std::nullopt, gone.url() });
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(gone.requestCount("/api/generate"), 1);
    const Failure failure = sweep.runs()[2].failure;
    QCOMPARE(failure.kind(), Failure::Kind::Connection);
    for (const SweepRun& run : sweep.runs()) {
        const bool away = sweep.experiment().modelOf(run).server == gone.url();
        QVERIFY(run.is(away ? RunEnd::Failed : RunEnd::Completed));
        if (away)
            QCOMPARE(run.failure, failure);
    }
    QCOMPARE(asked(*m_server, AskedDetail::Model), QStringList({ u"a"_s, u"a"_s, u"b"_s, u"b"_s }));
}

// A variant that the server refuses (a 400) fails its cells with the server's own text; the
// other variant's cells complete.
void TestModelSweep::refusedVariantFailsItsCells()
{
    m_server->routeWhen(
        "POST", "/api/generate",
        [](const FakeOllama::Request& request) { return request.body.contains("\"think\""); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-think-unsupported.json"_s), 400));
    SweepPlan plan = planOf({ u"llama3.2"_s }, 2);
    plan.questions.append(u"Second?"_s);
    SweepVariant thinking { u"thinking"_s, {} };
    thinking.settings.think = true;
    plan.variants = { SweepVariant { u"plain"_s, {} }, thinking };
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QTRY_COMPARE(finished.count(), 1);

    const QList<SweepRow> rows = SweepTable::rows(sweep.experiment());
    QCOMPARE(rows.size(), 4);
    for (const SweepRow& row : rows) {
        QCOMPARE(row.runs, 2);
        if (row.variant == 0) {
            QCOMPARE(row.completed, 2);
            continue;
        }
        QCOMPARE(row.failed, 2);
        QCOMPARE(row.failure->kind(), Failure::Kind::HttpStatus);
        QCOMPARE(row.failure->reason(), u"\"llama3.2\" does not support thinking"_s);
        QCOMPARE(SweepTable::cell(row, SweepTable::DoneReason),
            u"失败: \"llama3.2\" does not support thinking"_s);
    }
}

void TestModelSweep::coldAndWarmRuns_data()
{
    QTest::addColumn<bool>("unloadFirst");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QList<bool>>("cold");
    // The server holds "warm" (as warm:latest), not "cold": only cold's first run loads it.
    QTest::newRow("loaded before, or not")
        << false << QStringList { u"warm"_s, u"warm"_s, u"cold"_s, u"cold"_s }
        << QList<bool> { false, false, true, false };
    QTest::newRow("unloaded before the first run")
        << true
        << QStringList { u"unload warm"_s, u"warm"_s, u"warm"_s, u"unload cold"_s, u"cold"_s,
               u"cold"_s }
        << QList<bool> { true, false, true, false };
}

// A run is cold where its model was not loaded when it began: not among the models the server
// said it held, or unloaded before it. The cold load stands apart from the warm ones.
void TestModelSweep::coldAndWarmRuns()
{
    QFETCH(bool, unloadFirst);
    QFETCH(QStringList, asked);
    QFETCH(QList<bool>, cold);
    m_server->route("GET", "/api/ps",
        FakeOllama::Reply::json(R"({"models":[{"name":"warm:latest","model":"warm:latest"}]})"));
    SweepPlan plan = planOf({ u"warm"_s, u"cold"_s }, 2);
    plan.unloadFirst = unloadFirst;
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    sweep.start(plan);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(::asked(*m_server, AskedDetail::Model), asked);
    QCOMPARE(m_server->requestCount("/api/ps"), unloadFirst ? 0 : 1);
    QList<bool> wasCold;
    for (const SweepRun& run : sweep.runs())
        wasCold.append(run.cold);
    QCOMPARE(wasCold, cold);
    // A cold run's load is the cell's cold load, the others' its warm loads.
    const QList<SweepRow> rows = SweepTable::rows(sweep.experiment());
    QCOMPARE(rows[0].coldLoad.count, unloadFirst ? 1 : 0);
    QCOMPARE(rows[0].load.count, unloadFirst ? 1 : 2);
    QCOMPARE(rows[1].coldLoad.count, 1);
    QCOMPARE(rows[1].load.count, 1);
}

QTEST_GUILESS_MAIN(TestModelSweep)
#include "tst_modelsweep.moc"
