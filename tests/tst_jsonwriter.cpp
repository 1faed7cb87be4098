/*
 * Pins down, byte for byte, what the two JSON writers produce: the one-line request body of
 * generateBody and the tree text of indented, with four spaces per level. The table-driven tests
 * take rows of input and expected text from the method of the same name ending in _data. Some
 * results are also parsed again with ordered_json, which keeps member order, to show that the text
 * still carries the same data. The tests share no state: each builds its own input or reads a
 * fixture from disk.
 */
#include "json/jsonwriter.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// QTest runs the private slots as tests and calls a slot ending in _data first, to fill the table
// for the slot it is named after. A new table therefore needs both names to match, and a helper
// such as loadFixture stays outside the slots section.
class TestJsonWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generateBodyWorkedExamples();
    void escapes_data();
    void escapes();
    void invalidUtf8_data();
    void invalidUtf8();
    void layout_data();
    void layout();
    void numbers_data();
    void numbers();
    void showRoundTrip_data();
    void showRoundTrip();
    void chineseSystemPrompt();
    void settingsMembers_data();
    void settingsMembers();

private:
    static ordered_json loadFixture(const QString& name);
};

// Gives a null value when the file can't be opened, so callers check for an object or a member
// before they rely on the content. Malformed JSON makes parse throw instead. The directory macro
// must expand to a string literal, since QStringLiteral takes nothing else.
ordered_json TestJsonWriter::loadFixture(const QString& name)
{
    QFile file(QDir(QStringLiteral(MORVANE_FIXTURES)).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ordered_json::parse(file.readAll().toStdString());
}

void TestJsonWriter::generateBodyWorkedExamples()
{
    const QByteArray chinese = JsonWriter::generateBody(u"qwen2.5:0.5b"_s, u"你是谁"_s);
    QCOMPARE(chinese, R"({"model": "qwen2.5:0.5b", "prompt": "\u4f60\u662f\u8c01"})"_ba);
    // The three characters take 18 bytes as six-byte escapes. With 37 bytes up to and including
    // the opening quote of the prompt, and 2 for the closing quote and brace, that makes 57.
    QCOMPARE(chinese.size(), 57);

    // U+1F600 lies above U+FFFF, so it is written as two escapes: 0x1F600 - 0x10000 = 0xF600,
    // whose upper ten bits give d83d and lower ten bits de00.
    QCOMPARE(JsonWriter::generateBody(u"qwen2.5:0.5b"_s, QString::fromUcs4(U"\U0001F600", 1)),
        R"({"model": "qwen2.5:0.5b", "prompt": "\ud83d\ude00"})"_ba);

    // Pictures follow the prompt in the same style; without them the body is as above.
    QCOMPARE(JsonWriter::generateBody(u"llava"_s, u"\n\n 「翻译」"_s, { "iVBORw0KGgo=", "AAAA" }),
        R"({"model": "llava", "prompt": "\n\n \u300c\u7ffb\u8bd1\u300d", "images": ["iVBORw0KGgo=", "AAAA"]})"_ba);
    QCOMPARE(JsonWriter::generateBody(u"qwen2.5:0.5b"_s, u"你是谁"_s, {}), chinese);
}

// One escape set for both writers: each row goes through the request body and, where the text
// can be held as UTF-8, through the indented writer too.
void TestJsonWriter::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("quoted");

    // The solidus may be escaped in JSON but doesn't have to be; this row fixes that it is left
    // alone.
    QTest::newRow("printable ascii kept, solidus too")
        << u" Az09~/:{}[],"_s << R"(" Az09~/:{}[],")"_ba;
    QTest::newRow("quote and backslash") << u"a\"b\\c"_s << R"("a\"b\\c")"_ba;
    QTest::newRow("short escapes") << u"\b\f\n\r\t"_s << R"("\b\f\n\r\t")"_ba;
    // The _s literal knows its length, so the leading NUL is part of the text and doesn't end it.
    // These controls have no short form here, hence four hex digits.
    QTest::newRow("other controls") << u"\0\x01\x0b\x1f"_s << R"("\u0000\u0001\u000b\u001f")"_ba;
    // JSON allows DEL unescaped. The writers escape it all the same, which keeps the output within
    // printable ASCII.
    QTest::newRow("DEL") << u"\x7f"_s << R"("\u007f")"_ba;
    QTest::newRow("latin-1 and C1") << u"é\x80\xff"_s << R"("\u00e9\u0080\u00ff")"_ba;
    QTest::newRow("CJK, lower-case hex") << u"你是谁"_s << R"("\u4f60\u662f\u8c01")"_ba;
    QTest::newRow("BOM and U+FFFD") << u"\ufeff\ufffd"_s << R"("\ufeff\ufffd")"_ba;
    QTest::newRow("above U+FFFF as surrogate pair")
        << QString::fromUcs4(U"a\U0001F600\U0010FFFF", 3) << R"("a\ud83d\ude00\udbff\udfff")"_ba;
    // The x after the surrogate shows that the writer neither swallows the next character nor
    // replaces the unpaired half with U+FFFD.
    QTest::newRow("lone high surrogate kept as is")
        << QString(QChar(0xd83d) + u"x"_s) << R"("\ud83dx")"_ba;
    QTest::newRow("lone low surrogate kept as is")
        << QString(u"x"_s + QChar(0xde00)) << R"("x\ude00")"_ba;
    QTest::newRow("empty") << QString() << R"("")"_ba;
}

