// A conversation in the main window against the fake server: 追问 asks the chat endpoint with
// every turn so far, the answer view shows them all, 重新生成 (of the same or another model) and
// 编辑问题 replace the last turn, a failed turn keeps the ones before it, the status bar says how
// full the context is, and the history keeps a conversation as one entry that can be put back
// and continued.

#include "windowharness.h"

#include "display/markdownupdater.h"
#include "generation/conversation.h"
#include "history/answerhistory.h"
#include "history/historyexport.h"
#include "history/markdownfences.h"
#include "settings/generationsettingstext.h"
#include "window/contextlabel.h"
#include "window/historydialog.h"
#include "window/pictureattachment.h"
#include "window/picturequestion.h"

#include <QAction>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

using Figures = FakeOllama::Reply::Figures;

FakeOllama::Reply generated(const QList<QByteArray>& words, const Figures& figures = {})
{
    return FakeOllama::Reply::generateStream("test-model", words, figures);
}

FakeOllama::Reply chatted(const QList<QByteArray>& words, const Figures& figures = {})
{
    return FakeOllama::Reply::chatStream("test-model", words, figures);
}

// The messages of a chat request, as they are sent, from their parts.
QByteArray user(const QByteArray& content, const QByteArray& image = {})
{
    return R"({"role":"user","content":")" + content + '"'
        + (image.isEmpty() ? QByteArray() : R"(,"images":[")" + image + R"("])") + '}';
}

QByteArray assistant(const QByteArray& content)
{
    return R"({"role":"assistant","content":")" + content + R"("})";
}

QByteArray messages(const QList<QByteArray>& parts) { return '[' + parts.join(',') + ']'; }

// A document's blocks as a reader sees them.
QStringList blocksOf(const QTextDocument* document)
{
    QStringList blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        blocks.append(block.text());
    return blocks;
}

const QByteArray twoModels = modelList({ { u"small"_s, 10 }, { u"large"_s, 20 } });

} // namespace

class TestWindowConversation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void placement();
    void followUpsSendTheConversation();
    void firstFollowUpAsksTheChatEndpoint();
    void viewShowsEveryTurn();
    void copies();
    void regenerate();
    void regenerateWithAnotherModel();
    void editAndResend();
    void failedTurnKeepsTheEarlierOnes_data();
    void failedTurnKeepsTheEarlierOnes();
    void newConversation();
    void contextLine_data();
    void contextLine();
    void putBackAndContinue();
    void exportWritesEveryTurn();
    void serverWithoutChat();
    void conversationTooLarge();
    void openCodeBlockEnds_data();
    void openCodeBlockEnds();
    void historyCountsEveryTurn();

private:
    QPushButton* followUpButton() const { return s.button(u"btn_followup"_s); }
    QToolButton* tool(const QString& name) const { return s.widget<QToolButton>(name); }
    AnswerHistory* history() const { return s.window->findChild<AnswerHistory*>(); }
    QList<FakeOllama::Request> chats() const { return s.fake->requests("/api/chat"); }

    // Waits for the answer asked now to have ended as `answer`, kept in the history.
    bool ended(const QString& answer)
    {
        return QTest::qWaitFor(
            [&] { return s.rawOutput()->toPlainText() == answer && !s.worker()->isBusy(); }, 10000);
    }

    // Asks `text` with `button` and waits for its answer.
    bool ask(QPushButton* button, const QString& text, const QString& answer)
    {
        s.textInput()->setPlainText(text);
        button->click();
        return ended(answer);
    }

    // 发送 "first", answered "One.", then 追问 "second", answered "Two.".
    bool twoTurns()
    {
        s.fake->routeOnce("POST", "/api/generate", generated({ "One." }));
        s.fake->routeOnce("POST", "/api/chat", chatted({ "Two." }));
        return ask(s.button(u"btn_send"_s), u"first"_s, u"One."_s)
            && ask(followUpButton(), u"second"_s, u"Two."_s);
    }

    HistoryDialog* openHistory() const
    {
        s.window->findChild<QAction*>(u"action_answer_history"_s)->trigger();
        auto* dialog = s.window->findChild<HistoryDialog*>();
        if (dialog)
            dialog->findChild<MarkdownUpdater*>()->setBudget(std::chrono::hours(1));
        return dialog;
    }

    Fixture s;
};

