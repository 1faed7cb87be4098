#include "generation/sweeptable.h"

#include <QTest>

#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(SweepTable::Column)

using namespace Qt::StringLiterals;

namespace {

// The settings as a document of the core is handed their words: here, the request's members.
QString membersLine(const GenerationSettings& settings)
{
    return settings.isDefault() ? QString() : QString::fromStdString(settings.members().dump());
}

SweepRun completed(
    int model, int index, ServerStats stats, double firstChunk, double total, const QString& answer)
{
    SweepRun run;
    run.model = model;
    run.index = index;
    run.state = SweepRun::State::Ended;
    run.end = RunEnd::Completed;
    run.stats = stats;
    run.firstChunk = firstChunk;
    run.total = total;
    run.answer = answer;
    return run;
}

SweepRun ended(
    int model, int index, RunEnd end, const Failure& failure = {}, const QString& answer = {})
{
    SweepRun run;
    run.model = model;
    run.index = index;
    run.state = SweepRun::State::Ended;
    run.end = end;
    run.failure = failure;
    run.answer = answer;
    return run;
}

SweepRun notRun(int model, int index)
{
    SweepRun run;
    run.model = model;
    run.index = index;
    run.state = SweepRun::State::NotRun;
    return run;
}

// Three runs of each model: one that completed all three (figures that differ from run to run, a
// cold load first and warm ones after), one whose prompt was cached (no prompt figures, no load)
// and whose last run broke off, one that is missing on the server; a fourth model a stop ended.
struct Sweep {
    SweepPlan plan;
    QList<SweepRun> runs;
};

Sweep sweep()
{
    Sweep s;
    s.plan.prompt = u"Why is the sky blue?\n\nBriefly."_s;
    s.plan.runsPerModel = 3;
    s.plan.models = { { u"llama3.2:1b"_s, 1'300'000'000 }, { u"gemma3:1b"_s, std::nullopt },
        { u"missing"_s, std::nullopt }, { u"qwen3:0.6b"_s, 522'000'000 } };
    s.runs = {
        completed(0, 0, { 1'000'000'000, 500'000'000, 31, 62'000'000, 40, 400'000'000, u"stop"_s },
            0.6, 1.1, u"# Title\nabc"_s),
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
    for (int index = 0; index < 3; ++index)
        s.runs.append(ended(2, index, RunEnd::Failed, missing));
    s.runs.append(ended(3, 0, RunEnd::Stopped, {}, u"so far"_s));
    s.runs.append(notRun(3, 1));
    s.runs.append(notRun(3, 2));
    return s;
}

} // namespace

class TestSweepTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void medians();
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
    const Sweep s = sweep();
    const QList<SweepRow> rows = SweepTable::rows(s.plan, s.runs);
    QCOMPARE(rows.size(), 4);
    const SweepRow& llama = rows[0];
    QCOMPARE(llama.completed, 3);
    QCOMPARE(llama.runs, 3);
    // The first run's load on its own, the later runs' median apart from it.
    QCOMPARE(llama.firstLoad.count, 1);
    QCOMPARE(llama.firstLoad.median, 0.5);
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
    QCOMPARE(gemma.evalRate.median, 150.0);
    QCOMPARE(gemma.promptTokens.count, 0);
    QVERIFY(!gemma.promptTokens.median);
    QVERIFY(!gemma.load.median);
    QVERIFY(!gemma.firstLoad.median);
    QVERIFY(gemma.failure && rows[2].failure);
    QCOMPARE(gemma.failure->reason(), u"an error was encountered while running the model"_s);
    QCOMPARE(rows[2].completed, 0);
    QCOMPARE(rows[2].failure->reason(), u"model 'missing' not found"_s);
    QCOMPARE(rows[3].stopped, 1);
    QCOMPARE(rows[3].notRun, 2);
}

void TestSweepTable::cells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<SweepTable::Column>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("toolTip");
    using namespace SweepTable;
    QTest::newRow("size") << 0 << Size << u"1.3 GB"_s << QString();
    QTest::newRow("size unknown") << 1 << Size << QString() << QString();
    QTest::newRow("first load: one run, no range") << 0 << FirstLoad << u"0.50 s"_s << QString();
    QTest::newRow("load after the first") << 0 << Load << u"0.02 s"_s << u"0.01–0.03 s"_s;
    QTest::newRow("prompt tokens, the same each run") << 0 << PromptTokens << u"31"_s << u"31–31"_s;
    QTest::newRow("prompt rate") << 0 << PromptRate << u"500.0 token/s"_s
                                 << u"500.0–1000.0 token/s"_s;
    QTest::newRow("first chunk") << 0 << FirstChunk << u"0.25 s"_s << u"0.20–0.60 s"_s;
    QTest::newRow("eval tokens") << 0 << EvalTokens << u"45"_s << u"40–60"_s;
    QTest::newRow("eval rate") << 0 << EvalRate << u"100.0 token/s"_s << u"100.0–120.0 token/s"_s;
    QTest::newRow("total") << 0 << Total << u"1.00 s"_s << u"0.90–1.20 s"_s;
    QTest::newRow("characters") << 0 << Characters << u"3"_s << u"2–11"_s;
    QTest::newRow("done reasons") << 0 << DoneReason << u"stop/length"_s << QString();
    QTest::newRow("cached prompt: empty, not 0") << 1 << PromptTokens << QString() << QString();
    QTest::newRow("no load sent") << 1 << Load << QString() << QString();
    QTest::newRow("no first load sent") << 1 << FirstLoad << QString() << QString();
    QTest::newRow("even count") << 1 << EvalTokens << u"15"_s << u"10–20"_s;
    QTest::newRow("half a count") << 1 << Characters << u"1.5"_s << u"1–2"_s;
    QTest::newRow("a run broke off") << 1 << DoneReason << u"stop"_s
                                     << u"失败: an error was encountered while running the model"_s;
    QTest::newRow("failed model: no figures") << 2 << EvalRate << QString() << QString();
    QTest::newRow("failed model: why") << 2 << DoneReason << u"失败: model 'missing' not found"_s
                                       << u"失败: model 'missing' not found"_s;
    QTest::newRow("stopped") << 3 << DoneReason << u"已停止"_s << QString();
    QTest::newRow("stopped: no figures") << 3 << Characters << QString() << QString();
}

void TestSweepTable::cells()
{
    QFETCH(int, row);
    QFETCH(SweepTable::Column, column);
    const Sweep s = sweep();
    const SweepRow r = SweepTable::rows(s.plan, s.runs)[row];
    QFETCH(QString, cell);
    QFETCH(QString, toolTip);
    QCOMPARE(SweepTable::cell(r, column), cell);
    QCOMPARE(SweepTable::toolTip(r, column), toolTip);
}

void TestSweepTable::markdown()
{
    const Sweep s = sweep();
    QCOMPARE(SweepTable::markdown(SweepTable::rows(s.plan, s.runs)),
        u"| 模型 | 大小 | 首次加载 | 加载时间 | 提示词元 | 提示速率 | 首字时间 | 生成词元 | "
        u"生成速率 | 总时间 "
        u"| 回答字数 | 结束原因 |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n"
        "| llama3.2:1b | 1.3 GB | 0.50 s | 0.02 s | 31 | 500.0 token/s | 0.25 s | 45 | 100.0 "
        "token/s | 1.00 "
        "s | 3 | stop/length |\n"
        "| gemma3:1b |  |  |  |  |  | 0.20 s | 15 | 150.0 token/s | 0.40 s | 1.5 | stop |\n"
        "| missing |  |  |  |  |  |  |  |  |  |  | 失败: model 'missing' not found |\n"
        "| qwen3:0.6b | 522 MB |  |  |  |  |  |  |  |  |  | 已停止 |\n"_s);

    // A cell's own bar does not end the cell.
    SweepPlan plan;
    plan.models = { { u"a|b"_s, std::nullopt } };
    QVERIFY(SweepTable::markdown(SweepTable::rows(plan, { notRun(0, 0) }))
                .endsWith(u"| a\\|b |  |  |  |  |  |  |  |  |  |  | 未运行 |\n"_s));
}

void TestSweepTable::aligned()
{
    const Sweep s = sweep();
    // Four spaces after the widest cell of a column; "-" for an empty one.
    QCOMPARE(SweepTable::aligned(SweepTable::rows(s.plan, s.runs)),
        u"MODEL          SIZE      FIRST LOAD    LOAD      PROMPT TOKENS    PROMPT RATE      FIRST "
        u"CHUNK    EVAL "
        u"TOKENS    EVAL RATE        TOTAL     CHARACTERS    DONE REASON\n"
        "llama3.2:1b    1.3 GB    0.50 s        0.02 s    31               500.0 token/s    0.25 s "
        "        45    "
        "         100.0 token/s    1.00 s    3             stop/length\n"
        "gemma3:1b      -         -             -         -                -                0.20 s "
        "        15    "
        "         150.0 token/s    0.40 s    1.5           stop\n"
        "missing        -         -             -         -                -                -      "
        "        -     "
        "         -                -         -             failed: model 'missing' not found\n"
        "qwen3:0.6b     522 MB    -             -         -                -                -              -              -                -         -             stopped\n"_s);

    // A wide character takes two columns of the terminal.
    SweepPlan plan;
    plan.models = { { u"模型"_s, std::nullopt }, { u"abcd"_s, std::nullopt } };
    const QStringList lines
        = SweepTable::aligned(SweepTable::rows(plan, { notRun(0, 0), notRun(1, 0) })).split(u'\n');
    // Both cells of SIZE begin in the terminal's column 9: "模型" is two characters wide, and
    // "MODEL" the widest of the first column.
    QCOMPARE(lines[1].indexOf(u'-'), 7);
    QCOMPARE(lines[2].indexOf(u'-'), 9);
}

void TestSweepTable::csv()
{
    const Sweep s = sweep();
    QCOMPARE(QString::fromUtf8(SweepTable::csv(s.plan, s.runs)),
        u"model,run,state,size,total_duration,load_duration,prompt_eval_count,prompt_eval_duration,"
        u"prompt_eval_rate,eval_count,eval_duration,eval_rate,first_chunk_duration,client_duration,"
        u"characters,done_reason,error\n"
        "llama3.2:1b,1,completed,1300000000,1000000000,500000000,31,62000000,500.00,40,400000000,"
        "100.00,600000000,1100000000,11,stop,\n"
        "llama3.2:1b,2,completed,1300000000,1200000000,10000000,31,31000000,1000.00,60,500000000,"
        "120.00,200000000,1300000000,2,stop,\n"
        "llama3.2:1b,3,completed,1300000000,900000000,30000000,31,62000000,500.00,45,450000000,100."
        "00,250000000,1000000000,3,length,\n"
        "gemma3:1b,1,completed,,300000000,,,,,10,100000000,100.00,100000000,350000000,1,stop,\n"
        "gemma3:1b,2,completed,,500000000,,,,,20,100000000,200.00,300000000,550000000,2,stop,\n"
        "gemma3:1b,3,failed,,,,,,,,,,,,,,an error was encountered while running the model\n"
        "missing,1,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "missing,2,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "missing,3,failed,,,,,,,,,,,,,,model 'missing' not found\n"
        "qwen3:0.6b,1,stopped,522000000,,,,,,,,,,,,,\n"
        "qwen3:0.6b,2,not_run,522000000,,,,,,,,,,,,,\n"
        "qwen3:0.6b,3,not_run,522000000,,,,,,,,,,,,,\n"_s);

    // A field with a comma or a quote is quoted.
    SweepPlan plan;
    plan.models = { { u"a,b"_s, std::nullopt } };
    QVERIFY(SweepTable::csv(
        plan, { ended(0, 0, RunEnd::Failed, Failure(Failure::Kind::HttpStatus, u"say \"no\""_s)) })
                .endsWith("\n\"a,b\",1,failed,,,,,,,,,,,,,,\"say \"\"no\"\"\"\n"));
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

    QTest::newRow("a model named =HYPERLINK")
        << uR"(=HYPERLINK("http://evil.example/","x"):latest)"_s << u"stop"_s << QString()
        << R"("'=HYPERLINK(""http://evil.example/"",""x""):latest")"_ba
        << "stop"_ba;
    QTest::newRow("a done_reason of +cmd")
        << u"m"_s << uR"(+cmd|' /C calc'!A0)"_s << QString() << "m"_ba
        << R"('+cmd|' /C calc'!A0)"_ba;
    QTest::newRow("an error of =1+2") << u"m"_s << QString() << u"=1+2"_s << "m"_ba
                                      << "'=1+2"_ba;
    QTest::newRow("an error of -1") << u"m"_s << QString() << u"-1"_s << "m"_ba
                                    << "'-1"_ba;
    QTest::newRow("a model named @SUM") << u"@SUM(A1)"_s << u"stop"_s << QString() << "'@SUM(A1)"_ba
                                        << "stop"_ba;
    QTest::newRow("a done_reason after a tab") << u"m"_s << u"\tstop"_s << QString() << "m"_ba
                                               << "'\tstop"_ba;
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
    SweepPlan plan;
    plan.models = { { model, std::nullopt } };
    const bool failed = doneReason.isNull();
    const SweepRun run = failed
        ? ended(0, 0, RunEnd::Failed, Failure(Failure::Kind::Interrupted, error))
        : completed(0, 0,
            { 1'000'000'000, 500'000'000, 31, 62'000'000, 40, 400'000'000, doneReason }, 0.5, 1.0,
            u"answer"_s);
    // Morvane's own figures stay as they are.
    const QByteArray figures = ",1,completed,,1000000000,500000000,31,62000000,500.00,40,"
                               "400000000,100.00,500000000,1000000000,6,";
    const QByteArray before = failed ? QByteArray(",1,failed,,,,,,,,,,,,,,") : figures;
    const QByteArray expected = modelCell + before + textCell + (failed ? "\n" : ",\n");
    const QByteArray csv = SweepTable::csv(plan, { run });
    QCOMPARE(csv.mid(csv.indexOf('\n') + 1), expected);
}

void TestSweepTable::json()
{
    const Sweep s = sweep();
    const auto document = nlohmann::json::parse(SweepTable::json(s.plan, s.runs).toStdString());
    QVERIFY(document["prompt"] == "Why is the sky blue?\n\nBriefly.");
    QVERIFY(document["runs_per_model"] == 3);
    const auto& models = document["models"];
    QCOMPARE(models.size(), std::size_t(4));
    QVERIFY(models[0]["model"] == "llama3.2:1b");
    QVERIFY(models[0]["size"] == 1300000000);
    QVERIFY(models[0]["median"]["first_load_duration"] == 500000000);
    QVERIFY(models[0]["median"]["load_duration"] == 20000000); // the runs after the first
    QVERIFY(models[0]["median"]["eval_rate"] == 100);
    QVERIFY(models[0]["results"][2]["done_reason"] == "length");
    QVERIFY(models[0]["results"][2]["response"] == "日本語");
    QVERIFY(models[0]["results"][0]["first_chunk_duration"] == 600000000);
    QVERIFY(models[0]["results"][0]["prompt_eval_duration"] == 62000000);
    // A figure not sent is left out, never 0.
    QVERIFY(!models[1]["median"].contains("load_duration"));
    QVERIFY(!models[1]["median"].contains("first_load_duration"));
    QVERIFY(!models[1]["results"][0].contains("prompt_eval_count"));
    QVERIFY(models[1]["median"]["characters"] == 1.5);
    QVERIFY(models[1]["results"][2]["state"] == "failed");
    QVERIFY(models[1]["results"][2]["error"] == "an error was encountered while running the model");
    QVERIFY(models[2]["error"] == "model 'missing' not found");
    QVERIFY(models[2]["median"] == nlohmann::json::object());
    QVERIFY(models[3]["results"][1]["state"] == "not_run");
}

void TestSweepTable::report()
{
    const Sweep s = sweep();
    QCOMPARE(SweepTable::report(s.plan, s.runs, membersLine),
        u"# 模型比较\n"
        "\n"
        "> Why is the sky blue?\n"
        ">\n"
        "> Briefly.\n"
        "\n"
        "## llama3.2:1b\n"
        "\n"
        "大小: 1.3 GB · 首次加载: 0.50 s · 加载时间: 0.02 s · 提示词元: 31 · 提示速率: 500.0 "
        "token/s · 首字时间: 0.25 "
        "s · 生成词元: 45 · 生成速率: 100.0 token/s · 总时间: 1.00 s · 回答字数: 3 · 结束原因: "
        "stop/length\n"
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
        "首字时间: 0.20 s · 生成词元: 15 · 生成速率: 150.0 token/s · 总时间: 0.40 s · 回答字数: "
        "1.5 · 结束原因: stop\n"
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
        "结束原因: 失败: model 'missing' not found\n"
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
        "大小: 522 MB · 结束原因: 已停止\n"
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
        "| 模型 | 大小 | 首次加载 | 加载时间 | 提示词元 | 提示速率 | 首字时间 | 生成词元 | "
        "生成速率 | 总时间 "
        "| 回答字数 | 结束原因 |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n"
        "| llama3.2:1b | 1.3 GB | 0.50 s | 0.02 s | 31 | 500.0 token/s | 0.25 s | 45 | 100.0 "
        "token/s | 1.00 "
        "s | 3 | stop/length |\n"
        "| gemma3:1b |  |  |  |  |  | 0.20 s | 15 | 150.0 token/s | 0.40 s | 1.5 | stop |\n"
        "| missing |  |  |  |  |  |  |  |  |  |  | 失败: model 'missing' not found |\n"
        "| qwen3:0.6b | 522 MB |  |  |  |  |  |  |  |  |  | 已停止 |\n"_s);

    // One run a model: its answer right under the model's heading, its headings two levels
    // lower; the model's name on one line.
    SweepPlan one;
    one.prompt = u"Q"_s;
    one.models = { { u"line\nbreak"_s, std::nullopt } };
    const QString text = SweepTable::report(one,
        { completed(0, 0, { 1'000'000'000, {}, {}, {}, 2, 100'000'000, u"stop"_s }, 0.5, 1.0,
            u"# Heading\n\nText"_s) },
        membersLine);
    QVERIFY2(text.startsWith(
                 u"# 模型比较\n\n> Q\n\n## line\\nbreak\n\n"
                 "首字时间: 0.50 s · 生成词元: 2 · 生成速率: 20.0 token/s · 总时间: 1.00 s · "
                 "回答字数: 15 · 结束原因: stop\n\n### Heading\n\nText\n\n## 表格\n"_s),
        qPrintable(text));

    // A thinking answer as every export writes it: the thinking rewritten as the window shows
    // it, the heading after it on a line of its own, set lower with the answer's other headings.
    SweepPlan twice;
    twice.prompt = u"Q"_s;
    twice.runsPerModel = 2;
    twice.models = { { u"qwen3:8b"_s, std::nullopt } };
    const ServerStats stats { 1'000'000'000, {}, {}, {}, 2, 100'000'000, u"stop"_s };
    const QString thought = SweepTable::report(twice,
        { completed(0, 0, stats, 0.5, 1.0, u"<think>好的…</think>## 为什么天空是蓝的？"_s),
            completed(0, 1, stats, 0.5, 1.0, u"x"_s) },
        membersLine);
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
    const QString asked = SweepTable::report(one, ran, membersLine);
    QVERIFY2(
        asked.startsWith(
            u"# 模型比较\n\n> Q\n\n{\"system\":\"Be brief.\",\"options\":{\"temperature\":0.2}}\n\n## line"_s),
        qPrintable(asked));
    const auto document = nlohmann::ordered_json::parse(SweepTable::json(one, ran).toStdString());
    QCOMPARE(QByteArray::fromStdString(document["settings"].dump()),
        R"({"system":"Be brief.","options":{"temperature":0.2}})"_ba);
}

QTEST_GUILESS_MAIN(TestSweepTable)
#include "tst_sweeptable.moc"
