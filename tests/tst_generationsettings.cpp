// The generation settings as a value: which values each known option takes, the keep_alive
// syntax and how it is sent, values read as JSON would read them, the answer's format, and the
// one-line summary and the tooltip's details.

#include "settings/generationsettings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Qt Test runs each test slot once per row of the table its _data slot fills, and QFETCH finds a
// cell by column name and type. The class has no fields: a test builds its own settings, so no row
// sees what another one set.
class TestGenerationSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void ranges_data();
    void ranges();
    void unknownOptionsPassedOn();
    void keepAlive_data();
    void keepAlive();
    void readValue_data();
    void readValue();
    void parseFormat_data();
    void parseFormat();
    void summary_data();
    void summary();
};

// Each known option at the edges of what it takes; a refused value leaves the settings as they
// were.
void TestGenerationSettings::rules_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // JSON
    QTest::addColumn<bool>("accepted");

    // The value is passed as JSON text, which keeps its type visible and lets it name the row: a
    // failure reads as "temperature 2.05".
    const auto row = [](const char* key, const char* value, bool accepted) {
        QTest::addRow("%s %s", key, value) << QByteArray(key) << QByteArray(value) << accepted;
    };
    row("temperature", "0", true);
    row("temperature", "2", true);
    row("temperature", "0.2", true);
    row("temperature", "2.05", false);
    row("temperature", "-0.1", false);
    // The type counts, not only the range: 0.2 in quotes parses to a JSON string and is refused,
    // though the number 0.2 is taken above.
    row("temperature", "\"0.2\"", false);
    row("temperature", "true", false);
    row("top_p", "1", true);
    row("top_p", "1.01", false);
    row("top_k", "1", true);
    row("top_k", "1000", true);
    row("top_k", "0", false);
    // 1.5 lies between the ends 1 and 1000 and is refused for its fraction alone.
    row("top_k", "1.5", false);
    row("top_k", "1001", false);
    row("seed", "42", true);
    row("seed", "-1", true);
    row("seed", "4.2", false);
    // Both ends belong to the range: 256 and 1048576 pass, one less and one more don't.
    row("num_ctx", "255", false);
    row("num_ctx", "256", true);
    row("num_ctx", "1048576", true);
    row("num_ctx", "1048577", false);
    // -1 is taken apart from the range that starts at 1, so 0, which lies between the two, is
    // refused just like -2.
    row("num_predict", "-1", true);
    row("num_predict", "0", false);
    row("num_predict", "-2", false);
    row("num_predict", "1", true);
    row("num_predict", "1048577", false);
    row("repeat_penalty", "2", true);
    row("repeat_penalty", "2.5", false);
    // In the raw literal \n stays a JSON escape, so the parser makes the second stop word two line
    // breaks; white space alone counts as a word.
    row("stop", R"(["a", "\n\n"])", true);
    row("stop", R"([""])", false);
    // One empty entry refuses the whole list; the good "a" before it isn't kept.
    row("stop", R"(["a", ""])", false);
    row("stop", "[]", false);
    row("stop", "\"a\"", false);
    row("stop", R"(["a", 1])", false);
}

// Asks the rule itself and then setOption about the same value: the two must agree, or one would
// take what the other refuses.
void TestGenerationSettings::rules()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    const ordered_json json = ordered_json::parse(value.toStdString());

    const GenerationSettings::Rule* rule = GenerationSettings::rule(key.toStdString());
    // rule() gives null for a key it doesn't know; QVERIFY leaves the test there, before the
    // pointer is used.
    QVERIFY(rule);
    QCOMPARE(rule->accepts(json), accepted);

    GenerationSettings settings;
    // Something is set beforehand, so that a refused value is compared with settings that have
    // content to lose. For the row "seed 4.2" the 7 must still be there afterwards.
    settings.setOption("seed", 7);
    const GenerationSettings before = settings;
    QCOMPARE(settings.setOption(key.toStdString(), json), accepted);
    // Compared as text because nlohmann holds 2 and 2.0 equal, while their dumps differ: a whole
    // number turned into a double on the way would pass unnoticed otherwise.
    if (accepted)
        QCOMPARE(settings.options[key.toStdString()].dump(), json.dump());
    else
        QVERIFY(settings == before);
}