void TestJsonWriter::escapes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, quoted);

    const QByteArray body = JsonWriter::generateBody(u"m"_s, text);
    // The expected body is built around the quoted column, so a row states just the string
    // literal, quotes included.
    QCOMPARE(body, QByteArray("{\"model\": \"m\", \"prompt\": " + quoted + '}'));

    // A lone surrogate has no UTF-8 form, so it cannot reach the tree nor come back from parsing.
    if (!text.isValidUtf16())
        return;
    // The expected literal is pure ASCII, so fromLatin1 converts it without loss.
    QCOMPARE(JsonWriter::indented(ordered_json(text.toStdString())), QString::fromLatin1(quoted));

    const ordered_json parsed = ordered_json::parse(body.toStdString());
    // Exactly two members, with model first: default settings and no pictures must add nothing.
    QCOMPARE(parsed.size(), 2u);
    QCOMPARE(parsed.begin().key(), "model");
    // Compared as bytes: QString::fromStdString would drop a leading U+FEFF.
    QCOMPARE(QByteArray::fromStdString(parsed.at("model").get<std::string>()), "m"_ba);
    QCOMPARE(QByteArray::fromStdString(parsed.at("prompt").get<std::string>()), text.toUtf8());
}

void TestJsonWriter::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("quoted");

    // The byte 0xff occurs nowhere in valid UTF-8; its neighbours a and z must survive.
    QTest::newRow("stray byte") << "a\xffz"_ba << uR"("a\ufffdz")"_s;
    QTest::newRow("lone continuation byte") << "\x80"_ba << uR"("\ufffd")"_s;
    // The decoder replaces byte by byte, a sequence cut off at the end included.
    QTest::newRow("truncated at end") << "ok\xe4\xbd"_ba << uR"("ok\ufffd\ufffd")"_s;
    // These three bytes would decode to U+D800, which UTF-8 forbids, so each byte becomes one
    // U+FFFD.
    QTest::newRow("encoded surrogate") << "\xed\xa0\x80"_ba << uR"("\ufffd\ufffd\ufffd")"_s;
    QTest::newRow("valid around invalid")
        << "\xe4\xbd\xa0\xff\xe5\xa5\xbd"_ba << uR"("\u4f60\ufffd\u597d")"_s;
}

// Only the tree writer is tested here, because generateBody takes its text as QString.
// ordered_json stores the bytes of a std::string unchecked, so invalid ones come to light when the
// text is written.
void TestJsonWriter::invalidUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, quoted);

    QCOMPARE(JsonWriter::indented(ordered_json(bytes.toStdString())), quoted);
    ordered_json object;
    // Member names must go through the same replacement and escaping as values.
    object[bytes.toStdString()] = 1;
    QCOMPARE(JsonWriter::indented(object), QString(u"{\n    "_s + quoted + u": 1\n}"_s));
}

void TestJsonWriter::layout_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty object") << "{}"_ba << u"{}"_s;
    QTest::newRow("empty array") << "[]"_ba << u"[]"_s;
    QTest::newRow("scalar") << "true"_ba << u"true"_s;
    // The names are not in alphabetical order, so a writer or tree that sorted them would fail.
    QTest::newRow("members in received order")
        << R"({"z":1,"a":false,"m":null})"_ba
        << u"{\n    \"z\": 1,\n    \"a\": false,\n    \"m\": null\n}"_s;
    QTest::newRow("nested, empty containers inline")
        << R"({"details":{"families":["llama",[]],"empty":{}},"list":[{},[1,{"k":"v"}]]})"_ba
        << uR"({
    "details": {
        "families": [
            "llama",
            []
        ],
        "empty": {}
    },
    "list": [
        {},
        [
            1,
            {
                "k": "v"
            }
        ]
    ]
})"_s;
}

void TestJsonWriter::layout()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    QCOMPARE(JsonWriter::indented(ordered_json::parse(json.toStdString())), expected);
}

