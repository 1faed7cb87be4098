// The generation settings as a value: which values each known option takes and why it refuses
// the others, the keep_alive syntax and how it is sent, values read as JSON would read them, and
// the answer's schema.

#include "settings/generationsettings.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Refusal = GenerationSettings::Refusal;
using Problem = Refusal::Problem;

// Runs the settings type against tables of JSON and typed text, checking for each row whether the
// input is taken and, if not, which Refusal comes back. A slot ending in _data fills the table,
// and Qt Test then runs its partner once per row, so both must use the same column names and
// types; the declaration below lets an optional Problem be such a column. Expected JSON travels as
// bytes and is mostly compared as dumped text, so key order and number form count. Every run
// builds its own settings, so no row depends on another.
Q_DECLARE_METATYPE(std::optional<Problem>)

class TestGenerationSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void unknownOptionsPassedOn();
    void keepAlive_data();
    void keepAlive();
    void readValue_data();
    void readValue();
    void parseSchema_data();
    void parseSchema();
};

// Each known option at the edges of what it takes, and what is wrong with the rest; a refused
// value leaves the settings as they were.
void TestGenerationSettings::rules_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // JSON
    QTest::addColumn<std::optional<Problem>>("refused"); // nullopt: taken

    // Key and value together form the row's name, so a failure reads like "top_k 1001" and points
    // at the exact case.
    const auto row = [](const char* key, const char* value, std::optional<Problem> refused) {
        QTest::addRow("%s %s", key, value) << QByteArray(key) << QByteArray(value) << refused;
    };
    // An empty optional, so that accepted rows read as a word and `!refused` is true for them.
    const std::optional<Problem> taken;
    row("temperature", "0", taken);
    row("temperature", "2", taken);
    row("temperature", "0.2", taken);
    row("temperature", "2.05", Problem::OutOfRange);
    row("temperature", "-0.1", Problem::OutOfRange);
    // The JSON type counts, not what the text could be converted to: 0.2 is in range, but the
    // quoted form is a string and is refused as no number.
    row("temperature", "\"0.2\"", Problem::NotANumber);
    row("temperature", "true", Problem::NotANumber);
    row("top_p", "1", taken);
    row("top_p", "1.01", Problem::OutOfRange);
    row("top_k", "1", taken);
    row("top_k", "1000", taken);
    row("top_k", "0", Problem::OutOfRange);
    // 1.5 lies between 1 and 1000, so it is refused for not being whole. That shares NotANumber
    // with values that are no numbers at all.
    row("top_k", "1.5", Problem::NotANumber);
    row("top_k", "1001", Problem::OutOfRange);
    row("seed", "42", taken);
    row("seed", "-1", taken);
    row("seed", "4.2", Problem::NotANumber);
    // 4294967296 is 2^32, one more than the largest seed taken.
    row("seed", "4294967296", Problem::OutOfRange);
    row("num_ctx", "255", Problem::OutOfRange);
    row("num_ctx", "256", taken);
    row("num_ctx", "1048576", taken);
    row("num_ctx", "1048577", Problem::OutOfRange);
    row("num_predict", "-1", taken);
    // The values taken are not one span: -1 is allowed by itself and 1 begins the ordinary range,
    // so 0 falls in the gap between them and must be refused.
    row("num_predict", "0", Problem::OutOfRange);
    row("num_predict", "-2", Problem::OutOfRange);
    row("num_predict", "1", taken);
    row("num_predict", "1048577", Problem::OutOfRange);
    row("repeat_penalty", "2", taken);
    row("repeat_penalty", "2.5", Problem::OutOfRange);
    // In the raw string \n stays an escape for the JSON parser, so the second word is two line
    // feeds. A word of white space alone is therefore taken; only one without characters is not.
    row("stop", R"(["a", "\n\n"])", taken);
    row("stop", R"([""])", Problem::NoWords);
    // One bad word refuses the whole list, even after a good one. A bare string is not treated as
    // a list of one.
    row("stop", R"(["a", ""])", Problem::NoWords);
    row("stop", "[]", Problem::NoWords);
    row("stop", "\"a\"", Problem::NoWords);
    row("stop", R"(["a", 1])", Problem::NoWords);
}