// The dialog's wording of the values taken: whole numbers written out, -1 named.
void TestGenerationSettings::ranges_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("range");
    QTest::newRow("temperature") << "temperature"_ba << u"0 到 2"_s;
    // The upper end is the telling part: a double printed with Qt's default six digits would read
    // 1.04858e+06.
    QTest::newRow("num_ctx") << "num_ctx"_ba << u"256 到 1048576"_s;
    QTest::newRow("num_predict") << "num_predict"_ba << u"-1，或 1 到 1048576"_s;
    QTest::newRow("stop") << "stop"_ba << u"每行一个，不能为空"_s;
}

void TestGenerationSettings::ranges()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, range);
    // The rule is used without a null check, so a row may only name an option that has one.
    QCOMPARE(GenerationSettings::rule(key.toStdString())->range(), range);
}

// Ollama accepts any option its runner knows: an unknown key is passed on as given; a null
// value clears an option.
void TestGenerationSettings::unknownOptionsPassedOn()
{
    QVERIFY(!GenerationSettings::rule("mirostat"));
    GenerationSettings settings;
    QVERIFY(settings.setOption("mirostat", 2));
    // With no rule for the key there is no type to hold the value to: a string is taken as readily
    // as the number before it.
    QVERIFY(settings.setOption("penalize_newline", "yes"));
    QVERIFY(settings.setOption("temperature", 0.5));
    QCOMPARE(
        settings.options.dump(), R"({"mirostat":2,"penalize_newline":"yes","temperature":0.5})");
    QVERIFY(settings.setOption("mirostat", nullptr));
    // A known option is cleared the same way, and clearing reports success although null is no
    // temperature.
    QVERIFY(settings.setOption("temperature", nullptr));
    // A cleared option is gone from the object. Had it been stored as null, the dump would show
    // "mirostat":null.
    QCOMPARE(settings.options.dump(), R"({"penalize_newline":"yes"})");
    QVERIFY(settings.setOption("penalize_newline", nullptr));
    // Settings whose last option was cleared count as default again, the same as settings never
    // touched.
    QVERIFY(settings.isDefault());
}

// keep_alive in Go's duration syntax or as seconds; seconds go as a number, a duration as the
// string typed.
void TestGenerationSettings::keepAlive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // JSON; empty: refused

    QTest::newRow("5m") << u"5m"_s << R"("5m")"_ba;
    QTest::newRow("1h30m") << u"1h30m"_s << R"("1h30m")"_ba;
    QTest::newRow("1.5h") << u"1.5h"_s << R"("1.5h")"_ba;
    QTest::newRow("300ms") << u"300ms"_s << R"("300ms")"_ba;
    // A sign may stand before a duration, and the text is sent with it, unchanged.
    QTest::newRow("-5m keeps it") << u"-5m"_s << R"("-5m")"_ba;
    QTest::newRow("0 unloads") << u"0"_s << "0"_ba;
    QTest::newRow("-1 keeps it") << u"-1"_s << "-1"_ba;
    QTest::newRow("300 seconds") << u"300"_s << "300"_ba;
    QTest::newRow("5 seconds") << u"5"_s << "5"_ba;
    // A bare number may have a fraction and still goes without quotes, as 1.5 and not "1.5".
    QTest::newRow("1.5 seconds") << u"1.5"_s << "1.5"_ba;
    QTest::newRow("space before the unit") << u"5 m"_s << QByteArray();
    QTest::newRow("a word") << u"abc"_s << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("unit first") << u"m5"_s << QByteArray();
    // Unit letters are case-sensitive: 5m is taken above, 5M is not.
    QTest::newRow("unit in capitals") << u"5M"_s << QByteArray();
    // Go's largest duration unit is the hour, so days have no letter of their own.
    QTest::newRow("unknown unit") << u"5d"_s << QByteArray();
    // Each unit needs its own number: 1h is complete, then m follows with no digits.
    QTest::newRow("a unit without a number after the first") << u"1hm"_s << QByteArray();
}

