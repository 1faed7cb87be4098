// A server's text as a widget shows it: cut to its length at a character boundary, with "…" where
// it was cut, and on one line where the place is one line.

#include "text/servertext.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestServerText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void line_data();
    void line();
    void block_data();
    void block();
    void megabytesCostOnlyTheirHead();
};

// The limit counts UTF-16 units of the shown text, and the "…" takes one of them.
void TestServerText::line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxChars");
    QTest::addColumn<QString>("shown");

    // It counts as two units towards the limit.
    const QString face = u"😀"_s; // a surrogate pair
    QTest::newRow("short: as it came")
        << u"pulling manifest"_s << qsizetype(300) << u"pulling manifest"_s;
    QTest::newRow("empty") << QString() << qsizetype(10) << QString();
    QTest::newRow("exactly at the limit") << u"abcdefghij"_s << qsizetype(10) << u"abcdefghij"_s;
    // Nine characters and the "…" make the ten allowed.
    QTest::newRow("one over the limit") << u"abcdefghijk"_s << qsizetype(10) << u"abcdefghi…"_s;
    // Nine units would end between the halves of the pair, so only eight are kept and the result
    // is nine long.
    QTest::newRow("a pair across the cut: left out whole")
        << u"abcdefgh"_s + face + u"xyz"_s << qsizetype(10) << u"abcdefgh…"_s;
    // 7 + 2 units and the "…" fill the ten exactly.
    QTest::newRow("a pair just before the cut: kept")
        << u"abcdefg"_s + face + u"xyz"_s << qsizetype(10) << u"abcdefg"_s + face + u"…"_s;
    QTest::newRow("a pair exactly at the limit")
        << u"abcdefgh"_s + face << qsizetype(10) << u"abcdefgh"_s + face;
    // Each control becomes visible characters, while the printable "[2J" after the escape
    // character stays as it is.
    QTest::newRow("line breaks and controls stay on one line")
        << u"a\nb\r\tc\x1b[2J\u0085"_s << qsizetype(300) << u"a\\nb\\r\\tc\\x1b[2J\\u0085"_s;
    QTest::newRow("Unicode line and paragraph separators")
        << u"a\u2028b\u2029c"_s << qsizetype(300) << u"a\\u2028b\\u2029c"_s;
    // Escapes lengthen the text: the limit holds for what is shown.
    QTest::newRow("escapes that cross the limit")
        << u"ab\n\n\n\n"_s << qsizetype(6) << u"ab\\n\\…"_s;
    // Four characters and the "…": the limit is in characters, not UTF-8 bytes.
    QTest::newRow("Chinese") << u"这是错误这是错误"_s << qsizetype(5) << u"这是错误…"_s;
}

void TestServerText::line()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, maxChars);
    QFETCH(QString, shown);
    const QString result = ServerText::line(text, maxChars);
    QCOMPARE(result, shown);
    QVERIFY(result.size() <= maxChars);
    // Only an empty text may give an empty result, and it must give one.
    QVERIFY(!result.isEmpty() == !text.isEmpty());
    // A high surrogate at the end would be half of a pair.
    QVERIFY(result.isEmpty() || !result.back().isHighSurrogate());
}

void TestServerText::block_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line feeds and tabs kept")
        << u"大小: 2.0 GB\n参数:\t3.2B"_s << u"大小: 2.0 GB\n参数:\t3.2B"_s;
    // Even where several lines are allowed, a carriage return is escaped.
    QTest::newRow("other controls escaped") << u"a\r\x1b[2Jb"_s << u"a\\r\\x1b[2Jb"_s;
    // One character too many costs two, as the "…" needs a place: the result is toolTipChars long.
    QTest::newRow("cut at the tooltip's length") << QString(
        ServerText::toolTipChars + 1, u'x') << QString(ServerText::toolTipChars - 1, u'x') + u"…"_s;
}

void TestServerText::block()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ServerText::block(text), shown);
}

// Sixteen million characters of a word: only what is shown is read.
void TestServerText::megabytesCostOnlyTheirHead()
{
    // 4 << 20 is 4,194,304 copies of the word and its space.
    const QString huge = u"这是错误 "_s.repeated(4 << 20);
    const QString shown = ServerText::line(huge);
    // Without a second argument the limit is lineChars.
    QCOMPARE(shown.size(), ServerText::lineChars);
    QVERIFY(shown.endsWith(u'…'));
    // Less its "…", the result must be the unaltered beginning of the text.
    QVERIFY(huge.startsWith(shown.chopped(1)));
}

QTEST_MAIN(TestServerText)
#include "tst_servertext.moc"
