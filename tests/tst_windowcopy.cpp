// The copies of the main window and the answer view's context menu: the text copy (the answer's
// own Markdown, from the button, the menu and for an answer put back from the history), the
// picture copy's joining operations, the three layouts as the menu composes them from what the
// window shows, closing the menu without a choice, and a very long answer. How joins and layouts
// place their parts is tested without a window, in tst_picturecomposer.

#include "expectedpicture.h"
#include "history/historyentry.h"
#include "text/thinkingrewrite.h"
#include "window/historydialog.h"
#include "windowharness.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace WindowHarness;
using namespace ExpectedPicture;

namespace {

const QString leftRight = u"左右结构"_s;
const QString topBottom = u"上下结构"_s;
const QString topBottomServer = u"上下结构+服务器地址"_s;
const QStringList layoutEntries { leftRight, topBottom, topBottomServer };

// The component images of the worked example, each of its own colour.
struct Parts {
    QPixmap input = solid(400, 100, Qt::red);
    QPixmap output = solid(500, 300, Qt::green);
    QPixmap model = solid(120, 20, Qt::blue);
    QPixmap timing = solid(200, 18, Qt::yellow);
    QPixmap server = solid(260, 20, Qt::magenta);
};

// Every pixel of `rect` in `picture` has the separator's colour.
bool isSeparator(const QImage& picture, const QRect& rect)
{
    if (rect.isEmpty() || !picture.rect().contains(rect))
        return false;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if ((picture.pixel(x, y) & 0xffffff) != (line & 0xffffff))
                return false;
        }
    }
    return true;
}

// The canvas of a join, as the joining rule has it.
QSize joined(QSize a, QSize b, bool vertical)
{
    return vertical ? QSize(qMax(a.width(), b.width()), a.height() + b.height() + 6)
                    : QSize(a.width() + b.width() + 6, qMax(a.height(), b.height()));
}

QSize documentSize(const QTextEdit* edit)
{
    const QSizeF size = edit->document()->size();
    return QSize(int(size.width()), int(size.height()));
}

QSize textSize(const QFont& font, const QString& text)
{
    // An empty caption is an empty image.
    return text.isEmpty() ? QSize(0, 0) : QFontMetrics(font).size(Qt::TextSingleLine, text);
}

} // namespace

class TestWindowCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void textCopy_data();
    void textCopy();
    void joins_data();
    void joins();
    void layouts_data();
    void layouts();
    void closingTheMenuCopiesNothing_data();
    void closingTheMenuCopiesNothing();
    void pictureAsTheMenuOpened();
    void contextMenu_data();
    void contextMenu();
    void longAnswer();

private:
    // A window that has listed one model and shown the greeting's answer with its timing line,
    // with a question typed.
    bool openWithAnswer()
    {
        s.fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"llava:latest"_s, 1 } })));
        s.open();
        if (!QTest::qWaitForWindowExposed(s.window.get()))
            return false;
        const QString answer = answerOf(u"generate-stream-llama3.2.ndjson"_s);
        if (!QTest::qWaitFor(
                [&] { return s.rawOutput()->toPlainText() == answer && !s.worker()->isRunning(); },
                10000))
            return false;
        QCoreApplication::sendPostedEvents(s.window.get(), QEvent::MetaCall);
        s.textInput()->setPlainText(u"天空为什么是蓝色的？\nWhy is the sky blue?"_s);
        return s.status().startsWith(u"耗时："_s);
    }

    // The picture that a layout entry must give for what the window shows now.
    Expected expectedFor(const QString& entry) const;

    // Opens the answer view's context menu, for a Responder to answer.
    void openContextMenu() const
    {
        QWidget* viewport = s.textOutput()->viewport();
        const QPoint at(10, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
    }

    Fixture s;
};

// ---- The text copy

