// Code blocks in the window's answer view: a background from the view's palette, in a light and a
// dark theme, the system's fixed-width font, and lines that wrap at the view's width; a palette
// change restyles the answer shown. Throughout, the view stays what a fresh render of the answer
// with the same styling gives.

#include "display/codeblockstyle.h"
#include "markdownoracle.h"
#include "windowharness.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

QPalette darkPalette()
{
    QPalette palette(QColor(0x35, 0x35, 0x35), QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    palette.setColor(QPalette::AlternateBase, QColor(0x1e, 0x1e, 0x1e)); // as some themes have it
    return palette;
}

// The code blocks of `doc`, as Qt's reader marks them.
QList<QTextBlock> codeBlocksOf(const QTextDocument* doc)
{
    QList<QTextBlock> blocks;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage))
            blocks.append(block);
    }
    return blocks;
}

} // namespace

class TestWindowCodeBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void codeBlocks_data();
    void codeBlocks();
    void paletteChangeRestyles();

private:
    // Shows `answer` in the window and checks the view against a fresh render.
    bool show(const QString& answer)
    {
        s.window->update_output(answer);
        return QTest::qWaitFor([&] { return s.rawOutput()->toPlainText() == answer; }, 10000)
            && s.textOutput()->document()->toHtml() == freshMarkdownRender(*s.textOutput(), answer);
    }

    // Checks each code block's background and font against the view's palette: set apart from
    // the base, and the text as readable on it as on the base.
    static void checkStyle(const QTextEdit* view, qsizetype blocks)
    {
        const QList<QTextBlock> code = codeBlocksOf(view->document());
        QCOMPARE(code.size(), blocks);
        const QPalette& palette = view->palette();
        const QColor expected = CodeBlockStyle(palette).background();
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const int base = palette.color(QPalette::Base).lightness();
        const int text = palette.color(QPalette::Text).lightness();
        QVERIFY(expected.lightness() != base);
        QVERIFY(qAbs(expected.lightness() - text) >= qAbs(base - text) * 8 / 10);
        for (const QTextBlock& block : code) {
            QCOMPARE(block.blockFormat().background().color(), expected);
            // The font asked for, not the one the machine has for it: fontconfig may well
            // give a monospace family that Qt does not take for fixed-pitch (Noto Sans Mono).
            QCOMPARE(block.begin().fragment().charFormat().font().families(), fixed.families());
        }
    }

    Fixture s;
};

void TestWindowCodeBlocks::codeBlocks_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("longLine"); // the text of a code line that must wrap
    QTest::addColumn<int>("blocks"); // code lines

    QString words;
    while (words.size() < 300)
        words += u"value_%1 + "_s.arg(words.size());
    const QString unbroken(300, u'x');
    const QList<std::tuple<const char*, QString, QString, int>> answers {
        { "fenced, words", u"Code:\n\n```cpp\nint x = " % words % u";\nreturn x;\n```\n\nAfter."_s,
            u"int x = " % words % u';', 2 },
        { "fenced, no break", u"```\n" % unbroken % u"\n```"_s, unbroken, 1 },
        { "indented", u"Code:\n\n    " % words % u"\n\nAfter."_s, words, 1 },
        { "in a list item", u"1. Run:\n   ```sh\n   echo " % words % u"\n   ```\n\nAfter."_s,
            u"echo " % words, 1 },
    };
    for (const auto& [name, answer, longLine, blocks] : answers) {
        QTest::addRow("light, %s", name) << lightPalette() << answer << longLine << blocks;
        QTest::addRow("dark, %s", name) << darkPalette() << answer << longLine << blocks;
    }
}

void TestWindowCodeBlocks::codeBlocks()
{
    QFETCH(QPalette, palette);
    QFETCH(QString, answer);
    QFETCH(QString, longLine);
    QFETCH(int, blocks);
    s.open();
    s.window->setPalette(palette);
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));

    QVERIFY(show(answer));
    QTextEdit* view = s.textOutput();
    checkStyle(view, blocks);

    // The long line wraps: the document is no wider than the view, and the line's block has
    // several lines of layout.
    QTextBlock line;
    for (const QTextBlock& block : codeBlocksOf(view->document())) {
        if (block.text() == longLine)
            line = block;
    }
    QVERIFY(line.isValid());
    const qreal width = view->viewport()->width();
    QTRY_VERIFY(line.layout()->lineCount() > 1);
    QVERIFY(view->document()->documentLayout()->documentSize().width() <= width);
    QVERIFY(view->document()->idealWidth() <= width);
}

// A theme changed while an answer is shown: its code blocks take the new colours at once, and the
// answer growing on afterwards stays a fresh render in the new palette.
void TestWindowCodeBlocks::paletteChangeRestyles()
{
    s.open();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    const QString answer = u"Before.\n\n```python\nprint(1)\n```\n\nBetween.\n\n    indented\n"_s;
    s.window->setPalette(lightPalette());
    QVERIFY(show(answer));
    checkStyle(s.textOutput(), 2);

    s.window->setPalette(darkPalette());
    checkStyle(s.textOutput(), 2);
    QCOMPARE(s.textOutput()->document()->toHtml(), freshMarkdownRender(*s.textOutput(), answer));
    QVERIFY(show(answer + u"\nAfter.\n\n```\nmore\n```\n"_s));
    checkStyle(s.textOutput(), 3);
}

QTEST_MAIN(TestWindowCodeBlocks)
#include "tst_windowcodeblocks.moc"
