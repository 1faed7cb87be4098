// Answers that no model writes but a server can send: a line of a mebibyte, megabytes at once.
// Both views must show them without handing Qt's layout a block it needs seconds for: no line
// is longer than BoundedPlainText::maxBlockLength (plus the second half of a surrogate pair), no
// block longer than a line and the lines joined before it, the text is all there once the steps
// have run, and every step puts in a bounded part of it. The
// views are not shown, so that the test takes no layout time; what bounds the layout is what the
// documents hold.

#include "display/answerview.h"
#include "display/boundedplaintext.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "text/thinkingrewrite.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxBlock = BoundedPlainText::maxBlockLength;

qsizetype longestBlock(const QTextDocument& doc)
{
    qsizetype longest = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        longest = std::max<qsizetype>(longest, block.length() - 1);
    return longest;
}

// The longest run of a block between line separators: what Qt lays out without a break.
qsizetype longestLine(const QTextDocument& doc)
{
    qsizetype longest = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (const QStringView line : QStringView(block.text()).split(QChar::LineSeparator))
            longest = std::max(longest, line.size());
    return longest;
}

// What setPlainText makes of the text in bounded blocks.
QString plainReference(const QString& text)
{
    QTextDocument reference;
    reference.setPlainText(BoundedPlainText::bounded(text));
    return reference.toPlainText();
}

} // namespace

class TestBoundedPlainText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bounded_data();
    void bounded();
    void stepsAddUpToTheWhole_data();
    void stepsAddUpToTheWhole();
    void hostileAnswers_data();
    void hostileAnswers();
};

void TestBoundedPlainText::bounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString full(maxBlock, u'x');
    const QString emoji = u"\U0001F600"_s;
    QTest::newRow("short lines") << u"a\nb\r\nc\rd"_s << u"a\nb\r\nc\rd"_s;
    QTest::newRow("a full block") << full + u"\n"_s + full << full + u"\n"_s + full;
    QTest::newRow("one more") << full + u"y"_s << full + u"\ny"_s;
    QTest::newRow("three blocks and a bit")
        << full + full + full + u"end"_s << full + u"\n"_s + full + u"\n"_s + full + u"\nend"_s;
    QTest::newRow("a line break ends the block")
        << full + u"\r\n"_s + full + u"z"_s << full + u"\r\n"_s + full + u"\nz"_s;
    QTest::newRow("paragraph separator ends the block") << full + QChar(QChar::ParagraphSeparator)
            + full << full + QChar(QChar::ParagraphSeparator) + full;
    // Qt breaks the line there, and so a line of ours ends there too.
    QTest::newRow("line separator ends the line") << full.first(10) + QChar(QChar::LineSeparator)
            + full + u"y"_s << full.first(10) + QChar(QChar::LineSeparator) + full + u"\ny"_s;
    // A pair is never split: the block takes its second half too.
    QTest::newRow("surrogate pair on the edge") << full.first(maxBlock - 1) + emoji + u"ab"_s
                                                << full.first(maxBlock - 1) + emoji + u"\nab"_s;
    QTest::newRow("surrogate pair after the edge") << full + emoji << full + u"\n"_s + emoji;
}

void TestBoundedPlainText::bounded()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(BoundedPlainText::bounded(text), expected);
    QCOMPARE(BoundedPlainText::fits(text), expected == text);
}

void TestBoundedPlainText::stepsAddUpToTheWhole_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qsizetype>("stepLength");
    QTest::addColumn<qsizetype>("joinLength");
    const QString run = QString(maxBlock + 300, u'x');
    const QString breaks = u"a\r\n\r\rb\n\r"_s.repeated(40) + run + u"\r\n"_s + run;
    const QString lines = u"short line\n"_s.repeated(500) + u"\u2028"_s.repeated(3) + run;
    for (const qsizetype join : { qsizetype(0), qsizetype(100) }) {
        const QByteArray joined = join ? ", lines joined" : "";
        QTest::addRow("long run, small steps%s", joined.data())
            << run + run << qsizetype(500) << join;
        QTest::addRow("line breaks of all kinds%s", joined.data())
            << breaks << qsizetype(7) << join;
        QTest::addRow("surrogate pairs%s", joined.data())
            << u"\U0001F600"_s.repeated(maxBlock) << qsizetype(333) << join;
        QTest::addRow("thinking with a long line%s", joined.data())
            << u"<think>\n"_s + run + u"</think>\n\nAnswer.\n"_s << qsizetype(1000) << join;
        QTest::addRow("short lines and separators%s", joined.data())
            << lines << qsizetype(300) << join;
    }
}

