// `morvane compare`: the real binary against the fake server (OLLAMA_HOST names its port), what
// reaches standard output and standard error, the requests, and the exit status.
#include "asked.h"
#include "fakeollama.h"
#include "morvanerun.h"

#include <nlohmann/json.hpp>

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestCompareCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void cases_data();
    void cases();
    void formats();
    void csvKeepsServerFormulasText();
    void serverGone();
    void twoServers();
    void promptsFile();
    void endlessPrompt();
    void settingsFlags();
    void verboseThinking_data();
    void verboseThinking();

private:
    // Replaced for each row, so request records never carry over. serverGone() empties it early,
    // and the reset in cleanup() then does nothing.
    std::unique_ptr<FakeOllama> m_server;
};

void TestCompareCommand::init()
{
    m_server = std::make_unique<FakeOllama>();
    m_server->serveDefaults();
    m_server->routeModel("a",
        FakeOllama::Reply::generateStream(
            "a", { "Alpha ", "answer" }, FakeOllama::Reply::Figures::of(40)));
    m_server->routeModel("b",
        FakeOllama::Reply::generateStream("b", { "Beta" }, FakeOllama::Reply::Figures::of(80)));
    m_server->routeModel("missing",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    m_server->routeModel("broken",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s)));
    m_server->routeModel(
        "garbled", FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})", "<html>" }));
    m_server->routeModel("thinker",
        FakeOllama::Reply::ndjson({ R"({"response":"","thinking":"Plan.","done":false})",
            R"({"response":"Answer","done":false})", R"({"response":"","done":true})" }));
    m_server->routeModel(
        "unfinished", FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})" }));
    // A chunk announced longer than what comes before the server hangs up.
    m_server->routeModel("cut",
        FakeOllama::Reply::ndjsonHead(200)
            .chunk(R"({"response":"Hi","done":false})"
                   "\n")
            .send("100\r\n{\"response\"")
            .close());
}

void TestCompareCommand::cleanup() { m_server.reset(); }