void TestGenerationSettings::keepAlive()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    QCOMPARE(GenerationSettings::checkKeepAlive(text), !sent.isEmpty());
    // An empty cell stands for a refusal, so there is no value to compare; keepAliveValue is only
    // asked about text that checkKeepAlive took.
    if (sent.isEmpty())
        return;
    GenerationSettings settings;
    settings.keepAlive = text;
    // The dump tells the two kinds apart: 300 comes out bare, 5m comes out in quotes.
    QCOMPARE(QByteArray::fromStdString(settings.keepAliveValue().dump()), sent);
}

// Text that is one complete JSON value is read as that value; anything else becomes a JSON string
// of the text as typed.
void TestGenerationSettings::readValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("value"); // JSON

    QTest::newRow("a fraction") << u"0.2"_s << "0.2"_ba;
    QTest::newRow("a whole number") << u"42"_s << "42"_ba;
    QTest::newRow("a negative number") << u"-1"_s << "-1"_ba;
    QTest::newRow("true") << u"true"_s << "true"_ba;
    QTest::newRow("false") << u"false"_s << "false"_ba;
    QTest::newRow("a word") << u"abc"_s << R"("abc")"_ba;
    QTest::newRow("a JSON string") << uR"("x")"_s << R"("x")"_ba;
    // The input is four characters, quote, backslash, n, quote. Read as JSON it is a single line
    // break, which the dump escapes again.
    QTest::newRow("a JSON string's escape") << uR"("\n")"_s << R"("\n")"_ba;
    QTest::newRow("an array") << u"[1]"_s << "[1]"_ba;
    QTest::newRow("empty") << QString() << R"("")"_ba;
    // Well-formed as JSON, but a double ends near 1.8e308, so the number can't be held and the
    // text is kept instead.
    QTest::newRow("beyond a double: the text") << u"1e400"_s << R"("1e400")"_ba;
    QTest::newRow("two numbers: the text") << u"1 2"_s << R"("1 2")"_ba;
    QTest::newRow("Chinese") << u"用户"_s << R"("用户")"_ba;
}

void TestGenerationSettings::readValue()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, value);
    // The expected cell is parsed and dumped as well, so that spacing and escapes are the same on
    // both sides and only the value decides.
    QCOMPARE(QByteArray::fromStdString(GenerationSettings::readValue(text).dump()),
        QByteArray::fromStdString(ordered_json::parse(value.toStdString()).dump()));
}

void TestGenerationSettings::parseFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("format"); // JSON; empty: refused

    QTest::newRow("json") << u"json"_s << R"("json")"_ba;
    QTest::newRow("json with spaces around") << u" json\n"_s << R"("json")"_ba;
    // "required" stands before "properties" and "b" before "a" on purpose: a JSON type that sorts
    // its keys would put "properties" first and "type" last.
    QTest::newRow("a schema, its order kept")
        << uR"({"type": "object", "required": ["b", "a"], "properties": {"b": {}, "a": {}}})"_s
        << R"({"type":"object","required":["b","a"],"properties":{"b":{},"a":{}}})"_ba;
    QTest::newRow("an empty object") << u"{}"_s << "{}"_ba;
    QTest::newRow("JSON in capitals") << u"JSON"_s << QByteArray();
    // Valid JSON, yet refused: json is taken as a bare word, and apart from it only an object will
    // do.
    QTest::newRow("a JSON string") << uR"("json")"_s << QByteArray();
    QTest::newRow("an array") << u"[1]"_s << QByteArray();
    QTest::newRow("cut short") << uR"({"type": )"_s << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestGenerationSettings::parseFormat()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, format);
    const std::optional<ordered_json> parsed = GenerationSettings::parseFormat(text);
    // Refusal is an empty optional, for broken JSON too, not an exception. A mismatch ends the
    // test here.
    QCOMPARE(parsed.has_value(), !format.isEmpty());
    if (parsed)
        QCOMPARE(QByteArray::fromStdString(parsed->dump()), format);
}