void TestGenerationSettings::rules()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(std::optional<Problem>, refused);
    const ordered_json json = ordered_json::parse(value.toStdString());

    // A key without a rule gives a null pointer, so this must be verified before the rule is used.
    const GenerationSettings::Rule* rule = GenerationSettings::rule(key.toStdString());
    QVERIFY(rule);
    const GenerationSettings::Checked<void> checked = rule->check(json);
    QCOMPARE(checked.has_value(), !refused);
    // The refusal names the rule as well as the problem, so whoever receives it can tell which
    // option was wrong.
    if (refused)
        QVERIFY(checked.error() == (Refusal { *refused, rule }));

    GenerationSettings settings;
    // A value set beforehand gives a refused call something to disturb: after seed 4.2 is refused,
    // seed must still be 7, while seed 42 replaces it.
    settings.setOption("seed", 7);
    const GenerationSettings before = settings;
    // setOption must give the same result as the rule's own check, so checking first and setting
    // directly cannot disagree.
    QVERIFY(settings.setOption(key.toStdString(), json) == checked);
    if (!refused)
        QCOMPARE(settings.options[key.toStdString()].dump(), json.dump());
    else
        QVERIFY(settings == before);
}

// Ollama accepts any option its runner knows: an unknown key is passed on as given; a null
// value clears an option.
void TestGenerationSettings::unknownOptionsPassedOn()
{
    // Without a rule there is nothing to check against, which is why both a number and a string
    // pass below.
    QVERIFY(!GenerationSettings::rule("mirostat"));
    GenerationSettings settings;
    QVERIFY(settings.setOption("mirostat", 2));
    QVERIFY(settings.setOption("penalize_newline", "yes"));
    QVERIFY(settings.setOption("temperature", 0.5));
    QCOMPARE(
        settings.options.dump(), R"({"mirostat":2,"penalize_newline":"yes","temperature":0.5})");
    // Null removes the key instead of storing a JSON null. It is accepted for temperature too,
    // although null is no number, so clearing has to come before the rule's check.
    QVERIFY(settings.setOption("mirostat", nullptr));
    QVERIFY(settings.setOption("temperature", nullptr));
    QCOMPARE(settings.options.dump(), R"({"penalize_newline":"yes"})");
    QVERIFY(settings.setOption("penalize_newline", nullptr));
    // Once the last option is cleared, nothing may linger that makes the settings differ from
    // untouched ones.
    QVERIFY(settings.isDefault());
}

// keep_alive in Go's duration syntax or as seconds; seconds go as a number, a duration as the
// string typed.
void TestGenerationSettings::keepAlive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // JSON; empty: refused

    // The inner quotes belong to the expected JSON: a duration is sent as a string, while the rows
    // of bare seconds expect a number without quotes.
    QTest::newRow("5m") << u"5m"_s << R"("5m")"_ba;
    QTest::newRow("1h30m") << u"1h30m"_s << R"("1h30m")"_ba;
    QTest::newRow("1.5h") << u"1.5h"_s << R"("1.5h")"_ba;
    QTest::newRow("300ms") << u"300ms"_s << R"("300ms")"_ba;
    QTest::newRow("-5m keeps it") << u"-5m"_s << R"("-5m")"_ba;
    QTest::newRow("0 unloads") << u"0"_s << "0"_ba;
    QTest::newRow("-1 keeps it") << u"-1"_s << "-1"_ba;
    QTest::newRow("300 seconds") << u"300"_s << "300"_ba;
    QTest::newRow("5 seconds") << u"5"_s << "5"_ba;
    QTest::newRow("1.5 seconds") << u"1.5"_s << "1.5"_ba;
    QTest::newRow("space before the unit") << u"5 m"_s << QByteArray();
    QTest::newRow("a word") << u"abc"_s << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("unit first") << u"m5"_s << QByteArray();
    QTest::newRow("unit in capitals") << u"5M"_s << QByteArray();
    QTest::newRow("unknown unit") << u"5d"_s << QByteArray();
    // "1h" is a complete part, but the "m" after it has no digits of its own, so every unit needs
    // a number, not just the first.
    QTest::newRow("a unit without a number after the first") << u"1hm"_s << QByteArray();
}