void TestWindowCopy::textCopy_data()
{
    QTest::addColumn<QString>("way"); // to copy: the button, the menu, after a restore
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("copied");

    // Answers of which Qt writes other Markdown than they have.
    const QList<std::tuple<const char*, QString, QString>> answers {
        // Written again by Qt, the inner items are indented by two spaces and leave their item.
        { "nested list, three spaces",
            u"1. Install:\n   - cmake\n   - ninja\n2. Build\n3. Run:\n   1. first\n   2. second\n"_s,
            {} },
        { "padded table",
            u"| Name   | Size |\n|:-------|-----:|\n| a      |    1 |\n| longer |   22 |\n\nAfter."_s,
            {} },
        { "code and html", u"```cpp\nstd::vector<int> v;  // two spaces\n```\n\na<b <br> 中文"_s,
            {} },
        { "thinking", u"<think>\nPlan\n\n- step</think>\n\n# Answer\n\n- one\n- **two**"_s,
            u"Thinking:\nPlan\n\n- step\n\n----\n\n\n# Answer\n\n- one\n- **two**"_s },
    };
    for (const auto& [name, answer, rewritten] : answers) {
        const QString copied = rewritten.isEmpty() ? answer : rewritten;
        for (const QString& way : { u"button"_s, u"menu"_s, u"restored"_s })
            QTest::addRow("%s, %s", name, qPrintable(way)) << way << answer << copied;
    }
}