// Streamed in random pieces, with the thinking rule moving at the end as in the Markdown view,
// each text shown in steps of `stepLength` ends up as the whole text shown at once.
void TestBoundedPlainText::stepsAddUpToTheWhole()
{
    QFETCH(QString, answer);
    QFETCH(qsizetype, stepLength);
    QFETCH(qsizetype, joinLength);

    QTextDocument doc;
    BoundedPlainText plain(stepLength, joinLength);
    QRandomGenerator random(7);
    bool first = true;
    for (qsizetype pos = 0; pos < answer.size();) {
        pos = std::min(answer.size(), pos + 1 + random.bounded(2 * stepLength));
        const QString text = rewriteThinking(answer.first(pos));
        int steps = 1;
        for (bool complete = plain.show(&doc, text, first); !complete; complete = plain.step(&doc))
            ++steps;
        first = false;
        QVERIFY(steps <= 2 + text.size() / (stepLength - 2));
        QCOMPARE(doc.toPlainText(), plainReference(text));
        QVERIFY(longestLine(doc) <= maxBlock + 1);
        QVERIFY(longestBlock(doc) <= std::max(maxBlock, joinLength) + maxBlock + 1);
    }
    // Joined, a block holds several lines.
    if (joinLength > 0 && answer.count(u'\n') > 100)
        QVERIFY(doc.blockCount() < answer.count(u'\n') / 5);
}

void TestBoundedPlainText::hostileAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qsizetype>("chunk");
    QTest::newRow("a line of 1 MiB of x, in 1 KiB pieces")
        << QString(1 << 20, u'x') << qsizetype(1024);
    QTest::newRow("a line of 4 MiB of words, at once")
        << u"word "_s.repeated((4 << 20) / 5) << qsizetype(4 << 20);
    // Ten tokens an update: each one lays out the growing last block of the raw view again.
    QTest::newRow("16,000 tokens of 8 characters without spaces")
        << u"abcdefgh"_s.repeated(16000) << qsizetype(80);
    QTest::newRow("a thinking section of long lines") << u"<think>\n"_s
            + QString(QString(20000, u'y') + u"\n"_s).repeated(10)
            + u"</think>\nDone"_s << qsizetype(3000);
}

// Through both updaters, as the window uses them: the Markdown view falls back to plain text,
// and neither view holds a block that Qt would need long to lay out.
void TestBoundedPlainText::hostileAnswers()
{
    QFETCH(QString, answer);
    QFETCH(qsizetype, chunk);

    QPlainTextEdit raw;
    AnswerView view;
    RawUpdater plain(&raw);
    MarkdownUpdater markdown(&view);
    markdown.setBudget(std::chrono::hours(1)); // the shape decides, on any machine
    qsizetype longestRaw = 0, longestRawBlock = 0, longestMarkdown = 0;
    for (qsizetype pos = 0; pos < answer.size();) {
        pos = std::min(answer.size(), pos + chunk);
        const QString sofar = answer.first(pos);
        plain.show(sofar);
        markdown.show(rewriteThinking(sofar));
        // Every update is checked where it could go wrong; the long ones only now and then.
        if (chunk >= 1024 || pos % 4096 < chunk || pos == answer.size()) {
            longestRaw = std::max(longestRaw, longestLine(*raw.document()));
            longestRawBlock = std::max(longestRawBlock, longestBlock(*raw.document()));
            longestMarkdown = std::max(longestMarkdown, longestBlock(*view.document()));
        }
    }
    QTRY_VERIFY(plain.complete() && markdown.complete());
    QVERIFY(markdown.showsPlainText());
    QVERIFY2(longestRaw <= maxBlock, qPrintable(QString::number(longestRaw)));
    QVERIFY2(longestRawBlock <= maxBlock + RawUpdater::joinLength,
        qPrintable(QString::number(longestRawBlock)));
    QVERIFY2(longestMarkdown <= maxBlock, qPrintable(QString::number(longestMarkdown)));
    QCOMPARE(raw.toPlainText(), plainReference(answer));
    QCOMPARE(view.toPlainText(), plainReference(rewriteThinking(answer)));
}

QTEST_MAIN(TestBoundedPlainText)
#include "tst_boundedplaintext.moc"