// 追问 under the question box, straight above 发送; the answer's tools right of its tabs, within
// the tab widget and clear of the tabs, also on a 1024×600 screen (CTest runs this there too);
// the operations grid as the layout made it.
void TestWindowConversation::placement()
{
    s.open();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    auto* input = s.widget<QGridLayout>(u"gridLayout_2"_s);
    int row = -1, column = -1, rows = -1, columns = -1;
    input->getItemPosition(input->indexOf(followUpButton()), &row, &column, &rows, &columns);
    QCOMPARE((QList { row, column, rows, columns }), (QList { 2, 1, 1, 1 }));
    QCOMPARE(s.widget<QGridLayout>(u"gridLayout_4"_s)->count(), 15);
    const QPoint send = s.button(u"btn_send"_s)->mapTo(s.window.get(), QPoint(0, 0));
    const QPoint followUp = followUpButton()->mapTo(s.window.get(), QPoint(0, 0));
    QVERIFY2(qAbs(send.x() - followUp.x()) <= 12 && followUp.y() < send.y(),
        qPrintable(u"发送 at %1,%2, 追问 at %3,%4"_s.arg(send.x())
                       .arg(send.y())
                       .arg(followUp.x())
                       .arg(followUp.y())));

    auto* tabs = s.widget<QTabWidget>(u"tabWidget"_s);
    QWidget* corner = tabs->cornerWidget(Qt::TopRightCorner);
    QVERIFY(corner);
    QVERIFY(corner->isAncestorOf(tool(u"btn_regenerate"_s)));
    QVERIFY(corner->isAncestorOf(tool(u"btn_edit_question"_s)));
    const QRect tabsArea(QPoint(0, 0), tabs->size());
    const QRect cornerArea(corner->mapTo(tabs, QPoint(0, 0)), corner->size());
    QVERIFY(tabsArea.contains(cornerArea));
    QVERIFY(corner->width() >= corner->sizeHint().width());
    const QRect lastTab = tabs->tabBar()->tabRect(1).translated(tabs->tabBar()->pos());
    QVERIFY(!lastTab.intersects(cornerArea));
    // Nothing to act on yet.
    QVERIFY(!tool(u"btn_regenerate"_s)->isEnabled());
    QVERIFY(!tool(u"btn_edit_question"_s)->isEnabled());
    // The window still fits a 1024 pixels wide screen with the context line's warning shown.
    auto* context = s.widget<QLabel>(u"label_context"_s);
    context->setText(ContextLabel::text(1234, 1300));
    context->show();
    QVERIFY(s.window->minimumSizeHint().width() <= 1024);
}