// What is pasted is the Markdown that the view was given, byte for byte, so that it renders as
// the view shows it; the thinking section as the view rewrites it.
void TestWindowCopy::textCopy()
{
    QFETCH(QString, way);
    QFETCH(QString, answer);
    QFETCH(QString, copied);
    QCOMPARE(rewriteThinking(answer), copied);
    s.open();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));

    if (way == u"restored"_s) {
        s.window->update_output(u"an answer before"_s);
        s.window->findChild<QAction*>(u"action_answer_history"_s)->trigger();
        auto* dialog = s.window->findChild<HistoryDialog*>();
        QVERIFY(dialog);
        HistoryEntry entry;
        entry.input = u"question"_s;
        entry.setAnswer(answer);
        Q_EMIT dialog->restoreRequested({ entry });
    } else {
        s.window->update_output(answer);
    }
    QTRY_COMPARE(s.rawOutput()->toPlainText(), answer);
    QVERIFY(s.textOutput()->document()->toMarkdown() != copied);

    if (way == u"menu"_s) {
        Responder responder;
        responder.menuAnswers = { u"复制"_s };
        openContextMenu();
        QCOMPARE(responder.menus.size(), 1);
    } else {
        s.button(u"btn_copy"_s)->click();
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

// ---- Joining images

void TestWindowCopy::joins_data()
{
    QTest::addColumn<QString>("composition");
    QTest::addColumn<Expected>("expected");

    const QRgb red = rgb(Qt::red), green = rgb(Qt::green), blue = rgb(Qt::blue),
               yellow = rgb(Qt::yellow), magenta = rgb(Qt::magenta);

    // The worked example: question 400x100, answer 500x300, model 120x20, timing 200x18,
    // server 260x20, through the window's own operations.
    QTest::newRow("pixmap_merge side by side")
        << u"strip"_s
        << Expected { { 326, 20 }, { { { 0, 0, 120, 20 }, blue }, { { 126, 0, 200, 18 }, yellow } },
               { { 122, 0, 1, 20 } } };
    QTest::newRow("pixmap_merge stacked right under a narrower image")
        << u"narrow over wide, right"_s
        << Expected { { 260, 46 }, { { { 0, 0, 120, 20 }, blue }, { { 0, 26, 260, 20 }, magenta } },
               { { 0, 22, 260, 1 } } };
    QTest::newRow("pixmap_merge_v3 stacked")
        << topBottom
        << Expected { { 500, 432 },
               { { { 0, 0, 400, 100 }, red }, { { 0, 106, 500, 300 }, green },
                   { { 174, 412, 120, 20 }, blue }, { { 300, 412, 200, 18 }, yellow } },
               { { 0, 102, 500, 1 }, { 0, 408, 500, 1 }, { 296, 412, 1, 20 } } };
}

void TestWindowCopy::joins()
{
    QFETCH(QString, composition);
    QFETCH(Expected, expected);
    s.open();
    OllamaWindow& w = *s.window;
    const Parts p;

    QPixmap picture;
    if (composition == u"strip"_s)
        picture = w.pixmap_merge(p.model, p.timing);
    else if (composition == u"narrow over wide, right"_s)
        picture = w.pixmap_merge(p.model, p.server, true, true);
    else if (composition == topBottom)
        picture = w.pixmap_merge_v3(p.input, p.output, w.pixmap_merge(p.model, p.timing), true);
    QVERIFY(!picture.isNull());

    const QString wrong = difference(picture.toImage(), expected.image());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// ---- The layouts, composed from the window

Expected TestWindowCopy::expectedFor(const QString& entry) const
{
    const QSize in = documentSize(s.textInput());
    const QSize out = documentSize(s.textOutput());
    const QSize model = textSize(s.models()->font(), u"模型:"_s + s.models()->currentText());
    const QSize timing = textSize(s.statusBar()->font(), s.status());
    const QSize server = textSize(s.window->font(), u"服务器地址: "_s + s.editServer()->text());
    const QSize strip = joined(model, timing, false);
    // Where the strip's own separator lies, for a strip placed at `at`.
    const auto stripSeparator
        = [&](QPoint at) { return QRect(at.x() + model.width() + 2, at.y(), 1, strip.height()); };
    const auto rightAligned = [](int over, int under) { return qMax(0, over - under); };

    Expected expected;
    if (entry == leftRight) {
        const QSize right = joined(out, strip, true);
        expected.size = joined(in, right, false);
        expected.separators = { { in.width() + 2, 0, 1, expected.size.height() },
            { in.width() + 6, out.height() + 2, right.width(), 1 },
            stripSeparator(
                { in.width() + 6 + rightAligned(out.width(), strip.width()), out.height() + 6 }) };
    } else if (entry == topBottom) {
        const QSize block = joined(in, out, true);
        expected.size = joined(block, strip, true);
        expected.separators = {
            { 0, in.height() + 2, block.width(), 1 },
            { 0, block.height() + 2, expected.size.width(), 1 },
            stripSeparator({ rightAligned(block.width(), strip.width()), block.height() + 6 }),
        };
    } else {
        const QSize block = joined(in, out, true);
        const QSize withServer = joined(block, server, true);
        expected.size = joined(withServer, strip, true);
        expected.separators = {
            { 0, in.height() + 2, block.width(), 1 },
            { 0, block.height() + 2, withServer.width(), 1 },
            { 0, withServer.height() + 2, expected.size.width(), 1 },
            stripSeparator(
                { rightAligned(withServer.width(), strip.width()), withServer.height() + 6 }),
        };
    }
    return expected;
}

void TestWindowCopy::layouts_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("timing"); // false: the status bar shows no message
    QTest::addColumn<int>("clipboardAction");

    for (const QString& entry : layoutEntries) {
        QTest::newRow(qPrintable(entry)) << entry << true << 0;
        QTest::newRow(qPrintable(entry + u", no status message"_s)) << entry << false << 0;
    }
    // The picture carries no text: the clipboard watcher asks nothing about it.
    QTest::newRow("watched clipboard") << topBottom << true << 1;
}

void TestWindowCopy::layouts()
{
    QFETCH(QString, entry);
    QFETCH(bool, timing);
    QFETCH(int, clipboardAction);
    QVERIFY(openWithAnswer());
    if (!timing)
        s.statusBar()->clearMessage();
    s.clipboardAction()->setCurrentIndex(clipboardAction);
    const QString question = s.textInput()->toPlainText();
    const QString asked = s.worker()->text.get();
    const Expected expected = expectedFor(entry);

    Responder responder;
    responder.menuAnswers = { entry };
    s.button(u"btn_copy_pixmap"_s)->click();
    QCOMPARE(responder.menus, (QList<QStringList> { layoutEntries })); // one menu per click

    const QImage picture = QGuiApplication::clipboard()->image();
    QCOMPARE(picture.size(), expected.size);
    for (const QRect& separator : expected.separators)
        QVERIFY2(isSeparator(picture, separator),
            qPrintable(u"no separator at %1,%2 %3x%4"_s.arg(separator.x())
                           .arg(separator.y())
                           .arg(separator.width())
                           .arg(separator.height())));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());

    // The question sits at the top left of every layout, drawn as the input box's document.
    const QSize in = documentSize(s.textInput());
    QPixmap document(in);
    document.fill(Qt::transparent);
    {
        QPainter painter(&document);
        s.textInput()->document()->drawContents(&painter);
    }
    QImage questionArea(in, QImage::Format_RGB32);
    questionArea.fill(fill);
    {
        QPainter painter(&questionArea);
        painter.drawPixmap(0, 0, document);
    }
    const QString wrong = difference(picture.copy(QRect(QPoint(0, 0), in)), questionArea);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.textInput()->toPlainText(), question);
    QCOMPARE(s.worker()->text.get(), asked);
    QCOMPARE(s.generated().size(), 1); // the greeting's only
}