void TestJsonWriter::numbers_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("written");

    // The rows together fix the format: exponent form below 1e-4 and from 1e16 on, with a sign and
    // at least two exponent digits, and otherwise plain digits, with .0 on whole floats. Integers
    // never get a fraction.
    QTest::newRow("small, exponent form") << "0.000001"_ba << u"1e-06"_s;
    QTest::newRow("fixture epsilon") << "0.00001"_ba << u"1e-05"_s;
    QTest::newRow("large, exponent form") << "1.5e20"_ba << u"1.5e+20"_s;
    QTest::newRow("three-digit exponent") << "1e100"_ba << u"1e+100"_s;
    QTest::newRow("largest double") << "1.7976931348623157e308"_ba << u"1.7976931348623157e+308"_s;
    QTest::newRow("smallest denormal") << "5e-324"_ba << u"5e-324"_s;
    QTest::newRow("whole float keeps .0") << "2.0"_ba << u"2.0"_s;
    QTest::newRow("whole float from exponent") << "1E2"_ba << u"100.0"_s;
    QTest::newRow("-4 stays plain") << "1e-4"_ba << u"0.0001"_s;
    QTest::newRow("1e15 stays plain") << "1e15"_ba << u"1000000000000000.0"_s;
    QTest::newRow("1e16 turns exponent") << "1e16"_ba << u"1e+16"_s;
    // Doubles of this size are 2 apart, so this is the last one before 1e16 and pins the switch to
    // exponent form from below.
    QTest::newRow("below 1e16, 16 digits") << "9999999999999998.0"_ba << u"9999999999999998.0"_s;
    QTest::newRow("shortest 0.1") << "0.1"_ba << u"0.1"_s;
    // This is the double next to 0.3. All 17 digits are needed, as anything shorter would read
    // back as a different number.
    QTest::newRow("shortest 0.3") << "0.30000000000000004"_ba << u"0.30000000000000004"_s;
    QTest::newRow("fraction") << "123.456"_ba << u"123.456"_s;
    QTest::newRow("negative fraction") << "-2.5"_ba << u"-2.5"_s;
    QTest::newRow("negative exponent form") << "-1.25e-7"_ba << u"-1.25e-07"_s;
    QTest::newRow("negative zero") << "-0.0"_ba << u"-0.0"_s;
    QTest::newRow("zero float") << "0.0"_ba << u"0.0"_s;
    QTest::newRow("integer") << "8030261248"_ba << u"8030261248"_s;
    QTest::newRow("zero integer") << "0"_ba << u"0"_s;
    QTest::newRow("negative integer") << "-7"_ba << u"-7"_s;
    // The two integer limits would lose digits on a detour through double, so they show that
    // signed and unsigned values are written as integers.
    QTest::newRow("int64 min") << "-9223372036854775808"_ba << u"-9223372036854775808"_s;
    QTest::newRow("uint64 max") << "18446744073709551615"_ba << u"18446744073709551615"_s;
}

void TestJsonWriter::numbers()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, written);

    QCOMPARE(JsonWriter::indented(ordered_json::parse(received.toStdString())), written);
    // In an array too, so a number is not only ever checked as the whole text.
    QCOMPARE(JsonWriter::indented(ordered_json::parse("[" + received.toStdString() + "]")),
        QString(u"[\n    "_s + written + u"\n]"_s));
}

void TestJsonWriter::showRoundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("with system") << u"show-with-system.json"_s;
    QTest::newRow("qwen3 thinking") << u"show-qwen3-thinking.json"_s;
    QTest::newRow("llava docs") << u"show-llava-docs.json"_s;
}

void TestJsonWriter::showRoundTrip()
{
    QFETCH(QString, fixture);
    const ordered_json original = loadFixture(fixture);
    // Stops here when the fixture couldn't be read, since a null tree would pass the round trip
    // without testing anything.
    QVERIFY(original.is_object() && !original.empty());

    const QString text = JsonWriter::indented(original);
    QVERIFY(!text.endsWith(u'\n'));
    for (const QStringView line : QStringView(text).split(u'\n'))
        QVERIFY2(!line.endsWith(u' '), qPrintable(line.toString()));
    // Whatever the fixture holds, the text must be printable ASCII plus the line feeds of the
    // layout; everything else has to appear as an escape.
    for (const QChar ch : text)
        QVERIFY((ch.unicode() >= 0x20 && ch.unicode() <= 0x7e) || ch == u'\n');

    const ordered_json reread = ordered_json::parse(text.toStdString());
    // dump() tells 2 from 2.0 and keeps member order, which == on the trees would not check.
    QCOMPARE(reread.dump(), original.dump());
}

void TestJsonWriter::chineseSystemPrompt()
{
    ordered_json show = loadFixture(u"show-with-system.json"_s);
    QVERIFY(show.contains("system"));
    // Assigning to an existing member keeps its place in ordered_json. The expected line below
    // ends in a comma, so the member must not be the last one in the fixture.
    show["system"] = "你是一个乐于助人的助手。";

    const QString text = JsonWriter::indented(show);
    QVERIFY(text.contains(
        uR"(    "system": "\u4f60\u662f\u4e00\u4e2a\u4e50\u4e8e\u52a9\u4eba\u7684\u52a9\u624b\u3002",)"_s));
    QVERIFY(!text.contains(u"你"_s));
}

