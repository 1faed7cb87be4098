// Code blocks in the window's answer view: a background from the view's palette, in a light and a
// dark theme, the system's fixed-width font, and lines that wrap at the view's width; a palette
// change restyles the answer shown; an answer asked for JSON shown as a block of indented JSON.
// Throughout, the view stays what a fresh render of the answer with the same styling gives.

#include "display/codeblockstyle.h"
#include "markdownoracle.h"
#include "window/historydialog.h"
#include "windowharness.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeView>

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

// A stream of these pieces of answer, each on a line of its own, then the final line.
QList<QByteArray> streamOf(const QStringList& pieces)
{
    QList<QByteArray> lines;
    for (const QString& piece : pieces)
        lines.append(QJsonDocument(
            QJsonObject { { u"model"_s, u"m"_s }, { u"response"_s, piece }, { u"done"_s, false } })
                         .toJson(QJsonDocument::Compact));
    lines.append(R"({"model":"m","response":"","done":true,"done_reason":"stop"})");
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestWindowCodeBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void codeBlocks_data();
    void codeBlocks();
    void paletteChangeRestyles();
    void jsonAnswers_data();
    void jsonAnswers();
    void jsonAnswerWhileStreaming();
    void jsonAnswerPutBack();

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

// An answer asked with 输出格式 JSON (or a schema) is shown in 输出 as a code block of indented
// JSON once the whole of it reads as JSON, after its thinking; otherwise, and in 原文 always, as it
// came.
void TestWindowCodeBlocks::jsonAnswers_data()
{
    QTest::addColumn<QList<QByteArray>>("stream");
    QTest::addColumn<QByteArray>("format"); // the settings' "format"; empty: none
    QTest::addColumn<QString>("raw"); // what 原文 shows: the answer as received
    QTest::addColumn<QString>("shown"); // the Markdown that 输出 shows

    const QString sky = u"```json\n"
                        "{\n"
                        "  \"morning\": {\n"
                        "    \"color\": \"blue\"\n"
                        "  },\n"
                        "  \"noon\": {\n"
                        "    \"color\": \"blue-gray\"\n"
                        "  },\n"
                        "  \"afternoon\": {\n"
                        "    \"color\": \"warm gray\"\n"
                        "  },\n"
                        "  \"evening\": {\n"
                        "    \"color\": \"orange\"\n"
                        "  }\n"
                        "}\n"
                        "```\n"_s;
    const QString fixture = u"generate-stream-format-json.ndjson"_s;
    const QList<QByteArray> docs = FakeOllama::fixtureLines(fixture);
    const QString docsAnswer = WindowHarness::answerOf(fixture);
    const QByteArray json = R"("json")";
    QTest::newRow("format json") << docs << json << docsAnswer << sky;
    QTest::newRow("format schema")
        << docs << QByteArray(R"({"type":"object"})") << docsAnswer << sky;
    QTest::newRow("asked as text") << docs << QByteArray() << docsAnswer << docsAnswer;
    const auto row = [&](const char* name, const QStringList& pieces, const QString& shown) {
        QTest::newRow(name) << streamOf(pieces) << json << pieces.join(QString()) << shown;
    };
    row("not JSON after all", { u"{\"a\": 1,"_s, u" oops"_s }, u"{\"a\": 1, oops"_s);
    row("an array, Chinese kept, members in their order",
        { u"[{\"名\": \"天\", "_s, u"\"b\": 2, \"a\": 0.5}]"_s },
        u"```json\n[\n  {\n    \"名\": \"天\",\n    \"b\": 2,\n    \"a\": 0.5\n  }\n]\n```\n"_s);
    // A run of backticks in a string would end a fence of three.
    row("backticks inside", { u"{\"code\": \"```sh\\n````x\"}"_s },
        u"`````json\n{\n  \"code\": \"```sh\\n````x\"\n}\n`````\n"_s);
    // Numbers as written, also those a double does not hold; escapes as written; empty ones
    // on their line.
    row("numbers and escapes as written",
        { u"{\"n\": 123456789012345678901234567890, \"e\": 1e5,"_s,
            u" \"s\": \"\\u00e9\\\"}{\", \"o\": {}, \"a\": [ ]}"_s },
        u"```json\n{\n  \"n\": 123456789012345678901234567890,\n  \"e\": 1e5,\n  \"s\": "
        "\"\\u00e9\\\"}{\",\n  \"o\": {},\n  \"a\": []\n}\n```\n"_s);
    // Indenting thousands of values nested dozens deep would make a text no one reads.
    row("nested too deep to indent", { QString(2000, u'[') + QString(2000, u']') },
        QString(2000, u'[') + QString(2000, u']'));
    QTest::newRow("thinking first")
        << QList<QByteArray> { R"({"model":"m","response":"","thinking":"Plan","done":false})",
               R"({"model":"m","response":"{\"a\":[]}","done":false})",
               R"({"model":"m","response":"","done":true,"done_reason":"stop"})" }
        << json << uR"(<think>Plan</think>{"a":[]})"_s
        << u"Thinking:Plan\n\n----\n\n```json\n{\n  \"a\": []\n}\n```\n"_s;
}

