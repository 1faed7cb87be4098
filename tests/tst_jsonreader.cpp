// The reader of server JSON: the same tree as the library's own reading, members in the order
// received and duplicate keys as the library treats them, the depth bound, the failures, and the
// abort.

#include "json/jsonreader.h"

#include <QtTest>

using nlohmann::ordered_json;
using Reason = Failure::Kind;

// Lets QVariant hold the enum, which is how the test table stores the reason column. Reason is an
// alias of the same type, so rows written with it match.
Q_DECLARE_METATYPE(Failure::Kind)

namespace {

// The inner text adds its own level when it is a container: nested(2, "{}") gives [[{}]], three
// levels deep, while the default "0" adds none.
QByteArray nested(int levels, const QByteArray& inner = "0")
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// An object of `count` members "k0", "k1", ..., then `repeats` of them again with new values.
QByteArray manyKeys(int count, const QList<int>& repeats)
{
    // For example, manyKeys(2, { 0 }) gives {"k0":0,"k1":1,"k0":{"again":0}}. A repeat carries an
    // object where the first value was a number, so the tree shows which of the two was kept.
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
    for (int i : repeats)
        text += "\"k" + QByteArray::number(i) + "\":{\"again\":" + QByteArray::number(i) + "},";
    // Drops the comma after the last member. There must be at least one member, since otherwise
    // this would take the opening brace.
    text.chop(1);
    return text + '}';
}

} // namespace

class TestJsonReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameTreeAsTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("members in the order received")
            << QByteArray(R"({"z":1,"a":[true,null],"m":{"y":"x","b":2}})");
        QTest::newRow("duplicate: the later value at the first one's place")
            << QByteArray(R"({"a":1,"b":2,"a":[3]})");
        // Key 17 comes three times in all, so a repeat of a repeat must land in the same place
        // too.
        QTest::newRow("duplicates in a large object, first and last and middle")
            << manyKeys(40, { 0, 39, 17, 17 });
        QTest::newRow("duplicate at the size where the keys get a hash") << manyKeys(8, { 7, 0 });
        QTest::newRow("duplicates in nested objects") << QByteArray(
            R"({"o":{"a":1,"a":2},"p":[{"b":1,"c":2,"b":{"d":3,"d":4}}],"o":{"e":5}})");
        // 1e-400 underflows to zero without an error, and the last number is 2^64, one more than
        // an unsigned 64-bit integer holds, so it becomes a double.
        QTest::newRow("numbers in every form") << QByteArray(
            R"([0,-0,1,-1,1.0,1.5e3,1e-400,18446744073709551615,-9223372036854775808,18446744073709551616])");
        QTest::newRow("strings with escapes")
            << QByteArray("[\"\\u001b[2J\\r\\n\",\"\\ud83d\\ude00\",\"汉字\",\"\"]");
        QTest::newRow("a scalar alone") << QByteArray(" \"text\" ");
        QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[],"c":[{}]})");
        // 511 arrays and the object inside them make 512; the failing row with 512 arrays is one
        // level more.
        QTest::newRow("512 levels, the most there may be") << nested(511, "{}");
    }
    void sameTreeAsTheLibrary()
    {
        QFETCH(QByteArray, text);
        // The library's own parse is the reference and throws on bad text, so rows here must be
        // valid JSON.
        const ordered_json expected = ordered_json::parse(text.toStdString());
        const Result<ordered_json> read = JsonReader::read(text);
        QVERIFY(read);
        // The dumped text shows member order and keeps 1 apart from 1.0, which compare equal as
        // values.
        QCOMPARE(
            QByteArray::fromStdString(read->dump()), QByteArray::fromStdString(expected.dump()));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("a number beyond a double's range")
            << QByteArray(R"({"version":"0.5.7","x":1e400})") << Reason::OutOfRange;
        QTest::newRow("below a double's range") << QByteArray("[-1e400]") << Reason::OutOfRange;
        // The byte C3 opens a two-byte sequence, but the parenthesis after it is no continuation
        // byte.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xc3(\"}") << Reason::NotJson;
        QTest::newRow("text after the value") << QByteArray("{} {}") << Reason::NotJson;
        QTest::newRow("empty") << QByteArray() << Reason::NotJson;
        QTest::newRow("an HTML page")
            << QByteArray("<html>502 Bad Gateway</html>") << Reason::NotJson;
        QTest::newRow("513 levels") << nested(512, "{}") << Reason::TooDeep;
        // This text is also incomplete, yet the expected reason is the depth: the bound is passed
        // long before the end of the text is reached.
        QTest::newRow("65,000 unclosed [") << QByteArray(65000, '[') << Reason::TooDeep;
        QByteArray many = "[";
        // The loop writes maxValues zeros and the closing piece adds one more, so the row follows
        // the constant if it changes.
        for (qsizetype i = 0; i < JsonReader::maxValues; ++i)
            many += "0,";
        QTest::newRow("one value more than the bound") << many + "0]" << Reason::TooMany;
        QTest::newRow("an error member nested 65,000 deep")
            << QByteArray("{\"error\":") + QByteArray(65000, '[') << Reason::TooDeep;
    }
    void failures()
    {
        QFETCH(QByteArray, text);
        QFETCH(Reason, reason);
        const Result<ordered_json> read = JsonReader::read(text);
        QVERIFY(!read);
        QCOMPARE(read.error().kind(), reason);
        QVERIFY(!read.error().message().isEmpty());
    }

    void abortEndsTheReading()
    {
        const QByteArray text = manyKeys(1000, {});
        std::atomic<bool> abort { false };
        // A flag that stays false must not disturb the reading: all 1000 distinct keys arrive.
        QCOMPARE(JsonReader::read(text, &abort)->size(), 1000u);
        // Set before the call and not from a second thread, so the outcome does not depend on
        // timing. The result must be a failure, not a partial tree.
        abort = true;
        const Result<ordered_json> read = JsonReader::read(text, &abort);
        QVERIFY(!read);
        QCOMPARE(read.error().kind(), Reason::Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