// Two follow-ups: each sends the settings' system prompt, every turn so far (a picture in its
// turn's message) and the new question, with the same options as 发送's question.
void TestWindowConversation::followUpsSendTheConversation()
{
    s.fake->routeOnce("POST", "/api/generate", generated({ "One", "." }));
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Two." }));
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Three." }));
    s.open();
    GenerationSettings settings;
    settings.system = u"Be brief."_s;
    QVERIFY(settings.setOption("temperature", 0.2));
    settings.keepAlive = u"5m"_s;
    s.window->setGenerationSettings(settings);

    QVERIFY(ask(s.button(u"btn_send"_s), u"first"_s, u"One."_s));
    QVERIFY(ask(followUpButton(), u"second"_s, u"Two."_s));
    const Result<PictureQuestion> picture = PictureQuestion::prepare([] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }());
    QVERIFY(picture);
    s.window->findChild<PictureAttachment*>()->attach(*picture);
    s.textInput()->setPlainText(u"third"_s);
    QTest::keyClick(s.textInput(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(ended(u"Three."_s));

    QCOMPARE(s.generated().size(), 1);
    const QList<FakeOllama::Request> asked = chats();
    QCOMPARE(asked.size(), 2);
    const QByteArray system = R"({"role":"system","content":"Be brief."})";
    QCOMPARE(asked[0].messages(),
        messages({ system, user("first"), assistant("One."), user("second") }));
    QCOMPARE(asked[1].messages(),
        messages({ system, user("first"), assistant("One."), user("second"), assistant("Two."),
            user("third", picture->base64) }));
    // The rest of the request is that of a question of 发送.
    QJsonObject generate = bodyOf(s.generated()[0]);
    generate.remove(u"prompt"_s);
    generate.remove(u"system"_s);
    for (const FakeOllama::Request& chat : asked) {
        QJsonObject body = bodyOf(chat);
        body.remove(u"messages"_s);
        QCOMPARE(body.take(u"stream"_s), QJsonValue(true));
        QCOMPARE(body, generate);
    }
    QCOMPARE(generate.value(u"keep_alive"_s).toString(), u"5m"_s);

    // Edited, a picture's turn brings its picture back, sent again with the new text.
    s.textInput()->clear();
    tool(u"btn_edit_question"_s)->click();
    QCOMPARE(s.textInput()->toPlainText(), u"third"_s);
    QCOMPARE(s.widget<QLabel>(u"attachment_size"_s)->text(), u"8×8"_s);
    s.textInput()->setPlainText(u"third, again"_s);
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Again." }));
    followUpButton()->click();
    QVERIFY(ended(u"Again."_s));
    QCOMPARE(chats()[2].messages(),
        messages({ system, user("first"), assistant("One."), user("second"), assistant("Two."),
            user("third, again", picture->base64) }));
    QCOMPARE(history()->turns(0).size(), 4);
    QCOMPARE(history()->turns(0)[3].question, u"[图片 8×8]\nthird, again"_s);
}

// With no answer shown yet, 追问 asks as 发送 does, of the chat endpoint.
void TestWindowConversation::firstFollowUpAsksTheChatEndpoint()
{
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Hello", " there." }));
    s.open();
    QVERIFY(ask(followUpButton(), u"hi"_s, u"Hello there."_s));
    QCOMPARE(s.generated().size(), 0);
    QCOMPARE(chats().size(), 1);
    QCOMPARE(chats()[0].messages(), messages({ user("hi") }));
    QCOMPARE(s.textOutput()->toPlainText(), u"Hello there."_s);
    QCOMPARE(history()->rowCount(), 1);
    QCOMPARE(history()->turns(0).size(), 1);
}

// The Markdown view shows each earlier turn as its question under "问：" and its answer, a rule
// after it, and the current answer last; the raw view the current answer alone. 发送 starts
// afresh.
void TestWindowConversation::viewShowsEveryTurn()
{
    s.open();
    QVERIFY(twoTurns());
    s.fake->routeOnce("POST", "/api/chat", chatted({ "**Three**" }));
    QVERIFY(ask(followUpButton(), u"third\nline"_s, u"**Three**"_s));
    QCOMPARE(blocksOf(s.textOutput()->document()),
        (QStringList { u"问："_s, u"first"_s, u"One."_s, QString(), u"问："_s, u"second"_s,
            u"Two."_s, QString(), u"Three"_s }));
    QCOMPARE(s.rawOutput()->toPlainText(), u"**Three**"_s);
    // The questions are quotes, the turns apart by rules.
    QTextBlock block = s.textOutput()->document()->begin();
    QVERIFY(block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel));
    QVERIFY(block.next().next().next().blockFormat().hasProperty(
        QTextFormat::BlockTrailingHorizontalRulerWidth));
    QCOMPARE(history()->rowCount(), 1);
    QCOMPARE(history()->turns(0).size(), 3);
    QCOMPARE(
        history()->index(0, AnswerHistory::Question).data().toString(), u"【对话 3 轮】first"_s);

    s.fake->routeOnce("POST", "/api/generate", generated({ "Alone." }));
    QVERIFY(ask(s.button(u"btn_send"_s), u"new"_s, u"Alone."_s));
    QCOMPARE(s.textOutput()->toPlainText(), u"Alone."_s);
    QCOMPARE(history()->rowCount(), 2);
    QCOMPARE(history()->turns(0).size(), 1);
    QCOMPARE(history()->index(0, AnswerHistory::Question).data().toString(), u"new"_s);
}

// 复制 and 图片 copy the current answer, as a single answer; 复制整个对话 the conversation, the
// answers as the models wrote them.
void TestWindowConversation::copies()
{
    s.fake->routeOnce("POST", "/api/generate", generated({ "<think>plan</think>", "One." }));
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Two ", "**bold**." }));
    s.open();
    QVERIFY(ask(s.button(u"btn_send"_s), u"first"_s, u"<think>plan</think>One."_s));
    QVERIFY(ask(followUpButton(), u"second"_s, u"Two **bold**."_s));

    s.button(u"btn_copy"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Two **bold**."_s);

    {
        // Gone before the next menu opens: two responders would both answer it.
        Responder responder;
        responder.menuAnswers = { u"复制整个对话"_s };
        QWidget* viewport = s.textOutput()->viewport();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, viewport->rect().center(),
            viewport->mapToGlobal(viewport->rect().center()));
        QCoreApplication::sendEvent(viewport, &menu);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(),
        u"> 问：\n>\n> first\n\n<think>plan</think>One.\n\n---\n\n> 问：\n>\n> second\n\nTwo **bold**."_s);

    // The picture's answer is the current one alone: as high as with that answer shown alone.
    const auto pictureHeight = [&] {
        Responder layouts;
        layouts.menuAnswers = { u"上下结构"_s };
        s.button(u"btn_copy_pixmap"_s)->click();
        return QGuiApplication::clipboard()->image().height();
    };
    const int conversation = pictureHeight();
    const int whole = int(s.textOutput()->document()->size().height());
    HistoryDialog* dialog = openHistory();
    QVERIFY(dialog);
    HistoryEntry alone;
    alone.input = u"second"_s;
    alone.setAnswer(u"Two **bold**."_s);
    Q_EMIT dialog->restoreRequested({ alone });
    QCOMPARE(s.textOutput()->toPlainText(), u"Two bold."_s);
    QVERIFY(int(s.textOutput()->document()->size().height()) < whole);
    QCOMPARE(conversation, pictureHeight());
}