void TestWindowCodeBlocks::jsonAnswers()
{
    QFETCH(QList<QByteArray>, stream);
    QFETCH(QByteArray, format);
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    s.fake->route("POST", "/api/generate", FakeOllama::Reply::ndjson(stream));
    s.open();
    GenerationSettings settings;
    if (!format.isEmpty())
        settings.format = nlohmann::ordered_json::parse(format.toStdString());
    s.window->setGenerationSettings(settings);
    s.textInput()->setPlainText(u"What color is the sky at different times of the day?"_s);
    s.button(u"btn_send"_s)->click();
    QTRY_VERIFY(!s.worker()->isRunning() && s.generated().size() == 1);
    QVERIFY(queuedStartsHaveFired());

    QTRY_COMPARE(s.rawOutput()->toPlainText(), raw);
    const MarkdownUpdater* markdown = s.window->findChild<MarkdownUpdater*>();
    QCOMPARE(markdown->text(), shown);
    QCOMPARE(s.textOutput()->document()->toHtml(), freshMarkdownRender(*s.textOutput(), shown));
    const QList<QTextBlock> code = codeBlocksOf(s.textOutput()->document());
    QCOMPARE(code.isEmpty(), !shown.contains(u"```json"_s));
    for (const QTextBlock& block : code)
        QCOMPARE(block.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage), u"json"_s);
}

// While it streams, an answer that does not read as JSON yet is shown as it came.
void TestWindowCodeBlocks::jsonAnswerWhileStreaming()
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(R"({"model":"m","response":"{\"a\": {\"b\": 1}","done":false})"
                "\n");
    reply.hang();
    s.fake->route("POST", "/api/generate", reply);
    s.open();
    GenerationSettings settings;
    settings.format = "json";
    s.window->setGenerationSettings(settings);
    s.textInput()->setPlainText(u"hi"_s);
    s.button(u"btn_send"_s)->click();
    const QString partial = u"{\"a\": {\"b\": 1}"_s;
    QTRY_COMPARE(s.rawOutput()->toPlainText(), partial);
    QCOMPARE(s.window->findChild<MarkdownUpdater*>()->text(), partial);
    QVERIFY(codeBlocksOf(s.textOutput()->document()).isEmpty());
}

// Put back from the history, a JSON answer is shown as it was when it ended.
void TestWindowCodeBlocks::jsonAnswerPutBack()
{
    const QString fixture = u"generate-stream-format-json.ndjson"_s;
    s.fake->routeOnce(
        "POST", "/api/generate", FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(fixture)));
    s.open();
    GenerationSettings settings;
    settings.format = "json";
    s.window->setGenerationSettings(settings);
    const MarkdownUpdater* markdown = s.window->findChild<MarkdownUpdater*>();
    const auto ask = [&](const QString& answer) {
        s.textInput()->setPlainText(u"hi"_s);
        s.button(u"btn_send"_s)->click();
        return QTest::qWaitFor(
            [&] { return !s.worker()->isRunning() && s.rawOutput()->toPlainText() == answer; },
            10000);
    };
    QVERIFY(ask(answerOf(fixture)));
    QTRY_VERIFY(markdown->text().startsWith(u"```json\n"_s));
    const QString shown = markdown->text();
    s.window->setGenerationSettings({});
    QVERIFY(ask(answerOf(u"generate-stream-llama3.2.ndjson"_s)));

    s.window->findChild<QAction*>(u"action_answer_history"_s)->trigger();
    auto* dialog = s.window->findChild<HistoryDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    QTRY_COMPARE(view->model()->rowCount(), 2);
    view->setCurrentIndex(view->model()->index(1, 0)); // the older
    dialog->findChild<QPushButton*>(u"btn_history_restore"_s)->click();
    QCOMPARE(s.rawOutput()->toPlainText(), answerOf(fixture));
    QCOMPARE(markdown->text(), shown);
}

QTEST_MAIN(TestWindowCodeBlocks)
#include "tst_windowcodeblocks.moc"