void TestGenerationSettings::keepAlive()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    const GenerationSettings::Checked<void> checked = GenerationSettings::checkKeepAlive(text);
    QCOMPARE(checked.has_value(), !sent.isEmpty());
    if (sent.isEmpty()) {
        // No rule is named here, since keep_alive is a member of its own and not one of the
        // options.
        QVERIFY(checked.error() == Refusal { Problem::NotADuration });
        return;
    }
    GenerationSettings settings;
    // The text is assigned directly, without passing through setOption, so only text that
    // checkKeepAlive has taken gets this far.
    settings.keepAlive = text;
    QCOMPARE(QByteArray::fromStdString(settings.keepAliveValue().dump()), sent);
}

// Text that is one complete JSON value is read as that value; anything else becomes a JSON string
// of the text itself, so no input is refused here.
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
    // The typed escape is decoded to a line feed when read, and dumping writes it as \n again.
    QTest::newRow("a JSON string's escape") << uR"("\n")"_s << R"("\n")"_ba;
    QTest::newRow("an array") << u"[1]"_s << "[1]"_ba;
    QTest::newRow("empty") << QString() << R"("")"_ba;
    // A double ends near 1.8e308, so 1e400 cannot be held; keeping the text avoids sending an
    // infinity or a changed number.
    QTest::newRow("beyond a double: the text") << u"1e400"_s << R"("1e400")"_ba;
    // The first number alone would parse, but text left over after it means the whole is not one
    // JSON value.
    QTest::newRow("two numbers: the text") << u"1 2"_s << R"("1 2")"_ba;
    QTest::newRow("Chinese") << u"用户"_s << R"("用户")"_ba;
}

void TestGenerationSettings::readValue()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, value);
    // The expected JSON is parsed and dumped as well, so both sides go through the same formatting
    // and only the values can differ.
    QCOMPARE(QByteArray::fromStdString(GenerationSettings::readValue(text).dump()),
        QByteArray::fromStdString(ordered_json::parse(value.toStdString()).dump()));
}

void TestGenerationSettings::parseSchema_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("format"); // JSON; empty: refused

    QTest::newRow("json, the format's own word, no schema") << u"json"_s << QByteArray();
    // "b" stands before "a" in both lists, so sorting the keys would show up here; only the white
    // space is dropped.
    QTest::newRow("a schema, its order kept")
        << uR"({"type": "object", "required": ["b", "a"], "properties": {"b": {}, "a": {}}})"_s
        << R"({"type":"object","required":["b","a"],"properties":{"b":{},"a":{}}})"_ba;
    // An object without members still counts as a schema, and its expected text "{}" is not empty,
    // so the row is not mistaken for a refusal.
    QTest::newRow("an empty object") << u"{}"_s << "{}"_ba;
    QTest::newRow("JSON in capitals") << u"JSON"_s << QByteArray();
    // This is valid JSON, yet refused: a schema has to be an object, so strings and arrays fail
    // even though they parse.
    QTest::newRow("a JSON string") << uR"("json")"_s << QByteArray();
    QTest::newRow("an array") << u"[1]"_s << QByteArray();
    QTest::newRow("cut short") << uR"({"type": )"_s << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestGenerationSettings::parseSchema()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, format);
    const GenerationSettings::Checked<ordered_json> parsed = GenerationSettings::parseSchema(text);
    QCOMPARE(parsed.has_value(), !format.isEmpty());
    if (parsed)
        QCOMPARE(QByteArray::fromStdString(parsed->dump()), format);
    else
        QVERIFY(parsed.error() == Refusal { Problem::NotASchema });
}

// Needs no window system, as only values are tested. The moc file is included after it because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestGenerationSettings)
#include "tst_generationsettings.moc"