// 重新生成 asks the last turn again, of its model, after the turns before it, and the new answer
// takes the place of the old one, which the history keeps.
void TestWindowConversation::regenerate()
{
    s.open();
    QVERIFY(twoTurns());
    QVERIFY(tool(u"btn_regenerate"_s)->isEnabled());
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Two again." }));
    tool(u"btn_regenerate"_s)->click();
    QVERIFY(ended(u"Two again."_s));
    QCOMPARE(chats().size(), 2);
    QCOMPARE(chats()[1].messages(), chats()[0].messages());
    QCOMPARE(bodyOf(chats()[1]).value(u"model"_s).toString(), u"test-model"_s);
    QCOMPARE(blocksOf(s.textOutput()->document()),
        (QStringList { u"问："_s, u"first"_s, u"One."_s, QString(), u"Two again."_s }));

    const QList<HistoryEntry> turns = history()->turns(0);
    QCOMPARE(history()->rowCount(), 1);
    QCOMPARE(turns.size(), 3);
    QCOMPARE(turns[1].answer(), u"Two."_s);
    QVERIFY(turns[1].replaced);
    QCOMPARE(turns[2].answer(), u"Two again."_s);
    QVERIFY(!turns[2].replaced);
    QCOMPARE(
        history()->index(0, AnswerHistory::Question).data().toString(), u"【对话 2 轮】first"_s);

    // The next turn goes on from the answer that took the other's place.
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Three." }));
    QVERIFY(ask(followUpButton(), u"third"_s, u"Three."_s));
    QCOMPARE(chats()[2].messages(),
        messages({ user("first"), assistant("One."), user("second"), assistant("Two again."),
            user("third") }));
}