// Each setting in use adds exactly its member after the prompt (and the pictures); the defaults
// add none, which the worked examples above check.
void TestJsonWriter::settingsMembers_data()
{
    QTest::addColumn<GenerationSettings>("settings");
    QTest::addColumn<QByteArray>("members");

    // Starts from default settings and applies one row's change, so that a row shows nothing but
    // what differs. The parameter is auto because every lambda has its own type.
    const auto with = [](auto change) {
        GenerationSettings settings;
        change(settings);
        return settings;
    };
    QTest::newRow("system prompt, escaped as the prompt")
        << with([](auto& s) { s.system = u"你是猫\n\"x\""_s; })
        << R"(, "system": "\u4f60\u662f\u732b\n\"x\"")"_ba;
    QTest::newRow("think on") << with([](auto& s) { s.think = true; }) << R"(, "think": true)"_ba;
    // An explicit false is written out, unlike the unset default, which adds no member.
    QTest::newRow("think off") << with([](auto& s) { s.think = false; })
                               << R"(, "think": false)"_ba;
    QTest::newRow("format json") << with([](auto& s) { s.format = "json"; })
                                 << R"(, "format": "json")"_ba;
    // Sorting would put properties first and type last, so this row also proves that the schema
    // keeps its own order.
    QTest::newRow("format schema, one line, in its order") << with([](auto& s) {
        s.format = *GenerationSettings::parseSchema(
            uR"({"type":"object","properties":{"a":{"type":"string"}},"required":["a"]})"_s);
    }) << R"(, "format": {"type": "object", "properties": {"a": {"type": "string"}}, "required": ["a"]})"_ba;
    QTest::newRow("options in the order set, numbers as typed") << with([](auto& s) {
        s.setOption("temperature", 0.2);
        s.setOption("seed", 42);
        s.setOption("num_ctx", 8192);
        s.setOption("top_p", 1.0);
    }) << R"(, "options": {"temperature": 0.2, "seed": 42, "num_ctx": 8192, "top_p": 1.0})"_ba;
    QTest::newRow("stop words") << with([](auto& s) {
        s.setOption("stop", ordered_json::array({ "\n\n", "用户:" }));
    }) << R"(, "options": {"stop": ["\n\n", "\u7528\u6237:"]})"_ba;
    QTest::newRow("unknown option passed on")
        << with([](auto& s) { s.setOption("mirostat", true); })
        << R"(, "options": {"mirostat": true})"_ba;
    QTest::newRow("keep_alive duration as a string")
        << with([](auto& s) { s.keepAlive = u"5m"_s; }) << R"(, "keep_alive": "5m")"_ba;
    // The texts 0 and -1 are written as bare numbers, while a duration with a unit, such as 5m,
    // stays a quoted string.
    QTest::newRow("keep_alive 0 as a number")
        << with([](auto& s) { s.keepAlive = u"0"_s; }) << R"(, "keep_alive": 0)"_ba;
    QTest::newRow("keep_alive -1 as a number")
        << with([](auto& s) { s.keepAlive = u"-1"_s; }) << R"(, "keep_alive": -1)"_ba;
    // The values are set in the reverse of the expected order, which shows that the writer decides
    // the order of the members, not the caller.
    QTest::newRow("all, in their order") << with([](auto& s) {
        s.keepAlive = u"1h"_s;
        s.setOption("num_predict", -1);
        s.format = "json";
        s.think = false;
        s.system = u"s"_s;
    }) << R"(, "system": "s", "think": false, "format": "json", "options": {"num_predict": -1}, "keep_alive": "1h")"_ba;
}

void TestJsonWriter::settingsMembers()
{
    QFETCH(GenerationSettings, settings);
    QFETCH(QByteArray, members);

    // The members column starts with its own comma and the closing brace comes last: for "think
    // on" the parts join to {"model": "m", "prompt": "p", "think": true}.
    QCOMPARE(JsonWriter::generateBody(u"m"_s, u"p"_s, {}, settings),
        R"({"model": "m", "prompt": "p")"_ba + members + '}');
    // With a picture, the same members must follow the images array unchanged.
    QCOMPARE(JsonWriter::generateBody(u"m"_s, u"p"_s, { "AAAA" }, settings),
        R"({"model": "m", "prompt": "p", "images": ["AAAA"])"_ba + members + '}');
    QVERIFY(
        !ordered_json::parse(JsonWriter::generateBody(u"m"_s, u"p"_s, {}, settings).toStdString())
             .is_discarded());
}

// Nothing here needs a window, so a core application is enough and the test runs without a
// display. The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
