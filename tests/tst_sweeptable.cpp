/*
 * Checks how a sweep, meaning a plan of questions, models and variants plus its runs, becomes
 * rows, summaries, spreads and each exported text. Small builders make runs in a known state, and
 * sweep() joins them into one fixture that covers completed, cached, failed, stopped and unstarted
 * runs. Most tests pass that fixture through SweepTable::rows and compare the figures, or a
 * rendering of them, with literal expected text; CSV, JSON and the report are produced from the
 * experiment itself. Server figures go in as nanoseconds, while the two client timings go in as
 * seconds. Each test builds its own experiment, so none depends on the order in which they run.
 */
#include "generation/sweeptable.h"

#include <QTest>

#include <nlohmann/json.hpp>

// Lets a Column be carried in a QVariant, which is how Qt Test hands the "column" value from
// cells_data() to cells(). The macro belongs at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(SweepTable::Column)

using namespace Qt::StringLiterals;

namespace {

// The settings as a document of the core is handed their words: here, the request's members.
QString membersLine(const GenerationSettings& settings)
{
    // Default settings give an empty string, and the report then writes no settings line at all.
    // Otherwise dump() without an indent gives compact JSON on a single line, in the order in
    // which members() holds its keys.
    return settings.isDefault() ? QString() : QString::fromStdString(settings.members().dump());
}

// Builds a run that ended normally. The durations in `stats` are nanoseconds, but `firstChunk` and
// `total` are seconds: 0.6 comes out in the CSV as 600000000. `total` is the client's own timing
// (client_duration) and is separate from the server's total inside `stats`, which is the one the
// tables show.
SweepRun completed(int cell, int index, ServerStats stats, double firstChunk, double total,
    const QString& answer, bool cold = false)
{
    SweepRun run;
    run.cell = cell;
    run.index = index;
    run.cold = cold;
    run.state = SweepRun::State::Ended;
    run.end = RunEnd::Completed;
    run.stats = stats;
    run.firstChunk = firstChunk;
    run.total = total;
    run.answer = answer;
    return run;
}

// Builds a run that began but did not complete, whether it failed or was stopped. It leaves the
// statistics and timings unset, so such a run has no figures even when it carries part of an
// answer.
SweepRun ended(
    int cell, int index, RunEnd end, const Failure& failure = {}, const QString& answer = {})
{
    SweepRun run;
    run.cell = cell;
    run.index = index;
    run.state = SweepRun::State::Ended;
    run.end = end;
    run.failure = failure;
    run.answer = answer;
    return run;
}

// Builds a run that never began. It still carries its cell and index, because the exports write an
// entry for it: the CSV gives it a line whose state is not_run and whose cold field is empty, not
// false.
SweepRun notRun(int cell, int index)
{
    SweepRun run;
    run.cell = cell;
    run.index = index;
    run.state = SweepRun::State::NotRun;
    return run;
}

// A plan of one question "Q", one run each of `models`.
SweepPlan planOf(const QStringList& models)
{
    // Leaves out size and server, so both come out empty in the exports. The number of runs per
    // cell stays at the plan's default; a test that needs more sets it afterwards.
    SweepPlan plan;
    plan.questions = { u"Q"_s };
    for (const QString& model : models)
        plan.models.append({ model, std::nullopt });
    return plan;
}

// One question, three runs of each model: one that completed all three (figures that differ from
// run to run, a cold load first and warm ones after), one whose prompt was cached (no prompt
// figures, no load) and whose last run broke off, one that is missing on the server; a fourth
// model a stop ended.
Experiment sweep()
{
    // With one question and no variants, a cell's number is simply the index of its model: cell 0
    // is the first model and cell 3 the fourth. The expected texts in the tests below are worked
    // out from these literals, so a change to any number here has to be carried through to them by
    // hand.
    Experiment s;
    // The blank line inside the question matters: tables show the first line only, the tooltip
    // shows the whole text, and the report has to quote the empty line too.
    s.plan.questions = { u"Why is the sky blue?\n\nBriefly."_s };
    s.plan.runsPerCell = 3;
    const QString gpu = u"http://gpu:11434"_s;
    // Two models have no size, to show that an unknown size stays blank. All four share one
    // server, and there the report's headings give the model's name alone.
    s.plan.models = { { u"llama3.2:1b"_s, 1'300'000'000, gpu }, { u"gemma3:1b"_s, {}, gpu },
        { u"missing"_s, {}, gpu }, { u"qwen3:0.6b"_s, 522'000'000, gpu } };
    // The statistics are, in order: total, load, prompt tokens, prompt time, generated tokens,
    // generation time and done reason. For the first model the generation rates are 40 / 0.4 s =
    // 100, 60 / 0.5 s = 120 and 45 / 0.45 s = 100 tokens a second, so the median is 100 and the
    // maximum 120.
    s.runs = {
        completed(0, 0, { 1'000'000'000, 500'000'000, 31, 62'000'000, 40, 400'000'000, u"stop"_s },
            0.6, 1.1, u"# Title\nabc"_s, true),
        completed(0, 1, { 1'200'000'000, 10'000'000, 31, 31'000'000, 60, 500'000'000, u"stop"_s },
            0.2, 1.3, u"ab"_s),
        completed(0, 2, { 900'000'000, 30'000'000, 31, 62'000'000, 45, 450'000'000, u"length"_s },
            0.25, 1.0, u"日本語"_s),
        completed(1, 0,
            { 300'000'000, std::nullopt, std::nullopt, std::nullopt, 10, 100'000'000, u"stop"_s },
            0.1, 0.35, u"x"_s),
        completed(1, 1,
            { 500'000'000, std::nullopt, std::nullopt, std::nullopt, 20, 100'000'000, u"stop"_s },
            0.3, 0.55, u"xy"_s),
        ended(1, 2, RunEnd::Failed,
            Failure(
                Failure::Kind::Interrupted, u"an error was encountered while running the model"_s),
            u"part"_s),
    };
    const Failure missing(
        Failure::Kind::HttpStatus, u"model 'missing' not found"_s, u"model 'missing' not found"_s);
    // Every run of this model fails in the same way, so its row has a failure and no figures, and
    // the reason appears once in the row although the count is 3.
    for (int index = 0; index < 3; ++index)
        s.runs.append(ended(2, index, RunEnd::Failed, missing));
    // The stopped run keeps the text it had received. The two runs after it never started, yet
    // they are listed so that the cell still has its three runs.
    s.runs.append(ended(3, 0, RunEnd::Stopped, {}, u"so far"_s));
    s.runs.append(notRun(3, 1));
    s.runs.append(notRun(3, 2));
    return s;
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared. A slot
// ending in _data fills the table for the slot of the same name, which is then called once for
// each row, so the two names must stay in step.
class TestSweepTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void medians();
    void experimentCells();
    void cells_data();
    void cells();
    void markdown();
    void aligned();
    void csv();
    void csvFormulas_data();
    void csvFormulas();
    void json();
    void report();
};

void TestSweepTable::medians()
{
    // Rows come back in the plan's order, so rows[0] to rows[3] are the four models as sweep()
    // lists them.
    const Experiment s = sweep();
    const QList<SweepRow> rows = SweepTable::rows(s);
    QCOMPARE(rows.size(), 4);
    const SweepRow& llama = rows[0];
    QCOMPARE(llama.completed, 3);
    QCOMPARE(llama.runs, 3);
    // The first run's load on its own, the later runs' median apart from it.
    QCOMPARE(llama.coldLoad.count, 1);
    // The cold run's 0.5 s must not enter the warm figures: the other two loads, 0.01 s and 0.03
    // s, give the median 0.02. Mixed together, the three would have a median of 0.03.
    QCOMPARE(llama.coldLoad.median, 0.5);
    QCOMPARE(llama.load.count, 2);
    QCOMPARE(llama.load.median, 0.02);
    QCOMPARE(llama.load.min, 0.01);
    QCOMPARE(llama.load.max, 0.03);
    QCOMPARE(llama.evalRate.median, 100.0); // odd count: the middle one
    QCOMPARE(llama.evalRate.max, 120.0);
    QCOMPARE(llama.characters.median, 3.0); // "日本語": characters, not bytes
    const SweepRow& gemma = rows[1];
    QCOMPARE(gemma.completed, 2);
    QCOMPARE(gemma.evalTokens.median, 15.0); // even count: the mean of the middle two
    // The two completed runs reach 10 / 0.1 s = 100 and 20 / 0.1 s = 200 tokens a second, hence
    // 150. The run that broke off adds nothing to any figure, though it left the text "part".
    QCOMPARE(gemma.evalRate.median, 150.0);
    QCOMPARE(gemma.promptTokens.count, 0);
    // A figure the server did not send has a count of 0 and an empty median, so the renderers can
    // leave the field blank rather than print a zero.
    QVERIFY(!gemma.promptTokens.median);
    QVERIFY(!gemma.load.median);
    QVERIFY(!gemma.coldLoad.median);
    // Has to come before the lines that dereference failure: QVERIFY leaves the test when it
    // fails, so an empty failure is never read.
    QVERIFY(gemma.failure && rows[2].failure);
    QCOMPARE(gemma.failure->reason(), u"an error was encountered while running the model"_s);
    QCOMPARE(rows[2].completed, 0);
    QCOMPARE(rows[2].failure->reason(), u"model 'missing' not found"_s);
    // Stopped and unstarted runs have counts of their own and are not failures; this model's row
    // shows 0 completed and 0 failed.
    QCOMPARE(rows[3].stopped, 1);
    QCOMPARE(rows[3].notRun, 2);
}

// Two questions of two models on two servers with two variants, three runs a cell, the first of
// each left out: a row per cell in the plan's order, its figures over the runs that count but for
// the cold load, which only a first run has; per model and variant the medians of its cells, and
// the spread of its runs.
void TestSweepTable::experimentCells()
{
    Experiment s;
    s.plan.questions = { u"Q1"_s, u"Q2"_s };
    s.plan.models = { { u"a"_s, {}, u"http://s1"_s }, { u"b"_s, {}, u"http://s2"_s } };
    s.plan.variants = { { u"v1"_s, {} }, { u"v2"_s, {} } };
    s.plan.runsPerCell = 3;
    // Leaves the first run of each cell out of the figures, but not out of the count of completed
    // runs or out of the exports.
    s.plan.discardFirst = true;
    // Two models, two variants and two questions make 8 cells. The question changes fastest, then
    // the variant, then the model: cell = 4 × model + 2 × variant + question. Cell 5 is therefore
    // model b with v1 and the second question, as the checks on the JSON below expect.
    for (int cell = 0; cell < s.plan.cellCount(); ++cell) {
        for (int index = 0; index < 3; ++index) {
            // Tokens a second: 10 (cell + 1) + index, the first run far off; a cold load of 2 s
            // for each model's first run, warm ones of index / 100 s.
            const bool cold = index == 0 && s.plan.cell(cell).question == 0
                && s.plan.cell(cell).variant == 0;
            // The generation time is 1 s, so the token count is also the rate. In cell 5 the runs
            // give 1000, 61 and 62: without the first, the median is 61.5 over 2 runs, while
            // counting it would give 62 over 3.
            const qint64 tokens = index == 0 ? 1000 : 10 * (cell + 1) + index;
            // Only cells 0 and 4 have a cold first run. In the other cells the first run loads in
            // 0 s and is not cold, so it is kept out of the warm median only because first runs
            // are discarded.
            const qint64 load = cold ? 2'000'000'000 : index * 10'000'000;
            s.runs.append(completed(cell, index,
                { 2'000'000'000, load, 10, 100'000'000, tokens, 1'000'000'000, u"stop"_s }, 0.1,
                2.0, u"x"_s, cold));
        }
    }
    const QList<SweepRow> rows = SweepTable::rows(s);
    QCOMPARE(rows.size(), 8);
    for (int cell = 0; cell < 8; ++cell) {
        const SweepRow& row = rows[cell];
        const SweepCell planned = s.plan.cell(cell);
        QCOMPARE(row.cell, cell);
        // The row must carry the same question, model and variant indexes that the plan gives for
        // its cell number, since its names and texts are looked up by them.
        QCOMPARE((SweepCell { row.question, row.model, row.variant }), planned);
        QCOMPARE(row.server, s.plan.models[planned.model].server);
        QCOMPARE(row.variantName, s.plan.variants[planned.variant].name);
        QCOMPARE(row.questionText, s.plan.questions[planned.question]);
        QCOMPARE(row.completed, 3); // the first run too: it ran
        QCOMPARE(row.evalRate.count, 2);
        QCOMPARE(row.evalRate.median, 10.0 * (cell + 1) + 1.5);
        QCOMPARE(row.evalRate.min, 10.0 * (cell + 1) + 1);
        QCOMPARE(row.evalRate.max, 10.0 * (cell + 1) + 2);
        QCOMPARE(row.load.count, 2);
        // A cold load is kept even though its run is discarded, because the first run is the only
        // one that can have it. Cells whose first run was warm have none.
        QCOMPARE(row.coldLoad.count, planned.question == 0 && planned.variant == 0 ? 1 : 0);
    }
    QCOMPARE(rows[0].coldLoad.median, 2.0); // left out of the rest, kept apart
    QCOMPARE(rows[0].load.median, 0.015);
    QCOMPARE(SweepTable::cell(rows[5], SweepTable::Question), u"2. Q2"_s);

    // Per model and variant: the median of its questions' medians, their range.
    const QList<SweepRow> summary = SweepTable::summary(s);
    // One row for each pair of model and variant, 2 × 2 = 4, in the plan's order. A summary row
    // belongs to no single cell or question, which is marked by -1 in both fields.
    QCOMPARE(summary.size(), 4);
    QCOMPARE(summary[0].cell, -1);
    QCOMPARE(summary[0].question, -1);
    QCOMPARE(SweepTable::cell(summary[0], SweepTable::Question), u"全部问题"_s);
    QCOMPARE(summary[0].completed, 6);
    // Cells 0 and 1 have the medians 11.5 and 21.5, and the median of those two is 16.5. The
    // tooltip's range runs between these cell medians, not between single runs, and so is narrower
    // than the spread checked further down.
    QCOMPARE(summary[0].evalRate.median, 16.5);
    QCOMPARE(SweepTable::toolTip(summary[0], SweepTable::EvalRate), u"11.5–21.5 token/s"_s);
    QCOMPARE(summary[3].name, u"b"_s);
    QCOMPARE(summary[3].variantName, u"v2"_s);
    // Cells 6 and 7 have the medians 71.5 and 81.5, which average to 76.5.
    QCOMPARE(summary[3].evalRate.median, 76.5);
    QCOMPARE(summary[0].coldLoad.median, 2.0);
    // Model a with v2 came after the model was already loaded, so neither of its cells has a cold
    // load to summarise.
    QVERIFY(!summary[1].coldLoad.median);

    // Per model and variant over its runs that count: the box plot's five values.
    const QList<SweepRow> spreads = SweepTable::spreads(s);
    QCOMPARE(spreads.size(), 4);
    const SweepFigure& box = spreads[0].evalRate;
    // Here the runs of the two cells are pooled: 11, 12, 21 and 22, with the discarded first runs
    // left out. Quartiles interpolate between neighbours: the lower one lies at position 0.25 × 3
    // = 0.75, giving 11 + 0.75 × 1 = 11.75, and the upper one at 2.25, giving 21 + 0.25 × 1 =
    // 21.25.
    QCOMPARE(box.count, 4);
    QCOMPARE(box.min, 11.0);
    QCOMPARE(box.lowerQuartile, 11.75);
    QCOMPARE(box.median, 16.5);
    QCOMPARE(box.upperQuartile, 21.25);
    QCOMPARE(box.max, 22.0);

    // One CSV line per run, with its server, variant and whether it was cold.
    const QList<QByteArray> lines = SweepTable::csv(s).split('\n');
    // A header, 8 × 3 = 24 runs, and the empty piece that split() yields after the last newline.
    // Discarded runs are written as well.
    QCOMPARE(lines.size(), 1 + 24 + 1);
    QVERIFY2(lines[1].startsWith("1,a,http://s1,v1,1,true,completed,,2000000000,2000000000,"),
        lines[1].constData());
    QVERIFY2(lines[14].startsWith("1,b,http://s2,v1,2,false,completed,"), lines[14].constData());
    const auto document = nlohmann::json::parse(SweepTable::json(s).toStdString());
    QVERIFY(document["questions"].size() == 2);
    QVERIFY(document["variants"][1]["name"] == "v2");
    QVERIFY(document["discard_first"] == true);
    QVERIFY(document["cells"][5]["variant"] == "v1");
    QVERIFY(document["cells"][5]["server"] == "http://s2");
    QVERIFY(document["cells"][5]["question"] == 2);
    QVERIFY(document["cells"][5]["median"]["eval_rate"] == 61.5);
    QVERIFY(document["cells"][5]["results"].size() == 3);
    // The report names each cell by what tells it apart.
    const QString report = SweepTable::report(s, membersLine);
    // With several servers, variants and questions, the heading needs all three besides the model.
    // A plan that has just one of each gets the bare model name, as report() checks.
    QVERIFY2(report.contains(u"\n## b @ http://s2 · v1 · 问题 2\n"_s), qPrintable(report));
    QVERIFY2(report.contains(u"问题 2:\n\n> Q2\n"_s), qPrintable(report));
    QVERIFY2(report.contains(u"- 参数组 v1\n- 参数组 v2\n"_s), qPrintable(report));
}

void TestSweepTable::cells_data()
{
    // The names given here are the ones QFETCH looks up in cells(). Row numbers refer to the four
    // models of sweep().
    QTest::addColumn<int>("row");
    QTest::addColumn<SweepTable::Column>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("toolTip");
    using namespace SweepTable;
    QTest::newRow("server") << 0 << Server << u"http://gpu:11434"_s << QString();
    QTest::newRow("no variant") << 0 << Variant << QString() << QString();
    QTest::newRow("question: its number and first line")
        << 0 << SweepTable::Question << u"1. Why is the sky blue?"_s << u"Why is the sky blue?\n\nBriefly."_s;
    QTest::newRow("completed") << 1 << Completed << u"2"_s << QString();
    QTest::newRow("failed") << 1 << Failed << u"1"_s << QString();
    // Sizes use decimal units: 1'300'000'000 bytes are 1.3 GB.
    QTest::newRow("size") << 0 << Size << u"1.3 GB"_s << QString();
    QTest::newRow("size unknown") << 1 << Size << QString() << QString();
    // A single value has no range, so the tooltip is empty. Two or more values get one even when
    // they are equal, as the prompt tokens below show with 31–31.
    QTest::newRow("first load: one run, no range") << 0 << ColdLoad << u"0.50 s"_s << QString();
    QTest::newRow("load after the first") << 0 << Load << u"0.02 s"_s << u"0.01–0.03 s"_s;
    QTest::newRow("prompt tokens, the same each run") << 0 << PromptTokens << u"31"_s << u"31–31"_s;
    // The rates are 31 / 0.062 s = 500 and 31 / 0.031 s = 1000 tokens a second. The unit is
    // written once, after the upper end of the range.
    QTest::newRow("prompt rate") << 0 << PromptRate << u"500.0 token/s"_s
                                 << u"500.0–1000.0 token/s"_s;
    QTest::newRow("first chunk") << 0 << FirstChunk << u"0.25 s"_s << u"0.20–0.60 s"_s;
    QTest::newRow("eval tokens") << 0 << EvalTokens << u"45"_s << u"40–60"_s;
    QTest::newRow("eval rate") << 0 << EvalRate << u"100.0 token/s"_s << u"100.0–120.0 token/s"_s;
    // These are the server's totals of 1.0, 1.2 and 0.9 s. The client's timings of 1.1, 1.3 and
    // 1.0 s would give a different median, 1.10 s.
    QTest::newRow("total") << 0 << Total << u"1.00 s"_s << u"0.90–1.20 s"_s;
    QTest::newRow("characters") << 0 << Characters << u"3"_s << u"2–11"_s;
    // The runs ended with stop, stop and length: each distinct reason is named once, in the order
    // first seen.
    QTest::newRow("done reasons") << 0 << DoneReason << u"stop/length"_s << QString();
    QTest::newRow("cached prompt: empty, not 0") << 1 << PromptTokens << QString() << QString();
    QTest::newRow("no load sent") << 1 << Load << QString() << QString();
    QTest::newRow("no first load sent") << 1 << ColdLoad << QString() << QString();
    QTest::newRow("even count") << 1 << EvalTokens << u"15"_s << u"10–20"_s;
    QTest::newRow("half a count") << 1 << Characters << u"1.5"_s << u"1–2"_s;
    // As long as a run completed, the cell shows the done reasons and the failure moves to the
    // tooltip. With no completed run, as for the missing model, the failure fills the cell itself.
    QTest::newRow("a run broke off") << 1 << DoneReason << u"stop"_s
                                     << u"失败: an error was encountered while running the model"_s;
    QTest::newRow("failed model: no figures") << 2 << EvalRate << QString() << QString();
    QTest::newRow("failed model: why") << 2 << DoneReason << u"失败: model 'missing' not found"_s
                                       << u"失败: model 'missing' not found"_s;
    // One run was stopped and two never started; the stop decides the text. The text for not run
    // appears when no run was started at all, as markdown() checks.
    QTest::newRow("stopped") << 3 << DoneReason << u"已停止"_s << QString();
    QTest::newRow("stopped: no figures") << 3 << Characters << QString() << QString();
}

void TestSweepTable::cells()
{
    QFETCH(int, row);
    QFETCH(SweepTable::Column, column);
    const Experiment s = sweep();
    // Copies the row, because the list returned by rows() is a temporary and a plain reference
    // into it would dangle after this statement.
    const SweepRow r = SweepTable::rows(s)[row];
    QFETCH(QString, cell);
    QFETCH(QString, toolTip);
    QCOMPARE(SweepTable::cell(r, column), cell);
    QCOMPARE(SweepTable::toolTip(r, column), toolTip);
}

void TestSweepTable::markdown()
{
    const Experiment s = sweep();
    // Text columns are left-aligned and figures right-aligned by the `---:` marks. Missing figures
    // leave an empty cell, so every row keeps its 17 columns.
    QCOMPARE(SweepTable::markdown(SweepTable::rows(s)),
        u"| 模型 | 服务器 | 参数组 | 问题 | 大小 | 完成 | 失败 | 冷加载 | 加载时间 | 提示词元 | 提示速率 | 首字时间 | 生成词元 | 生成速率 | 总时间 | 回答字数 | 结束原因 |\n"
        "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n"
        "| llama3.2:1b | http://gpu:11434 |  | 1. Why is the sky blue? | 1.3 GB | 3 | 0 | 0.50 s | 0.02 s | 31 | 500.0 token/s | 0.25 s | 45 | 100.0 token/s | 1.00 s | 3 | stop/length |\n"
        "| gemma3:1b | http://gpu:11434 |  | 1. Why is the sky blue? |  | 2 | 1 |  |  |  |  | 0.20 s | 15 | 150.0 token/s | 0.40 s | 1.5 | stop |\n"
        "| missing | http://gpu:11434 |  | 1. Why is the sky blue? |  | 0 | 3 |  |  |  |  |  |  |  |  |  | 失败: model 'missing' not found |\n"
        "| qwen3:0.6b | http://gpu:11434 |  | 1. Why is the sky blue? | 522 MB | 0 | 0 |  |  |  |  |  |  |  |  |  | 已停止 |\n"_s);

    // A cell's own bar does not end the cell.
    QVERIFY(SweepTable::markdown(SweepTable::rows({ planOf({ u"a|b"_s }), { notRun(0, 0) } }))
                .endsWith(u"| 0 | 0 |  |  |  |  |  |  |  |  |  | 未运行 |\n"_s));
    // The bar in the name is written as \| so that Markdown does not take it for a column border.
    QVERIFY(SweepTable::markdown(SweepTable::rows({ planOf({ u"a|b"_s }), { notRun(0, 0) } }))
                .contains(u"\n| a\\|b |  |  | 1. Q |"_s));
}

void TestSweepTable::aligned()
{
    const Experiment s = sweep();
    // Four spaces after the widest cell of a column; "-" for an empty one.
    QCOMPARE(SweepTable::aligned(SweepTable::rows(s)),
        u"MODEL          SERVER              VARIANT    QUESTION    SIZE      COMPLETED    FAILED    COLD LOAD    LOAD      PROMPT TOKENS    PROMPT RATE      FIRST CHUNK    EVAL TOKENS    EVAL RATE        TOTAL     CHARACTERS    DONE REASON\n"
        "llama3.2:1b    http://gpu:11434    -          1           1.3 GB    3            0         0.50 s       0.02 s    31               500.0 token/s    0.25 s         45             100.0 token/s    1.00 s    3             stop/length\n"
        "gemma3:1b      http://gpu:11434    -          1           -         2            1         -            -         -                -                0.20 s         15             150.0 token/s    0.40 s    1.5           stop\n"
        "missing        http://gpu:11434    -          1           -         0            3         -            -         -                -                -              -              -                -         -             failed: model 'missing' not found\n"
        "qwen3:0.6b     http://gpu:11434    -          1           522 MB    0            0         -            -         -                -                -              -              -                -         -             stopped\n"_s);

    // A wide character takes two columns of the terminal.
    const QStringList lines = SweepTable::aligned(SweepTable::rows(
        { planOf({ u"模型"_s, u"abcd"_s }), { notRun(0, 0), notRun(1, 0) } }))
                                  .split(u'\n');
    // Both cells of SIZE begin in the terminal's column 9: "模型" is two characters wide, and
    // "MODEL" the widest of the first column.
    QCOMPARE(lines[1].indexOf(u'-'), 7);
    // indexOf counts characters, not terminal columns. "abcd" takes 4 of both and is followed by 5
    // spaces, so the dash is at index 9. The two wide characters above also fill 4 columns, but as
    // 2 characters, so the same 5 spaces put the dash at index 7.
    QCOMPARE(lines[2].indexOf(u'-'), 9);
}

void TestSweepTable::csv()
{
    const Experiment s = sweep();
    // One line per run with raw nanoseconds; only the rates are computed, with two decimals.
    // Failed and stopped runs leave all figures blank, even the character count of a partial
    // answer, while the model's size is repeated on each of its lines.
    QCOMPARE(QString::fromUtf8(SweepTable::csv(s)),
        u"question,model,server,variant,run,cold,state,size,total_duration,load_duration,prompt_eval_count,prompt_eval_duration,prompt_eval_rate,eval_count,eval_duration,eval_rate,first_chunk_duration,client_duration,characters,done_reason,error\n"
        "1,llama3.2:1b,http://gpu:11434,,1,true,completed,1300000000,1000000000,500000000,31,62000000,500.00,40,400000000,100.00,600000000,1100000000,11,stop,\n"
        "1,llama3.2:1b,http://gpu:11434,,2,false,completed,1300000000,1200000000,10000000,31,31000000,1000.00,60,500000000,120.00,200000000,1300000000,2,stop,\n"
        "1,llama3.2:1b,http://gpu:11434,,3,false,completed,1300000000,900000000,30000000,31,62000000,500.00,45,450000000,100.00,250000000,1000000000,3,length,\n"
        "1,gemma3:1b,http://gpu:11434,,1,false,completed,,300000000,,,,,10,100000000,100.00,100000000,350000000,1,stop,\n"
        "1,gemma3:1b,http://gpu:11434,,2,false,completed,,500000000,,,,,20,100000000,200.00,300000000,550000000,2,stop,\n"
        "1,gemma3:1b,http://gpu:11434,,3,false,failed,,,,,,,,,,,,,,an error was encountered while running the model\n"
        "1,missing,http://gpu:11434,,1,false,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "1,missing,http://gpu:11434,,2,false,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "1,missing,http://gpu:11434,,3,false,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "1,qwen3:0.6b,http://gpu:11434,,1,false,stopped,522000000,,,,,,,,,,,,,\n"
        "1,qwen3:0.6b,http://gpu:11434,,2,,not_run,522000000,,,,,,,,,,,,,\n"
        "1,qwen3:0.6b,http://gpu:11434,,3,,not_run,522000000,,,,,,,,,,,,,\n"_s);

    // A field with a comma or a quote is quoted.
    QVERIFY(SweepTable::csv({ planOf({ u"a,b"_s }),
                                { ended(0, 0, RunEnd::Failed,
                                    Failure(Failure::Kind::HttpStatus, u"say \"no\""_s)) } })
                .endsWith("\n1,\"a,b\",,,1,false,failed,,,,,,,,,,,,,,\"say \"\"no\"\"\"\n"));
}

// A server's text that a spreadsheet would read as a formula (its first character =, +, -, @, a
// tab or a carriage return) is written after an apostrophe, which makes it text; the figures,
// which are Morvane's own, stay numbers.
void TestSweepTable::csvFormulas_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("doneReason"); // of a completed run; null: a failed run
    QTest::addColumn<QString>("error"); // of the failed run
    QTest::addColumn<QByteArray>("modelCell");
    QTest::addColumn<QByteArray>("textCell"); // the done_reason's, or the error's

    // Two rules meet here: the apostrophe goes in front of the text first, then the whole field is
    // quoted and its inner quotes are doubled. The apostrophe therefore ends up inside the quotes.
    QTest::newRow("a model named =HYPERLINK")
        << uR"(=HYPERLINK("http://evil.example/","x"):latest)"_s << u"stop"_s << QString()
        << R"("'=HYPERLINK(""http://evil.example/"",""x""):latest")"_ba
        << "stop"_ba;
    QTest::newRow("a done_reason of +cmd")
        << u"m"_s << uR"(+cmd|' /C calc'!A0)"_s << QString() << "m"_ba
        << R"('+cmd|' /C calc'!A0)"_ba;
    QTest::newRow("an error of =1+2") << u"m"_s << QString() << u"=1+2"_s << "m"_ba
                                      << "'=1+2"_ba;
    // Text that looks like a number gets the apostrophe too, as only the first character decides.
    QTest::newRow("an error of -1") << u"m"_s << QString() << u"-1"_s << "m"_ba
                                    << "'-1"_ba;
    QTest::newRow("a model named @SUM") << u"@SUM(A1)"_s << u"stop"_s << QString() << "'@SUM(A1)"_ba
                                        << "stop"_ba;
    QTest::newRow("a done_reason after a tab") << u"m"_s << u"\tstop"_s << QString() << "m"_ba
                                               << "'\tstop"_ba;
    // A carriage return also forces quoting, because it could be read as the end of a line. The
    // tab in the row above needs only the apostrophe.
    QTest::newRow("a done_reason after a carriage return")
        << u"m"_s << u"\rstop"_s << QString() << "m"_ba
        << "\"'\rstop\""_ba;
    QTest::newRow("= and + inside a text: as it is")
        << u"a=b"_s << u"x+y"_s << QString() << "a=b"_ba
        << "x+y"_ba;
}

void TestSweepTable::csvFormulas()
{
    QFETCH(QString, model);
    QFETCH(QString, doneReason);
    QFETCH(QString, error);
    QFETCH(QByteArray, modelCell);
    QFETCH(QByteArray, textCell);
    const SweepPlan plan = planOf({ model });
    // Tests for null, not for empty: a row made with QString() asks for a failed run, so a
    // completed run with an empty reason would still be told apart.
    const bool failed = doneReason.isNull();
    const SweepRun run = failed
        ? ended(0, 0, RunEnd::Failed, Failure(Failure::Kind::Interrupted, error))
        : completed(0, 0,
            { 1'000'000'000, 500'000'000, 31, 62'000'000, 40, 400'000'000, doneReason }, 0.5, 1.0,
            u"answer"_s);
    // Morvane's own figures stay as they are.
    const QByteArray figures = ",,,1,false,completed,,1000000000,500000000,31,62000000,500.00,"
                               "40,400000000,100.00,500000000,1000000000,6,";
    // After the state, a failed run has 13 empty fields, from size to done_reason, before its
    // error. A completed run ends with the reason and an empty error field, hence the extra comma
    // in the expected line.
    const QByteArray before = failed ? QByteArray(",,,1,false,failed,,,,,,,,,,,,,,") : figures;
    const QByteArray expected = "1," + modelCell + before + textCell + (failed ? "\n" : ",\n");
    const QByteArray csv = SweepTable::csv({ plan, { run } });
    // Drops the header, so the comparison covers exactly the one line of the run.
    QCOMPARE(csv.mid(csv.indexOf('\n') + 1), expected);
}

void TestSweepTable::json()
{
    const Experiment s = sweep();
    // The parsed document is const, so operator[] cannot add a missing key and must not be used on
    // one. Absent members are therefore tested with contains().
    const auto document = nlohmann::json::parse(SweepTable::json(s).toStdString());
    QVERIFY(document["questions"] == nlohmann::json::array({ "Why is the sky blue?\n\nBriefly." }));
    QVERIFY(document["runs_per_cell"] == 3);
    QVERIFY(document["unload_first"] == false);
    QVERIFY(!document.contains("variants"));
    const auto& cells = document["cells"];
    QCOMPARE(cells.size(), std::size_t(4));
    QVERIFY(cells[0]["question"] == 1);
    QVERIFY(cells[0]["model"] == "llama3.2:1b");
    QVERIFY(cells[0]["server"] == "http://gpu:11434");
    QVERIFY(!cells[0].contains("variant"));
    QVERIFY(cells[0]["size"] == 1300000000);
    QVERIFY(cells[0]["completed"] == 3);
    QVERIFY(cells[0]["failed"] == 0);
    // Durations are nanoseconds here, although the rows hold seconds: the median of 0.5 s becomes
    // 500000000.
    QVERIFY(cells[0]["median"]["cold_load_duration"] == 500000000);
    QVERIFY(cells[0]["median"]["load_duration"] == 20000000); // the warm runs'
    QVERIFY(cells[0]["min"]["load_duration"] == 10000000);
    QVERIFY(cells[0]["max"]["load_duration"] == 30000000);
    QVERIFY(cells[0]["median"]["eval_rate"] == 100);
    QVERIFY(cells[0]["max"]["eval_rate"] == 120);
    QVERIFY(cells[0]["results"][0]["cold"] == true);
    QVERIFY(cells[0]["results"][1]["cold"] == false);
    QVERIFY(cells[0]["results"][2]["done_reason"] == "length");
    QVERIFY(cells[0]["results"][2]["response"] == "日本語");
    QVERIFY(cells[0]["results"][0]["first_chunk_duration"] == 600000000);
    QVERIFY(cells[0]["results"][0]["prompt_eval_duration"] == 62000000);
    // A figure not sent is left out, never 0.
    QVERIFY(!cells[1]["median"].contains("load_duration"));
    QVERIFY(!cells[1]["median"].contains("cold_load_duration"));
    QVERIFY(!cells[1]["results"][0].contains("prompt_eval_count"));
    QVERIFY(cells[1]["median"]["characters"] == 1.5);
    QVERIFY(cells[1]["results"][2]["state"] == "failed");
    QVERIFY(cells[1]["results"][2]["error"] == "an error was encountered while running the model");
    QVERIFY(cells[2]["error"] == "model 'missing' not found");
    // A cell without any completed run still has its "median" object, only empty, so a reader can
    // look inside it without first checking that it exists.
    QVERIFY(cells[2]["median"] == nlohmann::json::object());
    QVERIFY(cells[3]["results"][1]["state"] == "not_run");
    // Whether a run was cold is not known before it runs, so the member is left out rather than
    // set to false.
    QVERIFY(!cells[3]["results"][1].contains("cold"));
}

void TestSweepTable::report()
{
    const Experiment s = sweep();
    // With several runs a cell, each run has a third-level heading and the answer's own headings
    // drop three levels, so "# Title" becomes "#### Title" and cannot break the outline. Figures
    // that are missing vanish from the line under the model, label included. A failed or stopped
    // run states that first and then gives any partial answer. The closing table is the same as in
    // markdown().
    QCOMPARE(SweepTable::report(s, membersLine),
        u"# 模型比较\n"
        "\n"
        "> Why is the sky blue?\n"
        ">\n"
        "> Briefly.\n"
        "\n"
        "## llama3.2:1b\n"
        "\n"
        "大小: 1.3 GB · 完成: 3 · 失败: 0 · 冷加载: 0.50 s · 加载时间: 0.02 s · 提示词元: 31 · 提示速率: 500.0 token/s · 首字时间: 0.25 s · 生成词元: 45 · 生成速率: 100.0 token/s · 总时间: 1.00 s · 回答字数: 3 · 结束原因: stop/length\n"
        "\n"
        "### 第 1 次\n"
        "\n"
        "#### Title\n"
        "abc\n"
        "\n"
        "### 第 2 次\n"
        "\n"
        "ab\n"
        "\n"
        "### 第 3 次\n"
        "\n"
        "日本語\n"
        "\n"
        "## gemma3:1b\n"
        "\n"
        "完成: 2 · 失败: 1 · 首字时间: 0.20 s · 生成词元: 15 · 生成速率: 150.0 token/s · 总时间: 0.40 s · 回答字数: 1.5 · 结束原因: stop\n"
        "\n"
        "### 第 1 次\n"
        "\n"
        "x\n"
        "\n"
        "### 第 2 次\n"
        "\n"
        "xy\n"
        "\n"
        "### 第 3 次\n"
        "\n"
        "失败: an error was encountered while running the model\n"
        "\n"
        "part\n"
        "\n"
        "## missing\n"
        "\n"
        "完成: 0 · 失败: 3 · 结束原因: 失败: model 'missing' not found\n"
        "\n"
        "### 第 1 次\n"
        "\n"
        "失败: model 'missing' not found\n"
        "\n"
        "### 第 2 次\n"
        "\n"
        "失败: model 'missing' not found\n"
        "\n"
        "### 第 3 次\n"
        "\n"
        "失败: model 'missing' not found\n"
        "\n"
        "## qwen3:0.6b\n"
        "\n"
        "大小: 522 MB · 完成: 0 · 失败: 0 · 结束原因: 已停止\n"
        "\n"
        "### 第 1 次\n"
        "\n"
        "已停止\n"
        "\n"
        "so far\n"
        "\n"
        "### 第 2 次\n"
        "\n"
        "未运行\n"
        "\n"
        "### 第 3 次\n"
        "\n"
        "未运行\n"
        "\n"
        "## 表格\n"
        "\n"
        "| 模型 | 服务器 | 参数组 | 问题 | 大小 | 完成 | 失败 | 冷加载 | 加载时间 | 提示词元 | 提示速率 | 首字时间 | 生成词元 | 生成速率 | 总时间 | 回答字数 | 结束原因 |\n"
        "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n"
        "| llama3.2:1b | http://gpu:11434 |  | 1. Why is the sky blue? | 1.3 GB | 3 | 0 | 0.50 s | 0.02 s | 31 | 500.0 token/s | 0.25 s | 45 | 100.0 token/s | 1.00 s | 3 | stop/length |\n"
        "| gemma3:1b | http://gpu:11434 |  | 1. Why is the sky blue? |  | 2 | 1 |  |  |  |  | 0.20 s | 15 | 150.0 token/s | 0.40 s | 1.5 | stop |\n"
        "| missing | http://gpu:11434 |  | 1. Why is the sky blue? |  | 0 | 3 |  |  |  |  |  |  |  |  |  | 失败: model 'missing' not found |\n"
        "| qwen3:0.6b | http://gpu:11434 |  | 1. Why is the sky blue? | 522 MB | 0 | 0 |  |  |  |  |  |  |  |  |  | 已停止 |\n"_s);

    // One run a model: its answer right under the model's heading, its headings two levels
    // lower; the model's name on one line.
    SweepPlan one = planOf({ u"line\nbreak"_s });
    // The settings are still the defaults here, so the text goes straight from the question to the
    // model. They are changed further down, after this report has been made.
    const QString text = SweepTable::report({ one,
                                                { completed(0, 0,
                                                    { 1'000'000'000, {}, {}, {}, 2, 100'000'000,
                                                        u"stop"_s },
                                                    0.5, 1.0, u"# Heading\n\nText"_s) } },
        membersLine);
    // The line break in the name is written as a visible \n, since a real one would cut the
    // heading in two. The figures follow from the run: 2 tokens / 0.1 s = 20 tokens a second, and
    // "# Heading", two line breaks and "Text" make 9 + 2 + 4 = 15 characters.
    QVERIFY2(text.startsWith(
                 u"# 模型比较\n\n> Q\n\n## line\\nbreak\n\n"
                 "完成: 1 · 失败: 0 · 首字时间: 0.50 s · 生成词元: 2 · 生成速率: 20.0 token/s · 总时间: 1.00 s · "
                 "回答字数: 15 · 结束原因: stop\n\n### Heading\n\nText\n\n## 表格\n"_s),
        qPrintable(text));

    // A thinking answer as every export writes it: the thinking rewritten as the window shows
    // it, the heading after it on a line of its own, set lower with the answer's other headings.
    SweepPlan twice = planOf({ u"qwen3:8b"_s });
    // A second run brings back the run headings, so the answer's headings drop by three levels
    // again, not two.
    twice.runsPerCell = 2;
    const ServerStats stats { 1'000'000'000, {}, {}, {}, 2, 100'000'000, u"stop"_s };
    const QString thought = SweepTable::report({ twice,
                                                   { completed(0, 0, stats, 0.5, 1.0,
                                                         u"<think>好的…</think>## 为什么天空是蓝的？"_s),
                                                       completed(0, 1, stats, 0.5, 1.0, u"x"_s) } },
        membersLine);
    // The answer's "##" directly follows the closing tag and would not count as a heading there.
    // Because the thinking is rewritten first, it stands at the start of a line when levels are
    // shifted, and it becomes "#####".
    QVERIFY2(
        thought.contains(
            u"### 第 1 次\n\nThinking:好的…\n\n----\n##### 为什么天空是蓝的？\n\n### 第 2 次"_s),
        qPrintable(thought));

    // The settings the models were asked with: a line in the words handed in under the question,
    // and in the JSON the members the requests carried.
    one.settings.setOption("temperature", 0.2);
    one.settings.system = u"Be brief."_s;
    const QList<SweepRun> ran { completed(
        0, 0, { 1'000'000'000, {}, {}, {}, 2, 100'000'000, u"stop"_s }, 0.5, 1.0, u"Text"_s) };
    // The report prints whatever line the passed function returns, so the wording is the caller's
    // choice; here membersLine() gives the JSON members.
    const QString asked = SweepTable::report({ one, ran }, membersLine);
    QVERIFY2(
        asked.startsWith(
            u"# 模型比较\n\n> Q\n\n{\"system\":\"Be brief.\",\"options\":{\"temperature\":0.2}}\n\n## line"_s),
        qPrintable(asked));
    // Parsed as ordered_json because plain nlohmann::json sorts its keys, which would put
    // "options" before "system" and hide the order being checked.
    const auto document = nlohmann::ordered_json::parse(SweepTable::json({ one, ran }).toStdString());
    QCOMPARE(QByteArray::fromStdString(document["settings"].dump()),
        R"({"system":"Be brief.","options":{"temperature":0.2}})"_ba);
}

// Runs on a QCoreApplication without a GUI, so these tests need no display. The moc file is
// included afterwards because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSweepTable)
#include "tst_sweeptable.moc"