// 用其他模型重新生成 offers the server's other models that can answer and asks the last turn of
// the one chosen; the answer replaced stays in the history under its model.
void TestWindowConversation::regenerateWithAnotherModel()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"small"_s, 10 }, { u"large"_s, 20 }, { u"embedder"_s, 5 } })));
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-llava-docs.json"_s)));
    s.fake->routeWhen(
        "POST", "/api/show",
        [](const FakeOllama::Request& request) { return request.body.contains("embedder"); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-embedding.json"_s)));
    s.fake->routeModel("small", FakeOllama::Reply::generateStream("small", { "Meow." }, {}));
    s.fake->routeChat("small", FakeOllama::Reply::chatStream("small", { "Small's." }, {}));
    s.fake->routeChat("large", FakeOllama::Reply::chatStream("large", { "Large's." }, {}));
    s.open();
    QVERIFY(ended(u"Meow."_s)); // the greeting, of the smallest that answers
    QCOMPARE(s.models()->currentText(), u"small"_s);
    QVERIFY(ask(followUpButton(), u"why?"_s, u"Small's."_s));

    {
        Responder responder;
        responder.menuAnswers = { u"large"_s };
        tool(u"btn_regenerate"_s)->showMenu();
        QCOMPARE(responder.menus.value(0), QStringList { u"large"_s });
    }
    QVERIFY(ended(u"Large's."_s));
    const QList<FakeOllama::Request> asked = chats();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(bodyOf(asked[1]).value(u"model"_s).toString(), u"large"_s);
    QCOMPARE(asked[1].messages(), asked[0].messages());
    // The model box keeps its model: the next follow-up asks it.
    QCOMPARE(s.models()->currentText(), u"small"_s);

    const QList<HistoryEntry> turns = history()->turns(0);
    QCOMPARE(turns.size(), 3);
    QCOMPARE(turns[1].model, u"small"_s);
    QCOMPARE(turns[1].answer(), u"Small's."_s);
    QVERIFY(turns[1].replaced);
    QCOMPARE(turns[2].model, u"large"_s);
    // The other models are now the rest but the one that answered last. (The menu is the same
    // one: a responder of its own sees it open again.)
    Responder again;
    again.menuAnswers = { Responder::escape };
    tool(u"btn_regenerate"_s)->showMenu();
    QCOMPARE(again.menus.value(0), QStringList { u"small"_s });
}

// 编辑问题 puts the last question back; 追问 then asks it in the last turn's place.
void TestWindowConversation::editAndResend()
{
    s.open();
    QVERIFY(twoTurns());
    s.textInput()->setPlainText(u"something else"_s);
    tool(u"btn_edit_question"_s)->click();
    QCOMPARE(s.textInput()->toPlainText(), u"second"_s);
    s.textInput()->setPlainText(u"second, better"_s);
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Better." }));
    followUpButton()->click();
    QVERIFY(ended(u"Better."_s));
    QCOMPARE(chats()[1].messages(),
        messages({ user("first"), assistant("One."), user("second, better") }));
    QCOMPARE(blocksOf(s.textOutput()->document()),
        (QStringList { u"问："_s, u"first"_s, u"One."_s, QString(), u"Better."_s }));
    const QList<HistoryEntry> turns = history()->turns(0);
    QCOMPARE(turns.size(), 3);
    QCOMPARE(turns[1].question, u"second"_s);
    QVERIFY(turns[1].replaced);

    // The edit was for one question: the next 追问 is the next turn.
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Next." }));
    QVERIFY(ask(followUpButton(), u"next"_s, u"Next."_s));
    QCOMPARE(chats()[2].messages(),
        messages({ user("first"), assistant("One."), user("second, better"), assistant("Better."),
            user("next") }));
}

void TestWindowConversation::failedTurnKeepsTheEarlierOnes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer"); // what the failed turn shows
    QTest::newRow("refused") << u"refused"_s
                             << u"请求失败，状态码: 500\nthe model failed to generate a response"_s;
    QTest::newRow("cut off") << u"cut"_s << u"Half"_s;
    QTest::newRow("server gone") << u"gone"_s << u"请求异常，请检查网络连接."_s;
}

// A failed turn shows its failure as its answer after the earlier turns, is not told to the
// model, and 重新生成 asks it again.
void TestWindowConversation::failedTurnKeepsTheEarlierOnes()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    s.open();
    QVERIFY(twoTurns());
    const quint16 port = s.fake->port();
    if (how == u"refused"_s) {
        s.fake->routeOnce("POST", "/api/chat",
            FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500));
    } else if (how == u"cut"_s) {
        FakeOllama::Reply cut = FakeOllama::Reply::ndjsonHead();
        cut.chunk(
            R"({"model":"test-model","message":{"role":"assistant","content":"Half"},"done":false})"
            "\n");
        s.fake->routeOnce("POST", "/api/chat", cut.close());
    } else {
        s.fake.reset();
    }
    QVERIFY(ask(followUpButton(), u"third"_s, answer));
    QCOMPARE(blocksOf(s.textOutput()->document()).mid(0, 8),
        (QStringList { u"问："_s, u"first"_s, u"One."_s, QString(), u"问："_s, u"second"_s,
            u"Two."_s, QString() }));
    QVERIFY(s.status().startsWith(u"Ollama API: "_s));
    QCOMPARE(history()->turns(0).size(), 3);
    QCOMPARE(history()->entry(0).ending, RunEnd::Failed);

    if (!s.fake) {
        s.fake = std::make_unique<FakeOllama>(port);
        s.fake->serveDefaults();
        s.fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
    }
    const qsizetype before = chats().size();
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Three." }));
    tool(u"btn_regenerate"_s)->click();
    QVERIFY(ended(u"Three."_s));
    QCOMPARE(chats().at(before).messages(),
        messages({ user("first"), assistant("One."), user("second"), assistant("Two."),
            user("third") }));
    const QList<HistoryEntry> turns = history()->turns(0);
    QCOMPARE(turns.size(), 4);
    QVERIFY(turns[2].replaced);
    QCOMPARE(
        history()->index(0, AnswerHistory::Question).data().toString(), u"【对话 3 轮】first"_s);
}