void TestGenerationSettings::summary_data()
{
    QTest::addColumn<GenerationSettings>("settings");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");

    // Makes a row's settings from the defaults. The change must take its argument by reference, or
    // it would alter a copy and the row would hold plain defaults.
    const auto with = [](auto change) {
        GenerationSettings settings;
        change(settings);
        return settings;
    };
    QTest::newRow("nothing set") << GenerationSettings() << QString() << QString();
    // The system prompt comes last in the summary, as a mere label, but first in the details, with
    // its text. The details also use longer option names and add the key.
    QTest::newRow("options, then the system prompt")
        << with([](auto& s) {
               s.system = u"你是猫"_s;
               s.setOption("temperature", 0.2);
               s.setOption("seed", 42);
               s.setOption("num_ctx", 8192);
           })
        << u"温度 0.2 · 种子 42 · 上下文 8192 · 系统提示词"_s
        << u"系统提示词: 你是猫\n温度 (temperature): 0.2\n种子 (seed): 42\n"
           "上下文长度 (num_ctx): 8192"_s;
    // keepAlive is set first here and still shown last: its place doesn't depend on when it was
    // set. The stop words themselves appear only in the details, and an option without a rule goes
    // by its bare key.
    QTest::newRow("stop words, an unknown option, think, format, keep_alive")
        << with([](auto& s) {
               s.keepAlive = u"5m"_s;
               s.format = "json";
               s.think = false;
               s.setOption("stop", ordered_json::array({ "a", "b" }));
               s.setOption("mirostat", 1);
           })
        << u"停止词 · mirostat 1 · 思考 关闭 · 格式 JSON · 保持加载 5m"_s
        << u"停止词 (stop): [\"a\",\"b\"]\nmirostat: 1\n思考: 关闭\n输出格式: JSON\n保持加载: 5m"_s;
    QTest::newRow("a schema, thinking on, no limit")
        << with([](auto& s) {
               s.format = *GenerationSettings::parseFormat(u"{\"type\": \"object\"}"_s);
               s.think = true;
               s.setOption("num_predict", -1);
           })
        << u"最大长度 -1 · 思考 开启 · 格式 JSON Schema"_s
        << u"最大生成长度 (num_predict): -1\n思考: 开启\n输出格式: JSON Schema {\"type\":\"object\"}"_s;
    // A long system prompt is one line in the tooltip, cut.
    QTest::newRow("a long system prompt")
        << with([](auto& s) { s.system = u"第一行\n"_s + QString(300, u'猫'); }) << u"系统提示词"_s
        << u"系统提示词: 第一行 "_s + QString(196, u'猫') + u'…';
}

void TestGenerationSettings::summary()
{
    QFETCH(GenerationSettings, settings);
    QFETCH(QString, summary);
    QFETCH(QString, details);
    QCOMPARE(settings.summary(), summary);
    // summary() must be exactly these items joined, in the same order; with nothing set the list
    // joins to an empty string.
    QCOMPARE(settings.summaryItems().join(u" · "_s), summary);
    // In the long prompt's row, three characters, the line break turned into a space and 196 more
    // make 200; the rest gives way to the ellipsis.
    QCOMPARE(settings.details(), details);
}

// Runs on a QCoreApplication without a GUI, so a test added here can't create widgets.
QTEST_GUILESS_MAIN(TestGenerationSettings)
#include "tst_generationsettings.moc"