void TestWindowCopy::closingTheMenuCopiesNothing_data()
{
    QTest::addColumn<QString>("close");
    QTest::newRow("escape") << Responder::escape;
    QTest::newRow("hidden") << Responder::hide;
}

void TestWindowCopy::closingTheMenuCopiesNothing()
{
    QFETCH(QString, close);
    QVERIFY(openWithAnswer());
    QGuiApplication::clipboard()->setText(u"kept"_s);

    Responder responder;
    responder.menuAnswers = { close };
    s.button(u"btn_copy_pixmap"_s)->click();
    QCOMPARE(responder.menus.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"kept"_s);
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
}

void TestWindowCopy::pictureAsTheMenuOpened()
{
    QVERIFY(openWithAnswer());
    const Expected expected = expectedFor(topBottom);
    const QSize shownBefore = documentSize(s.textOutput());
    QString longer;
    for (int i = 0; i < 50; ++i)
        longer += u"More of the answer, line %1.\n\n"_s.arg(i);

    Responder responder;
    responder.menuAnswers = { topBottom };
    // The answer goes on while the menu is open.
    responder.whileFirstMenuOpen = [&] { s.window->update_output(longer); };
    s.button(u"btn_copy_pixmap"_s)->click();
    QCOMPARE(s.rawOutput()->toPlainText(), longer);
    QVERIFY(documentSize(s.textOutput()).height() > shownBefore.height());
    QCOMPARE(QGuiApplication::clipboard()->image().size(), expected.size);
}

void TestWindowCopy::contextMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("copy") << u"复制"_s;
    QTest::newRow("copy as picture") << u"复制为图片"_s;
}

void TestWindowCopy::contextMenu()
{
    QFETCH(QString, entry);
    QVERIFY(openWithAnswer());
    const Expected expected = expectedFor(topBottom);

    Responder responder;
    responder.menuAnswers = { entry, topBottom };
    openContextMenu();

    // The two copies first; then what the conversation adds.
    QCOMPARE(responder.menus.value(0),
        (QStringList { u"复制"_s, u"复制为图片"_s, u"复制整个对话"_s, u"重新生成"_s,
            u"用其他模型重新生成"_s }));
    if (entry == u"复制"_s) {
        QCOMPARE(responder.menus.size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            rewriteThinking(answerOf(u"generate-stream-llama3.2.ndjson"_s)));
    } else {
        QCOMPARE(responder.menus, (QList<QStringList> { responder.menus[0], layoutEntries }));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), expected.size);
    }
    QVERIFY(!QApplication::activePopupWidget());
}

void TestWindowCopy::longAnswer()
{
    QVERIFY(openWithAnswer());
    QString answer;
    for (int i = 0; answer.size() < 200 * 1024; ++i)
        answer
            += u"## Part %1\n\nA paragraph of the long answer with **bold** and `code`, %1.\n\n"_s
                   .arg(i);
    answer += u"THE LAST LINE OF THE ANSWER"_s;
    s.window->update_output(answer);
    QTRY_COMPARE_WITH_TIMEOUT(s.rawOutput()->toPlainText(), answer, 30000);
    const Expected expected = expectedFor(topBottom);
    const QSize in = documentSize(s.textInput());
    const QSize out = documentSize(s.textOutput());
    qInfo("answer document %dx%d, picture %dx%d", out.width(), out.height(), expected.size.width(),
        expected.size.height());

    Responder responder;
    responder.menuAnswers = { topBottom };
    s.button(u"btn_copy_pixmap"_s)->click();
    const QImage picture = QGuiApplication::clipboard()->image();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), expected.size);

    // The end of the answer is drawn, not only the part in view: its last line has dark text.
    const int answerBottom = in.height() + 6 + out.height();
    bool text = false;
    for (int y = answerBottom - 40; y < answerBottom && !text; ++y) {
        for (int x = 0; x < out.width() && !text; ++x)
            text = qGray(picture.pixel(x, y)) < 0x60;
    }
    QVERIFY(text);
}

QTEST_MAIN(TestWindowCopy)
#include "tst_windowcopy.moc"