// 新对话 (and Ctrl+N) ends the conversation: the views are empty, and 追问 starts afresh.
void TestWindowConversation::newConversation()
{
    s.open();
    QVERIFY(twoTurns());
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QTest::keyClick(s.window.get(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(s.textOutput()->toPlainText(), QString());
    QCOMPARE(s.rawOutput()->toPlainText(), QString());
    QVERIFY(!tool(u"btn_regenerate"_s)->isEnabled());
    QVERIFY(!s.widget<QLabel>(u"label_context"_s)->isVisible());
    s.fake->routeOnce("POST", "/api/chat", chatted({ "Fresh." }));
    QVERIFY(ask(followUpButton(), u"again"_s, u"Fresh."_s));
    QCOMPARE(chats()[1].messages(), messages({ user("again") }));
    QCOMPARE(history()->rowCount(), 2);
    QCOMPARE(history()->turns(1).size(), 2);
}

void TestWindowConversation::contextLine_data()
{
    QTest::addColumn<QString>("source"); // of the context length
    QTest::addColumn<QString>("status");
    const QString warning = u" · 对话接近上下文上限，较早的内容可能被截断"_s;
    QTest::newRow("settings") << u"settings"_s << u"上下文 1,234 / 4,096"_s;
    QTest::newRow("settings, nearly full")
        << u"settings full"_s << u"上下文 1,234 / 1,300"_s + warning;
    QTest::newRow("running model") << u"ps"_s << u"上下文 1,234 / 1,371"_s + warning;
    QTest::newRow("running model, 90 % less one") << u"ps below"_s << u"上下文 1,234 / 1,372"_s;
    QTest::newRow("model details") << u"show"_s << u"上下文 1,234 / 8,192"_s;
    QTest::newRow("unknown") << u"none"_s << u"上下文 1,234"_s;
}

// After each turn the status bar says how full the context is: the final line's prompt and
// answer counts against the settings' num_ctx, else the running model's, else the model's own;
// from 90 % on it warns.
void TestWindowConversation::contextLine()
{
    QFETCH(QString, source);
    QFETCH(QString, status);
    Figures figures;
    figures.promptEvalCount = 1000;
    figures.evalCount = 234;
    const QByteArray running
        = R"({"models":[{"name":"test-model","model":"test-model","context_length":)";
    if (source == u"ps"_s || source == u"ps below"_s)
        s.fake->route("GET", "/api/ps",
            FakeOllama::Reply::json(running + (source == u"ps"_s ? "1371" : "1372") + "}]}"));
    else
        s.fake->route(
            "GET", "/api/ps", FakeOllama::Reply::json(FakeOllama::fixture(u"ps-empty.json"_s)));
    if (source == u"none"_s)
        s.fake->route("POST", "/api/show", FakeOllama::Reply::json(R"({"model_info":{}})"));
    s.fake->routeOnce("POST", "/api/generate", generated({ "One." }, figures));
    s.open();
    if (source.startsWith(u"settings"_s)) {
        GenerationSettings settings;
        QVERIFY(settings.setOption("num_ctx", source == u"settings"_s ? 4096 : 1300));
        s.window->setGenerationSettings(settings);
    }
    auto* context = s.widget<QLabel>(u"label_context"_s);
    QVERIFY(ask(s.button(u"btn_send"_s), u"first"_s, u"One."_s));
    QTRY_COMPARE(context->text(), status);
    QVERIFY(context->isVisible());

    // Gone while the next answer runs; back after it.
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    const auto open = qScopeGuard([&] { gate->open = true; });
    FakeOllama::Reply held = FakeOllama::Reply::ndjsonHead();
    held.chunk(
        R"({"model":"test-model","message":{"role":"assistant","content":"Two."},"done":false})"
        "\n");
    held.waitFor(gate);
    held.chunk(
        R"({"model":"test-model","message":{"role":"assistant","content":""},"done":true,"prompt_eval_count":1000,"eval_count":234})"
        "\n");
    s.fake->routeOnce("POST", "/api/chat", held.endChunks());
    s.textInput()->setPlainText(u"second"_s);
    followUpButton()->click();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Two."_s);
    QVERIFY(!context->isVisible());
    gate->open = true;
    QVERIFY(ended(u"Two."_s));
    QTRY_COMPARE(context->text(), status);
    QVERIFY(context->isVisible());
}

// Put back from the history, a conversation shows every turn and goes on with 追问, as an entry
// of its own; the one put back stays as it was.
void TestWindowConversation::putBackAndContinue()
{
    s.open();
    QVERIFY(twoTurns());
    s.window->findChild<QAction*>(u"action_new_conversation"_s)->trigger();
    s.fake->routeOnce("POST", "/api/generate", generated({ "Other." }));
    QVERIFY(ask(s.button(u"btn_send"_s), u"other"_s, u"Other."_s));
    QCOMPARE(history()->rowCount(), 2);

    HistoryDialog* dialog = openHistory();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    view->setCurrentIndex(view->model()->index(1, 0));
    QCOMPARE(
        dialog->findChild<QPlainTextEdit*>(u"text_history_question"_s)->toPlainText(), u"second"_s);
    const QString pane = dialog->findChild<QTextEdit*>(u"text_history_answer"_s)->toPlainText();
    QVERIFY2(pane.contains(u"第 1 轮 · test-model"_s) && pane.contains(u"第 2 轮 · test-model"_s)
            && pane.contains(u"One."_s) && pane.contains(u"Two."_s),
        qPrintable(pane));
    dialog->findChild<QPushButton*>(u"btn_history_restore"_s)->click();
    QCOMPARE(s.textInput()->toPlainText(), u"second"_s);
    QCOMPARE(blocksOf(s.textOutput()->document()),
        (QStringList { u"问："_s, u"first"_s, u"One."_s, QString(), u"Two."_s }));
    QCOMPARE(s.rawOutput()->toPlainText(), u"Two."_s);
    QVERIFY(tool(u"btn_regenerate"_s)->isEnabled());

    s.fake->routeOnce("POST", "/api/chat", chatted({ "Three." }));
    QVERIFY(ask(followUpButton(), u"third"_s, u"Three."_s));
    QCOMPARE(chats().constLast().messages(),
        messages({ user("first"), assistant("One."), user("second"), assistant("Two."),
            user("third") }));
    QCOMPARE(history()->rowCount(), 3);
    QCOMPARE(history()->turns(0).size(), 3);
    QCOMPARE(history()->turns(2).size(), 2);
}

// The export writes every turn of a conversation, the one replaced too, each with its model,
// settings and figures, under the conversation's heading; single answers as before.
void TestWindowConversation::exportWritesEveryTurn()
{
    s.open();
    QVERIFY(twoTurns());
    s.fake->routeOnce("POST", "/api/chat", chatted({ "# Two again" }));
    tool(u"btn_regenerate"_s)->click();
    QVERIFY(ended(u"# Two again"_s));
    HistoryDialog* dialog = openHistory();
    QVERIFY(dialog);
    const QList<QList<HistoryEntry>> entries = dialog->entriesToExport();
    QCOMPARE(entries.size(), 1);
    const QList<HistoryEntry>& turns = entries[0];
    const QString server = u"服务器: "_s + s.fake->url() + u"\n\n"_s;
    const auto heading = [&](int turn, const QString& number, const QString& replaced) -> QString {
        return u"\n### 第 "_s + number + u" 轮 · test-model"_s + replaced + u" · "_s
            + turns[turn].askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s
            + turns[turn].figures() + u"\n\n"_s + server;
    };
    QCOMPARE(HistoryExport::markdown(entries, GenerationSettingsText::line),
        u"# Morvane 回答历史\n"_s + u"\n## 对话 · "_s
            + turns[0].askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · 2 轮\n"_s
            + heading(0, u"1"_s, {}) + u"> first\n\nOne.\n"_s + heading(1, u"2"_s, u" · 已替换"_s)
            + u"> second\n\nTwo.\n"_s + heading(2, u"2"_s, {}) + u"> second\n\n#### Two again\n"_s);
}

// A server from before /api/chat: 追问 says so, and the conversation stays as it was.
void TestWindowConversation::serverWithoutChat()
{
    s.fake->route("POST", "/api/chat",
        FakeOllama::Reply::make(404, { { "Content-Type", "text/plain" } },
            FakeOllama::fixture(u"404-page-not-found.txt"_s)));
    s.fake->routeOnce("POST", "/api/generate", generated({ "One." }));
    s.open();
    QVERIFY(ask(s.button(u"btn_send"_s), u"first"_s, u"One."_s));
    s.textInput()->setPlainText(u"second"_s);
    followUpButton()->click();
    QTRY_COMPARE(s.status(), u"服务器不支持对话接口（/api/chat），请升级 Ollama"_s);
    QTRY_VERIFY(!s.worker()->isBusy());
    QCOMPARE(chats().size(), 1);
    QCOMPARE(s.rawOutput()->toPlainText(), u"One."_s);
    QCOMPARE(s.textOutput()->toPlainText(), u"One."_s);
    QCOMPARE(history()->rowCount(), 1);
    QCOMPARE(history()->turns(0).size(), 1);
    QVERIFY(tool(u"btn_regenerate"_s)->isEnabled());
    // It goes on from where it was.
    s.fake->route("POST", "/api/chat", chatted({ "Two." }));
    QVERIFY(ask(followUpButton(), u"second"_s, u"Two."_s));
    QCOMPARE(chats().constLast().messages(),
        messages({ user("first"), assistant("One."), user("second") }));
}

// Past the conversation's limit 追问 is refused and says so, naming 新对话; nothing is sent and
// the answer shown stays. (The settings' system prompt counts, which reaches the limit without
// megabytes through the views.)
void TestWindowConversation::conversationTooLarge()
{
    s.fake->routeOnce("POST", "/api/generate", generated({ "One." }));
    s.open();
    QVERIFY(ask(s.button(u"btn_send"_s), u"first"_s, u"One."_s));
    GenerationSettings settings;
    settings.system = QString(Conversation::maxBytes, u'x');
    s.window->setGenerationSettings(settings);
    s.textInput()->setPlainText(u"second"_s);
    followUpButton()->click();
    QCOMPARE(s.status(), u"对话已超过 16 MiB，无法继续追问，请用“新对话”重新开始。"_s);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(chats().size(), 0);
    QVERIFY(!s.worker()->isBusy());
    QCOMPARE(s.rawOutput()->toPlainText(), u"One."_s);
}

void TestWindowConversation::openCodeBlockEnds_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("backticks") << u"Code:\n\n```cpp\nint x;"_s;
    QTest::newRow("tildes, info with backticks") << u"~~~~ `a`\nint x;\n~~~\nmore"_s;
    QTest::newRow("indented") << u"   ```\ncode"_s;
    QTest::newRow("in a list item") << u"1. step\n\n   ```\n   code"_s;
    QTest::newRow("closed") << u"```\ncode\n```\nafter"_s;
    QTest::newRow("no fence: backticks in the info") << u"``` a`b\ntext"_s;
    QTest::newRow("quoted") << u"> ```\n> code"_s;
}

// An answer cut off inside a code block does not take what follows it into the block: the next
// turn's question, an export's next entry.
void TestWindowConversation::openCodeBlockEnds()
{
    QFETCH(QString, answer);
    QTextDocument document;
    document.setMarkdown(
        MarkdownFences::closed(answer) + u"\n\n---\n\n> 问：\n\nAfter"_s, answerMarkdownFeatures);
    QTextBlock last = document.lastBlock();
    QCOMPARE(last.text(), u"After"_s);
    QVERIFY(!last.blockFormat().hasProperty(QTextFormat::BlockCodeFence));
    QCOMPARE(last.previous().text(), u"问："_s);
    QVERIFY(last.previous().blockFormat().hasProperty(QTextFormat::BlockQuoteLevel));
    // What the answer itself shows is unchanged.
    QTextDocument alone;
    alone.setMarkdown(answer, answerMarkdownFeatures);
    QTextDocument closed;
    closed.setMarkdown(MarkdownFences::closed(answer), answerMarkdownFeatures);
    QCOMPARE(blocksOf(&closed), blocksOf(&alone));
}

// A conversation's entry counts all its turns against the history's bound, and takes the place
// of the entry it grew from.
void TestWindowConversation::historyCountsEveryTurn()
{
    const auto turn = [](const QString& answer) {
        HistoryEntry entry;
        entry.question = entry.prompt = u"q"_s;
        entry.setAnswer(answer);
        return entry;
    };
    const HistoryEntry small = turn(QString(100, u'a'));
    const HistoryEntry large = turn(QString(1000, u'b'));
    AnswerHistory history(10, small.bytes() + 2 * large.bytes());
    history.add(turn(u"alone"_s));
    const quint64 first = history.add({ small });
    const quint64 grown = history.add({ small, large }, first);
    QVERIFY(grown != first);
    QCOMPARE(history.rowCount(), 2);
    QCOMPARE(history.bytes(), turn(u"alone"_s).bytes() + small.bytes() + large.bytes());
    QCOMPARE(history.turns(0).size(), 2);
    // Past the bound the oldest goes, though the newest is one conversation of many turns.
    history.add({ small, large, large }, grown);
    QCOMPARE(history.rowCount(), 1);
    QCOMPARE(history.bytes(), small.bytes() + 2 * large.bytes());
    // An entry no longer kept is not replaced: the conversation is added, and the others stay.
    AnswerHistory roomy;
    const quint64 kept = roomy.add(turn(u"a"_s));
    roomy.add({ small }, kept + 1);
    QCOMPARE(roomy.rowCount(), 2);
}

QTEST_MAIN(TestWindowConversation)
#include "tst_windowconversation.moc"