void TestCompareCommand::cases_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<int>("status");
    // Lines of standard output, each as its cells begin, joined by " | "; {server} stands for the
    // fake server's address.
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err"); // lines standard error holds
    QTest::addColumn<QStringList>("asked");

    const QString header = u"MODEL | SERVER | VARIANT | QUESTION | SIZE | COMPLETED | FAILED | "
                           u"COLD LOAD | LOAD | PROMPT TOKENS | PROMPT RATE"_s;
    QTest::newRow("two models")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"b"_s } << QByteArray()
        << 0
        << QStringList { header,
               u"a | {server} | - | 1 | - | 1 | 0 | 0.50 s | - | 31 | 500.0 token/s | "_s,
               u"b | {server} | - | 1 | - | 1 | 0 | 0.50 s | - | 31 | 500.0 token/s | "_s }
        << QStringList { u"a run 1/1: completed in "_s, u"b run 1/1: completed in "_s }
        << QStringList { u"a: Why?"_s, u"b: Why?"_s };
    QTest::newRow("size from the server's list")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"llama3.2"_s } << QByteArray()
        << 0
        << QStringList { u"MODEL | SERVER | VARIANT | QUESTION | SIZE"_s,
               u"llama3.2 | {server} | - | 1 | 2.0 GB | 1 | 0 | 0.56 s"_s }
        << QStringList { u"llama3.2 run 1/1: completed in "_s }
        << QStringList { u"llama3.2: Why?"_s };
    QTest::newRow("runs and unload")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"b"_s, u"--runs"_s,
               u"2"_s, u"--unload"_s }
        << QByteArray() << 0
        << QStringList { u"MODEL"_s, u"a | {server} | - | 1 | - | 2 | 0 | 0.50 s | 0.50 s | "_s,
               u"b | {server} | - | 1 | - | 2 | 0 | 0.50 s | 0.50 s | "_s }
        << QStringList { u"a run 1/2: completed in "_s, u"a run 2/2: completed in "_s,
               u"b run 2/2: completed in "_s }
        << QStringList { u"a: Why?"_s, u"a: Why?"_s, u"unload a"_s, u"b: Why?"_s, u"b: Why?"_s,
               u"unload b"_s };
    QTest::newRow("unload first: every first run cold")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"llama3.2"_s, u"b"_s,
               u"--unload-first"_s }
        << QByteArray() << 0
        << QStringList { u"MODEL"_s, u"llama3.2 | {server} | - | 1 | 2.0 GB | 1 | 0 | 0.56 s | -"_s,
               u"b | {server} | - | 1 | - | 1 | 0 | 0.50 s | -"_s }
        << QStringList { u"llama3.2 run 1/1: completed in "_s }
        << QStringList { u"unload llama3.2"_s, u"llama3.2: Why?"_s, u"unload b"_s, u"b: Why?"_s };
    QTest::newRow("discard first: the first run shown, not counted")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--runs"_s, u"2"_s,
               u"--discard-first"_s }
        << QByteArray() << 0
        << QStringList { u"MODEL"_s, u"a | {server} | - | 1 | - | 2 | 0 | 0.50 s | 0.50 s | "_s }
        << QStringList { u"a run 1/2: completed in "_s, u"a run 2/2: completed in "_s }
        << QStringList { u"a: Why?"_s, u"a: Why?"_s };
    QTest::newRow("failures: the table all the same, status 1")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"missing"_s, u"broken"_s, u"a"_s }
        << QByteArray() << 1
        << QStringList { u"MODEL"_s,
               u"missing | {server} | - | 1 | - | 0 | 1 | - | - | - | - | - | - | - | - | - | "
               u"failed: model 'nosuchmodel' not found"_s,
               u"broken | {server} | - | 1 | - | 0 | 1 | - | "_s,
               u"a | {server} | - | 1 | - | 1 | 0 | 0.50 s"_s }
        << QStringList { u"missing run 1/1: failed: model 'nosuchmodel' not found"_s,
               u"broken run 1/1: failed: an error was encountered while running the model"_s,
               u"a run 1/1: completed in "_s }
        << QStringList { u"missing: Why?"_s, u"broken: Why?"_s, u"a: Why?"_s };
    // In the command line's words, as every line of standard error.
    QTest::newRow("replies that break off")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"garbled"_s, u"unfinished"_s,
               u"cut"_s }
        << QByteArray() << 1 << QStringList { u"MODEL"_s, u"garbled"_s, u"unfinished"_s, u"cut"_s }
        << QStringList { u"garbled run 1/1: failed: the server sent a reply line that is not JSON"_s,
               u"unfinished run 1/1: failed: the reply ended before the server's final line: the "
               u"answer may be cut short"_s,
               u"cut run 1/1: failed: the connection broke while the reply was read: "_s }
        << QStringList { u"garbled: Why?"_s, u"unfinished: Why?"_s, u"cut: Why?"_s };
    QTest::newRow("prompt from standard input")
        << QStringList { u"compare"_s, u"--prompt"_s, u"-"_s, u"a"_s }
        << QByteArray("Line one\nline two\n") << 0 << QStringList { u"MODEL"_s, u"a | "_s }
        << QStringList { u"a run 1/1: completed in "_s }
        << QStringList { u"a: Line one\nline two"_s };
    QTest::newRow("prompts repeated, and variants: a cell each")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--prompt"_s, u"How?"_s, u"a"_s,
               u"--variant"_s, u"low:temperature=0.2"_s, u"--variant"_s,
               u"brief:system=Be brief\\, please,temperature=0.9"_s }
        << QByteArray() << 0
        << QStringList { u"MODEL"_s, u"a | {server} | low | 1 | - | 1 | 0 | 0.50 s"_s,
               u"a | {server} | low | 2 | - | 1 | 0 | - | 0.50 s"_s,
               u"a | {server} | brief | 1 | - | 1 | 0 | - | 0.50 s"_s,
               u"a | {server} | brief | 2 | "_s }
        << QStringList { u"a [low] prompt 1 run 1/1: completed in "_s,
               u"a [brief] prompt 2 run 1/1: completed in "_s }
        << QStringList { u"a: Why? temperature=0.2"_s, u"a: How? temperature=0.2"_s,
               u"a: Why? temperature=0.9 system=Be brief, please"_s,
               u"a: How? temperature=0.9 system=Be brief, please"_s };
    QTest::newRow("verbose: the answers on standard error")
        << QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"b"_s, u"--verbose"_s }
        << QByteArray() << 0 << QStringList { u"MODEL"_s, u"a | "_s, u"b | "_s }
        << QStringList { u"--- a run 1/1 ---"_s, u"Alpha answer"_s, u"a run 1/1: completed in "_s,
               u"--- b run 1/1 ---"_s, u"Beta"_s }
        << QStringList { u"a: Why?"_s, u"b: Why?"_s };

    const QStringList none;
    const auto bad = [&](const char* name, const QStringList& arguments, const QString& why,
                         const QByteArray& input = QByteArray()) {
        QTest::newRow(name) << arguments << input << 2 << none << QStringList { why } << none;
    };
    bad("no model", { u"compare"_s, u"--prompt"_s, u"Why?"_s }, u"model is required"_s);
    bad("no prompt", { u"compare"_s, u"a"_s },
        u"morvane: give the prompts: --prompt TEXT or --prompts FILE"_s);
    bad("a prompt and a file of them",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--prompts"_s, u"q.txt"_s, u"a"_s },
        u"--prompt excludes --prompts"_s);
    bad("a file of prompts that is not there",
        { u"compare"_s, u"--prompts"_s, u"/nonexistent/q.txt"_s, u"a"_s },
        u"morvane: cannot read /nonexistent/q.txt: "_s);
    bad("a variant without its name",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--variant"_s, u"temperature=0.2"_s },
        u"morvane: --variant temperature=0.2: give it as NAME:KEY=VALUE,KEY=VALUE"_s);
    bad("a variant's value out of range",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--variant"_s,
            u"hot:seed=1,temperature=3"_s },
        u"morvane: --variant hot: temperature=3: temperature must be a number from 0 to 2"_s);
    bad("a variant's flag",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--variant"_s, u"t:think=maybe"_s },
        u"morvane: --variant t: think=maybe: give true or false"_s);
    bad("two variants of one name",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--variant"_s, u"x:seed=1"_s,
            u"--variant"_s, u"x:seed=2"_s },
        u"morvane: --variant x: a variant of that name is given before"_s);
    bad("an address that names no server",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"ftp://box#a"_s },
        u"morvane: ftp://box#a: the address cannot be used ("_s);
    bad("an address without a model", { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"http://box#"_s },
        u"morvane: http://box#: give a model's name after the address"_s);
    bad("discard first of one run",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--discard-first"_s },
        u"morvane: --discard-first leaves no run to count: give --runs 2 or more"_s);
    QStringList many { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--runs"_s, u"20"_s };
    for (int model = 0; model < 501; ++model)
        many.append(u"a"_s);
    bad("more than 10,000 runs without --yes", many,
        u"morvane: the plan makes 10020 runs; give --yes to run more than 10000"_s);
    bad("empty prompt", { u"compare"_s, u"--prompt"_s, u""_s, u"a"_s },
        u"morvane: the prompt is empty"_s);
    bad("empty standard input", { u"compare"_s, u"--prompt"_s, u"-"_s, u"a"_s },
        u"morvane: the prompt is empty"_s, QByteArray("\n"));
    bad("no runs", { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--runs"_s, u"0"_s },
        u"--runs: Value 0 not in range 1 to 20"_s);
    bad("too many runs", { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--runs"_s, u"21"_s },
        u"--runs: Value 21 not in range 1 to 20"_s);
    bad("runs not a number",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--runs"_s, u"two"_s }, u"--runs"_s);
    bad("unknown format",
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"--format"_s, u"xml"_s },
        u"--format: xml not in {table,csv,json,markdown}"_s);
}

void TestCompareCommand::cases()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, asked);

    const Run run = morvane(arguments, m_server->url(), {}, StandardInput::Closed, input);
    QCOMPARE(run.status, status);
    const QStringList outLines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(outLines.size(), out.size());
    static const QRegularExpression columnGap(u"  +"_s);
    for (int i = 0; i < out.size(); ++i) {
        const QString cells = outLines[i].split(columnGap).join(u" | "_s);
        const QString expected = QString(out[i]).replace(u"{server}"_s, m_server->url());
        if (!cells.startsWith(expected))
            QFAIL(qPrintable(
                u"line %1: \"%2\" does not begin with \"%3\""_s.arg(i).arg(cells, expected)));
    }
    const QString errText = QString::fromUtf8(run.err);
    for (const QString& line : err) {
        if (!errText.contains(line))
            QFAIL(qPrintable(u"standard error lacks \"%1\":\n%2"_s.arg(line, errText)));
    }
    const bool chinese = std::any_of(errText.begin(), errText.end(),
        [](QChar c) { return c.unicode() >= 0x3000 && c.unicode() <= 0x9fff; });
    QVERIFY2(!chinese, qPrintable(errText));
    QCOMPARE(::asked(*m_server), asked);
}

void TestCompareCommand::verboseThinking_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("shown"); // what standard error holds of the run
    QTest::newRow("the thinking before the answer, as generate shows it")
        << QStringList { u"--verbose"_s }
        << u"--- thinker run 1/1 ---\nThinking...\nPlan.\n...done thinking.\n\nAnswer\n"
           u"thinker run 1/1: completed"_s;
    QTest::newRow("--hidethinking") << QStringList { u"--verbose"_s,
        u"--hidethinking"_s } << u"--- thinker run 1/1 ---\nAnswer\nthinker run 1/1: completed"_s;
}

// With --verbose a thinking model's answer stays readable on standard error: its thinking set
// apart from the answer, or left out; the table alone on standard output.
void TestCompareCommand::verboseThinking()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, shown);
    const Run run
        = morvane(QStringList { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"thinker"_s } + flags,
            m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 0);
    QVERIFY2(QString::fromUtf8(run.err).contains(shown), run.err.constData());
    QVERIFY(run.out.startsWith("MODEL "));
    QVERIFY(!run.out.contains("Plan."));
}

void TestCompareCommand::formats()
{
    const QStringList arguments { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"missing"_s,
        u"--runs"_s, u"2"_s, u"--format"_s };

    const QByteArray server = m_server->url().toUtf8();
    const Run csv
        = morvane(arguments + QStringList { u"csv"_s }, m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(csv.status, 1);
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(
        "question,model,server,variant,run,cold,state,size,total_duration,load_duration,"));
    QVERIFY2(lines[1].startsWith(QByteArray("1,a," + server
                 + ",,1,true,completed,,1000000000,500000000,31,62000000,500.00,40,400000000,"
                   "100.00,")),
        lines[1].constData());
    QVERIFY(lines[1].endsWith(",12,stop,")); // "Alpha answer": 12 characters
    QVERIFY(lines[2].startsWith(QByteArray("1,a," + server + ",,2,false,completed,")));
    QCOMPARE(lines[3],
        QByteArray(
            "1,missing," + server + ",,1,true,failed,,,,,,,,,,,,,,model 'nosuchmodel' not found"));

    const Run json = morvane(
        arguments + QStringList { u"json"_s }, m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(json.status, 1);
    const auto document = nlohmann::json::parse(json.out.toStdString());
    QVERIFY(document["questions"] == nlohmann::json::array({ "Why?" }));
    QVERIFY(document["runs_per_cell"] == 2);
    QVERIFY(document["cells"].size() == 2);
    QVERIFY(document["cells"][0]["server"] == server.toStdString());
    QVERIFY(document["cells"][0]["median"]["eval_count"] == 40);
    QVERIFY(document["cells"][0]["median"]["cold_load_duration"] == 500000000);
    QVERIFY(document["cells"][0]["results"][1]["response"] == "Alpha answer");
    QVERIFY(document["cells"][1]["error"] == "model 'nosuchmodel' not found");

    const Run markdown = morvane(
        arguments + QStringList { u"markdown"_s }, m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(markdown.status, 1);
    QCOMPARE(QString::fromUtf8(markdown.out),
        u"| 模型 | 服务器 | 参数组 | 问题 | 大小 | 完成 | 失败 | 冷加载 | 加载时间 | 提示词元 | "
        u"提示速率 | 首字时间 | 生成词元 | 生成速率 | 总时间 | 回答字数 | 结束原因 |\n"
        "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n"_s
            + QString::fromUtf8(markdown.out.split('\n').value(2)) + u"\n| missing | "_s
            + QString::fromUtf8(server)
            + u" |  | 1. Why? |  | 0 | 2 |  |  |  |  |  |  |  |  |  | 失败: model 'nosuchmodel' "
              u"not found |\n"_s);
    QVERIFY(markdown.out.split('\n').value(2).startsWith(QByteArray(
        "| a | " + server + " |  | 1. Why? |  | 2 | 0 | 0.50 s | 0.50 s | 31 | 500.0 token/s | ")));
}

// A model's name, a done_reason and an error that a spreadsheet would take for formulas are
// written as texts, after an apostrophe.
void TestCompareCommand::csvKeepsServerFormulasText()
{
    // Plain literals: moc reads a raw string's apostrophes as the start of characters.
    const QByteArray hyperlink = "=HYPERLINK(\"http://evil.example/\",\"x\"):latest";
    FakeOllama::Reply::Figures calc = FakeOllama::Reply::Figures::of(40);
    calc.doneReason = "+cmd|' /C calc'!A0";
    m_server->routeModel(hyperlink, FakeOllama::Reply::generateStream(hyperlink, { "Hi" }, calc));
    m_server->routeModel("formula", FakeOllama::Reply::json("{\"error\":\"=1+2\"}", 500));
    const Run run = morvane({ u"compare"_s, u"--prompt"_s, u"Why?"_s, QString::fromUtf8(hyperlink),
                                u"formula"_s, u"--format"_s, u"csv"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 1);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    const QByteArray name = "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"x\"\"):latest\"";
    const QByteArray server = m_server->url().toUtf8();
    QVERIFY2(lines[1].startsWith(
                 QByteArray("1," + name + "," + server + ",,1,true,completed,,1000000000,")),
        lines[1].constData());
    QVERIFY2(lines[1].endsWith(",2,'+cmd|' /C calc'!A0,"), lines[1].constData());
    QCOMPARE(lines[2], QByteArray("1,formula," + server + ",,1,true,failed,,,,,,,,,,,,,,'=1+2"));
}

// The generation settings' flags, as `generate` takes them, go with every run; the answer's
// format has the longer name, since --format is the table's.
void TestCompareCommand::settingsFlags()
{
    const QStringList arguments { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--system"_s,
        u"Be brief."_s, u"--option"_s, u"seed=42"_s, u"--answer-format"_s, u"json"_s, u"a"_s,
        u"b"_s };
    const Run run = morvane(arguments, m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 0);
    QList<QByteArray> bodies;
    for (const FakeOllama::Request& request : m_server->requests("/api/generate"))
        bodies.append(request.body);
    const QByteArray members
        = R"(, "prompt": "Why?", "system": "Be brief.", "format": "json", "options": {"seed": 42}})";
    QCOMPARE(
        bodies, (QList<QByteArray> { R"({"model": "a")" + members, R"({"model": "b")" + members }));

    m_server->clearRequests();
    const Run refused = morvane(
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--option"_s, u"temperature=3"_s, u"a"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(refused.status, 2);
    QVERIFY2(
        refused.err.contains("temperature must be a number from 0 to 2"), refused.err.constData());
    QCOMPARE(m_server->requestCount("/api/generate"), 0);
}

void TestCompareCommand::serverGone()
{
    const QString address = m_server->url();
    m_server.reset();
    const Run run = morvane({ u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, u"b"_s, u"c"_s },
        address, {}, StandardInput::Closed);
    QCOMPARE(run.status, 1);
    const QList<QByteArray> err = run.err.trimmed().split('\n');
    QCOMPARE(err.size(), 3);
    QVERIFY(err[0].startsWith("a run 1/1: failed: cannot reach "));
    // Told once: the later runs failed with it, without a try of their own.
    QCOMPARE(err[1], "b run 1/1: failed, as above");
    QCOMPARE(err[2], "c run 1/1: failed, as above");
    QCOMPARE(run.out.trimmed().split('\n').size(), 4);
}

// Models on another server as URL#MODEL: the servers run at once, each its own models; one that
// has gone fails its runs with its reason told once, and the other's complete.
void TestCompareCommand::twoServers()
{
    FakeOllama other;
    other.serveDefaults();
    other.routeModel("c",
        FakeOllama::Reply::generateStream("c", { "Gamma" }, FakeOllama::Reply::Figures::of(60)));
    QString gone;
    {
        FakeOllama away;
        gone = away.url();
    }
    const QString c = other.url() + u"#c"_s;
    const Run run = morvane({ u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, c, gone + u"#x"_s,
                                gone + u"#y"_s, u"--runs"_s, u"2"_s, u"--format"_s, u"csv"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 1);
    QCOMPARE(::asked(*m_server), (QStringList { u"a: Why?"_s, u"a: Why?"_s }));
    QCOMPARE(::asked(other), (QStringList { u"c: Why?"_s, u"c: Why?"_s }));
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(
        err.contains(u"x at %1 run 1/2: failed: cannot reach "_s.arg(gone)), run.err.constData());
    QVERIFY2(err.contains(u"x at %1 run 2/2: failed, as above\ny at %1 run 1/2: failed, as above\n"
                          u"y at %1 run 2/2: failed, as above"_s.arg(gone)),
        run.err.constData());
    QVERIFY2(
        err.contains(u"c at %1 run 2/2: completed in "_s.arg(other.url())), run.err.constData());
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 8);
    QVERIFY2(
        lines[3].startsWith(QByteArray("1,c," + other.url().toUtf8() + ",,1,true,completed,,")),
        lines[3].constData());
    QVERIFY2(
        lines[8].startsWith(QByteArray("1,y," + gone.toUtf8() + ",,2,")), lines[8].constData());
    QVERIFY(lines[8].contains(",failed,"));

    // With --verbose, the two servers' answers come one at a time, each whole under its line and
    // before its end, never one inside the other, however they stream at once.
    m_server->routeModel("a",
        FakeOllama::Reply::generateStream(
            "a", { "Alpha ", "answer" }, FakeOllama::Reply::Figures::of(40), 0ms, 40ms));
    other.routeModel("c",
        FakeOllama::Reply::generateStream(
            "c", { "Gam", "ma" }, FakeOllama::Reply::Figures::of(60), 0ms, 30ms));
    const Run verbose = morvane(
        { u"compare"_s, u"--prompt"_s, u"Why?"_s, u"a"_s, c, u"--runs"_s, u"2"_s, u"--verbose"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(verbose.status, 0);
    const QString shown = QString::fromUtf8(verbose.err);
    for (int index = 1; index <= 2; ++index) {
        const QString a = u"a at %1 run %2/2"_s.arg(m_server->url()).arg(index);
        const QString onOther = u"c at %1 run %2/2"_s.arg(other.url()).arg(index);
        QVERIFY2(shown.contains(u"--- %1 ---\nAlpha answer\n%1: completed in "_s.arg(a)),
            qPrintable(shown));
        QVERIFY2(shown.contains(u"--- %1 ---\nGamma\n%1: completed in "_s.arg(onOther)),
            qPrintable(shown));
    }
}

// --prompts reads its questions from a file, as the window's "导入…": a paragraph each, or a
// "prompt" member a line in a .jsonl file.
void TestCompareCommand::promptsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(write(u"q.txt"_s, "Why?\n\nHow?\nBriefly.\n"));
    QVERIFY(write(u"q.jsonl"_s, "{\"prompt\":\"One\"}\n{\"prompt\":\"Two\"}\n"));
    QVERIFY(write(u"empty.txt"_s, "\n\n"));
    Run run = morvane({ u"compare"_s, u"--prompts"_s, dir.filePath(u"q.txt"_s), u"a"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 0);
    QCOMPARE(::asked(*m_server), (QStringList { u"a: Why?"_s, u"a: How?\nBriefly."_s }));
    QVERIFY(run.err.contains("a prompt 2 run 1/1: completed"));

    m_server->clearRequests();
    run = morvane({ u"compare"_s, u"--prompts"_s, dir.filePath(u"q.jsonl"_s), u"a"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 0);
    QCOMPARE(::asked(*m_server), (QStringList { u"a: One"_s, u"a: Two"_s }));

    run = morvane({ u"compare"_s, u"--prompts"_s, dir.filePath(u"empty.txt"_s), u"a"_s },
        m_server->url(), {}, StandardInput::Closed);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err,
        QByteArray("morvane: " + dir.filePath(u"empty.txt"_s).toUtf8() + " holds no question\n"));
}

// A prompt on standard input ends at its bound, however much more there is: status 2 and the
// reason, before any run.
void TestCompareCommand::endlessPrompt()
{
    const Run run = morvane({ u"compare"_s, u"--prompt"_s, u"-"_s, u"a"_s }, m_server->url(),
        [](QProcess& process) { process.setStandardInputFile(u"/dev/zero"_s); });
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, "morvane: the prompt on standard input is longer than 64 MiB\n");
    QVERIFY(m_server->requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestCompareCommand)
#include "tst_comparecommand.moc"
