// The main window against the fake server: the server check and the model list, every way of
// asking and the prompt that reaches the server, the answer display and the text copy, the
// shortcuts, and the model details.

#include "windowharness.h"

#include "display/markdownupdater.h"
#include "text/servertext.h"
#include "text/thinkingrewrite.h"
#include "window/framepacer.h"
#include "window/modelbox.h"
#include "window/samplequestions.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTextDocument>

#include <atomic>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace WindowHarness;
using namespace std::chrono_literals;

namespace {

const QString greeting
    = u"你是一只可爱的猫娘，请用50字以内的欢迎信息迎接我（例如：你好！‘我是一只可爱的小猫咪，很高兴为您服务。有什么我可以帮忙的吗？‘），语气要可爱、温暖，保持猫娘的身份，不要反转角色。"_s;
const QString versionFailed
    = u"Ollama API: 请求模型版本出错 · 请确认 Ollama 正在运行（ollama serve）"_s;
const QString titleUnconnected = u"Morvane - 未连接"_s;
const QString listFailed = u"Ollama API: 请求模型列表出错"_s;
const QString titleWithVersion = u"Morvane - 服务器版本 v0.5.1"_s; // version.json
const QString llamaAnswer = answerOf(u"generate-stream-llama3.2.ndjson"_s);

FakeOllama::Reply serverError()
{
    return FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500);
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void construction();
    void smallestModelIsSelectedAndGreeted();
    void emptyModelList();
    void versionFails();
    void modelListFails();
    void clearingTheAddressDisconnects();
    void typingSendsOneCheckPerCharacter();
    void missingModelReadsTheListAgain_data();
    void missingModelReadsTheListAgain();
    void refreshKeepsTheModel();

    void prompts_data();
    void prompts();
    void questionEndsRunningAnswer();
    void greetingAndWatcherWaitForTheRunningAnswer();
    void clipboardWatcher_data();
    void clipboardWatcher();
    void clipboardActionHidesInput();

    void rewrite_data();
    void rewrite();
    void bothViews_data() { rewrite_data(); }
    void bothViews();
    void statusLine_data();
    void statusLine();
    void burstShowsNewest();
    void fastStreamIsShownOnceAFrame();
    void longAnswerScrolledToEnd();
    void interruptedAnswer();
    void textCopy();

    void ctrlReturnSends();
    void escapeCancels();
    void stopButton();
    void stoppingKeepsTheKeyboard_data();
    void stoppingKeepsTheKeyboard();
    void queryFailureOutlastsTheRunningAnswer();

    void modelInfo();
    void twoResultsTwoDialogs();
    void modelInfoFails();

private:
    // Waits until the answer to a question asked now has arrived in full.
    bool answered(const QString& answer = llamaAnswer)
    {
        return QTest::qWaitFor(
            [&] { return s.rawOutput()->toPlainText() == answer && !s.worker()->isRunning(); },
            10000);
    }

    Fixture s;
};

void TestWindow::construction()
{
    s.open();
    // Before any result: the state that the constructor leaves.
    QCOMPARE(s.editServer()->text(), s.fake->url());
    QCOMPARE(s.models()->count(), 0);
    QCOMPARE(s.clipboardAction()->currentIndex(), 0);
    QVERIFY(s.widget<QWidget>(u"groupBox_3"_s)->isVisibleTo(s.window.get()));
    QVERIFY(!s.worker()->isRunning());
    // Shown within the screen (the offscreen screen is narrower than the layout's 984 pixels),
    // with the keyboard in the question box, and the raw answer in the fixed-width font.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.width() < 984);
    QVERIFY2(available.contains(s.window->frameGeometry()),
        qPrintable(u"%1,%2 %3x%4"_s.arg(s.window->frameGeometry().x())
                       .arg(s.window->frameGeometry().y())
                       .arg(s.window->frameGeometry().width())
                       .arg(s.window->frameGeometry().height())));
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QCOMPARE(QApplication::focusWidget(), s.textInput());
    QCOMPARE(s.rawOutput()->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The splitters share their space 700 : 400 (input : output) and 500 : 100 (upper splitter :
    // operations), give or take a pixel's rounding, a part never below its smallest size.
    for (const auto& [name, first, second] :
        { std::tuple { u"splitter"_s, 700, 400 }, std::tuple { u"splitter_2"_s, 500, 100 } }) {
        const auto* splitter = s.widget<QSplitter>(name);
        const QList<int> sizes = splitter->sizes();
        QCOMPARE(sizes.size(), 2);
        const int total = sizes[0] + sizes[1];
        const QSize least = splitter->widget(1)->minimumSizeHint();
        const int smallest
            = splitter->orientation() == Qt::Horizontal ? least.width() : least.height();
        const double expected
            = std::max(double(total * second) / (first + second), double(smallest));
        QVERIFY2(qAbs(sizes[1] - expected) <= 1.5,
            qPrintable(u"%1: %2 : %3"_s.arg(name).arg(sizes[0]).arg(sizes[1])));
    }

    QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
    // The model list follows the version result, after every request that construction sent.
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    QCOMPARE(s.fake->requests("/api/version").size(), 1);
}

void TestWindow::smallestModelIsSelectedAndGreeted()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"big:7b"_s, 5 }, { u"small-a:1b"_s, 3 }, { u"small-b:1b"_s, 3 } })));
    s.open();
    QStringList current;
    QStringList stored;
    const QObject scope; // ends the connection before the lists go
    // Connected after the window's own handler, so `qwen_model` has been written when it runs.
    connect(s.models(), &QComboBox::currentTextChanged, &scope, [&](const QString& text) {
        current << text;
        stored << qwen_model.get();
    });

    QTRY_COMPARE(s.generated().size(), 1);
    QVERIFY(answered());
    QCOMPARE(s.window->windowTitle(), titleWithVersion);
    QStringList listed;
    for (int i = 0; i < s.models()->count(); ++i)
        listed << s.models()->itemText(i);
    QCOMPARE(listed, (QStringList { u"big:7b"_s, u"small-a:1b"_s, u"small-b:1b"_s }));
    QCOMPARE(s.models()->currentIndex(), 1);
    QCOMPARE(current, (QStringList { u"big:7b"_s, u"small-a:1b"_s }));
    QCOMPARE(stored, current);
    QCOMPARE(qwen_model.get(), u"small-a:1b"_s);

    const QList<FakeOllama::Request> requests = s.generated();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(bodyOf(requests[0]).value(u"model"_s).toString(), u"small-a:1b"_s);
    QCOMPARE(bodyOf(requests[0]).value(u"prompt"_s).toString(), greeting);
}

void TestWindow::emptyModelList()
{
    s.open();
    // Counted on the API request thread, so the counter is shared, not a local. The list is
    // asked for only once the GUI thread has handled the version result, after this connection.
    const auto results = std::make_shared<std::atomic<int>>(0);
    connect(
        s.manager(), &OllamaApiManager::tagsSignal, this, [results] { ++*results; },
        Qt::DirectConnection);
    QSignalSpy messages(s.statusBar(), &QStatusBar::messageChanged);

    QTRY_COMPARE(results->load(), 1);
    QCoreApplication::sendPostedEvents(s.window.get(), QEvent::MetaCall);
    QCOMPARE(s.window->windowTitle(), titleWithVersion);
    QCOMPARE(s.models()->count(), 0);
    QCOMPARE(qwen_model.get(), u"test-model"_s);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(s.worker()->text.get(), QString()); // no greeting submitted
    QVERIFY(queuedStartsHaveFired());
    QVERIFY(!s.worker()->isRunning());
    QCOMPARE(s.generated().size(), 0);
}

void TestWindow::versionFails()
{
    s.fake->route("GET", "/api/version", serverError());
    s.open();
    QTRY_COMPARE(s.status(), versionFailed);
    QCOMPARE(s.window->windowTitle(), titleUnconnected);
    QVERIFY(s.queriesPerformed());
    QCOMPARE(s.fake->requests("/api/tags").size(), 0);
    QCOMPARE(s.models()->count(), 0);
}

void TestWindow::modelListFails()
{
    s.fake->route("GET", "/api/tags", serverError());
    s.open();
    QTRY_COMPARE(s.status(), listFailed);
    QCOMPARE(s.window->windowTitle(), titleWithVersion);
    QCOMPARE(s.models()->count(), 0);

    // A question still goes to the model of the setting.
    s.textInput()->setPlainText(u"还在吗"_s);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(bodyOf(s.generated()[0]).value(u"model"_s).toString(), u"test-model"_s);
    QVERIFY(answered());
}

void TestWindow::clearingTheAddressDisconnects()
{
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);

    s.editServer()->clear();
    QCOMPARE(server.get(), QString());
    QTRY_COMPARE(s.status(), versionFailed);
    QCOMPARE(s.window->windowTitle(), titleUnconnected);

    // A success after the failure: the title again, and the failure goes.
    s.editServer()->setText(s.fake->url());
    QCOMPARE(server.get(), s.fake->url());
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 2);
    QCOMPARE(s.window->windowTitle(), titleWithVersion);
    QCOMPARE(s.status(), QString());
}

void TestWindow::typingSendsOneCheckPerCharacter()
{
    s.open();
    QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
    int sent = 0;
    const QObject scope;
    connect(s.manager(), &OllamaApiManager::version, &scope, [&] { ++sent; });
    const auto results = std::make_shared<std::atomic<int>>(0);
    connect(
        s.manager(), &OllamaApiManager::versionSignal, this, [results] { ++*results; },
        Qt::DirectConnection);

    // Only the port is typed: every shorter address is then still one on this machine.
    const QString port = QString::number(s.fake->port());
    s.editServer()->setText(u"http://127.0.0.1:"_s);
    QTest::keyClicks(s.editServer(), port);
    QCOMPARE(sent, 1 + int(port.size()));
    QCOMPARE(server.get(), s.fake->url());
    // Each one is performed, none merged or skipped; the last ones reach the server.
    QTRY_COMPARE(results->load(), sent);
    QVERIFY(s.fake->requests("/api/version").size() >= 2);
    // Counted on the API thread: the window takes the last reply once it crosses to its thread.
    QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
}

// An answer that the server refuses with Ollama's 404 for its model: the answer view says the
// status as before, the list is read again (the model kept where it is still listed, else the
// smallest taken, no greeting either way), and the bar says where to pull the model, and which
// one is selected now where it is another.
void TestWindow::missingModelReadsTheListAgain_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QByteArray>("listAfter");
    QTest::addColumn<QString>("selectedAfter");

    const QString longName = QString(250, u'n') + u":1b"_s;
    QTest::newRow("gone") << u"a:1b"_s << modelList({ { u"b:7b"_s, 5 }, { u"c:3b"_s, 3 } })
                          << u"c:3b"_s;
    QTest::newRow("still listed") << u"a:1b"_s << modelList({ { u"b:7b"_s, 5 }, { u"a:1b"_s, 1 } })
                                  << u"a:1b"_s;
    QTest::newRow("long name gone") << longName << modelList({ { u"b:7b"_s, 5 } }) << u"b:7b"_s;
}

void TestWindow::missingModelReadsTheListAgain()
{
    QFETCH(QString, asked);
    QFETCH(QByteArray, listAfter);
    QFETCH(QString, selectedAfter);
    s.fake->route(
        "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { asked, 1 }, { u"b:7b"_s, 5 } })));
    s.open();
    QVERIFY(answered()); // the greeting, to the smallest
    QCOMPARE(ModelBox::current(s.models()), asked);

    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(listAfter));
    s.fake->routeOnce("POST", "/api/generate",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.fake->requestCount("/api/tags"), 2);
    QTRY_COMPARE(ModelBox::current(s.models()), selectedAfter);
    QCOMPARE(
        s.rawOutput()->toPlainText(), u"请求失败，状态码: 404\nmodel 'nosuchmodel' not found"_s);
    const QString missing = u"模型 "_s + ServerText::line(asked, ModelBox::nameChars);
    const QString pull = u"可在「模型 → 拉取模型…」中拉取"_s;
    const QString said = selectedAfter == asked
        ? QString(missing + u" 不在服务器上，"_s + pull)
        : QString(missing + u" 不在服务器上，已改用 "_s + selectedAfter + u"，"_s + pull);
    QTRY_COMPARE(s.status(), said);
    // However long the name, the way out stays on the bar's one line.
    QVERIFY(s.status().size() <= ServerText::lineChars);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), 2);
    QVERIFY(!s.worker()->isRunning());
}

// 模型 → 刷新模型列表, or F5: the list read again, the model in use kept, no greeting.
void TestWindow::refreshKeepsTheModel()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"big:7b"_s, 5 }, { u"a:1b"_s, 1 } })));
    s.open();
    QVERIFY(answered());
    s.models()->setCurrentIndex(0);
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"new:1b"_s, 1 }, { u"big:7b"_s, 5 }, { u"a:1b"_s, 1 } })));
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QTest::keyClick(s.window.get(), Qt::Key_F5);
    QTRY_COMPARE(s.models()->count(), 3);
    QCOMPARE(s.fake->requestCount("/api/tags"), 2);
    QCOMPARE(ModelBox::current(s.models()), u"big:7b"_s);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), 1);
}

// ---- Asking

void TestWindow::prompts_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("prompt"); // for btn_random: any one of the sample questions

    const QString text = u"天空为什么是蓝色的？\n第二行 "_s;
    QTest::newRow("send") << u"btn_send"_s << text << text;
    QTest::newRow("send, empty") << u"btn_send"_s << QString() << QString();
    QTest::newRow("simple") << u"btn_simple"_s << text << text + u"\n\n一句话总结"_s;
    QTest::newRow("deep analysis") << u"btn_deep_analysis"_s << text << text + u"\n\n深度分析"_s;
    QTest::newRow("translator") << u"btn_translator"_s << text << text + u"\n\n翻译"_s;
    QTest::newRow("what this") << u"btn_what_this"_s << text << text + u"\n\n这是什么?"_s;
    QTest::newRow("c") << u"btn_c"_s << text << text + u"\n\n来点 C 代码"_s;
    QTest::newRow("cpp") << u"btn_cpp"_s << text << text + u"\n\n来点 C++ 代码"_s;
    QTest::newRow("python") << u"btn_python"_s << text << text + u"\n\nPython 代码"_s;
    QTest::newRow("golang") << u"btn_golang"_s << text << text + u"\n\nGolang 代码"_s;
    QTest::newRow("simple, empty") << u"btn_simple"_s << QString() << u"\n\n一句话总结"_s;
    QTest::newRow("golang, empty") << u"btn_golang"_s << QString() << u"\n\nGolang 代码"_s;
    QTest::newRow("random") << u"btn_random"_s << text << QString();
}

void TestWindow::prompts()
{
    QFETCH(QString, button);
    QFETCH(QString, input);
    QFETCH(QString, prompt);
    const bool random = button == u"btn_random"_s;

    s.open();
    s.textInput()->setPlainText(input);
    s.button(button)->click();
    QTRY_COMPARE(s.generated().size(), 1);
    QVERIFY(answered());
    const QList<FakeOllama::Request> requests = s.generated();
    QCOMPARE(requests.size(), 1);
    const QString asked = bodyOf(requests[0]).value(u"prompt"_s).toString();
    QCOMPARE(bodyOf(requests[0]).value(u"model"_s).toString(), u"test-model"_s);
    if (random) {
        QVERIFY2(sampleQuestions().contains(asked), qPrintable(asked));
        QCOMPARE(sampleQuestions().size(), 11);
        QCOMPARE(s.textInput()->toPlainText(), asked);
    } else {
        QCOMPARE(asked, prompt);
        QCOMPARE(s.textInput()->toPlainText(), input);
    }
}

void TestWindow::questionEndsRunningAnswer()
{
    s.fake->routeOnce("POST", "/api/generate", hangingAnswer());
    s.open();
    s.textInput()->setPlainText(u"第一个问题"_s);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    // The server counts a connection until it sees the client's end, on a thread of its own.
    QTRY_COMPARE(s.fake->openConnections(), 1);

    s.button(u"btn_simple"_s)->click();
    QVERIFY(answered());
    QTRY_COMPARE(s.fake->openConnections(), 0); // the streaming answer's connection was dropped
    const QList<FakeOllama::Request> requests = s.generated();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(bodyOf(requests[1]).value(u"prompt"_s).toString(), u"第一个问题\n\n一句话总结"_s);
}

void TestWindow::greetingAndWatcherWaitForTheRunningAnswer()
{
    // The answer goes on until the test lets it end.
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    FakeOllama::Reply held = FakeOllama::Reply::ndjsonHead(200);
    held.chunk(R"({"model":"m","response":"Streaming","done":false})"
               "\n")
        .waitFor(gate)
        .chunk(R"({"model":"m","response":" on","done":false})"
               "\n")
        .chunk(R"({"model":"m","response":"","done":true})"
               "\n")
        .endChunks();
    s.fake->routeOnce("POST", "/api/generate", held);
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);

    // The clipboard watcher: the copied text shows, and the answer goes on.
    s.clipboardAction()->setCurrentIndex(2);
    QGuiApplication::clipboard()->setText(u"Copied elsewhere"_s);
    QCOMPARE(s.textInput()->toPlainText(), u"Copied elsewhere"_s);
    QVERIFY(queuedStartsHaveFired());

    // The greeting after a new model list, newer than the copied text.
    s.fake->route(
        "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"llava:latest"_s, 1 } })));
    Q_EMIT s.manager()->version();
    QTRY_COMPARE(s.models()->count(), 1);
    QCOMPARE(s.worker()->text.get(), greeting);
    QVERIFY(queuedStartsHaveFired());

    QVERIFY(s.worker()->isRunning());
    QCOMPARE(s.generated().size(), 1);
    QTRY_COMPARE(s.fake->openConnections(), 1); // the version checks' have closed
    QCOMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);

    // Once the answer has ended, the newest question that waited is asked, and only that one.
    gate->open = true;
    QTRY_COMPARE(s.generated().size(), 2);
    QCOMPARE(bodyOf(s.generated()[1]).value(u"prompt"_s).toString(), greeting);
    QVERIFY(answered());
    QCOMPARE(s.generated().size(), 2);
}

void TestWindow::clipboardWatcher_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("prompt"); // empty: nothing is asked

    const QString copied = u"Rayleigh scattering\n瑞利散射"_s;
    QTest::newRow("no action, text") << 0 << false << QString();
    QTest::newRow("summary, text") << 1 << false << copied + u"\n\n 「总结内容」"_s;
    QTest::newRow("translation, text") << 2 << false << copied + u"\n\n 「翻译」"_s;
    // Of a model that cannot see (the picture questions have tests of their own).
    QTest::newRow("translation, image only") << 2 << true << QString();
}

void TestWindow::clipboardWatcher()
{
    QFETCH(int, action);
    QFETCH(bool, image);
    QFETCH(QString, prompt);
    const QString copied = u"Rayleigh scattering\n瑞利散射"_s;

    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    s.textInput()->setPlainText(u"typed"_s);
    s.clipboardAction()->setCurrentIndex(action);
    if (image) {
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
    } else {
        QGuiApplication::clipboard()->setText(copied);
    }

    if (prompt.isEmpty()) {
        QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);
        QCOMPARE(s.worker()->text.get(), QString());
        QVERIFY(queuedStartsHaveFired());
        QVERIFY(s.queriesPerformed());
        QCOMPARE(s.generated().size(), 0);
        return;
    }
    QCOMPARE(s.textInput()->toPlainText(), copied);
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(bodyOf(s.generated()[0]).value(u"prompt"_s).toString(), prompt);
    QVERIFY(answered());
}

void TestWindow::clipboardActionHidesInput()
{
    s.open();
    QWidget* group = s.widget<QWidget>(u"groupBox_3"_s);
    s.textInput()->setPlainText(u"kept"_s);
    for (int index : { 1, 0, 2, 0 }) {
        s.clipboardAction()->setCurrentIndex(index);
        QCOMPARE(group->isHidden(), index != 0);
        QCOMPARE(group->isVisibleTo(s.window.get()), index == 0);
    }
    QCOMPARE(s.textInput()->toPlainText(), u"kept"_s);
}

// ---- Answer display

void TestWindow::rewrite_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("prepared");

    QTest::newRow("thinking closed")
        << u"<think>\nPlan</think>\n\nAnswer"_s << u"Thinking:\nPlan\n\n----\n\n\nAnswer"_s;
    QTest::newRow("still thinking") << u"<think>\nPlan"_s << u"Thinking:\nPlan\n\n----\n"_s;
    QTest::newRow("nested") << u"<think>a<think>b</think>c</think>d"_s
                            << u"Thinking:aThinking:b\n\n----\nc\n\n----\nd"_s;
    QTest::newRow("line break first") << u"\n<think>x</think>y"_s << u"\n<think>x</think>y"_s;
    QTest::newRow("space first") << u" <think>x</think>y"_s << u" <think>x</think>y"_s;
    QTest::newRow("exactly the tag") << u"<think>"_s << u"Thinking:\n\n----\n"_s;
    QTest::newRow("markdown") << u"# 标题\n\n- **一** 项\n- `code`\n\n```cpp\nint x;\n```\n"_s
                              << u"# 标题\n\n- **一** 项\n- `code`\n\n```cpp\nint x;\n```\n"_s;
}

void TestWindow::rewrite()
{
    QFETCH(QString, received);
    QFETCH(QString, prepared);
    QCOMPARE(rewriteThinking(received), prepared);
}

void TestWindow::bothViews()
{
    QFETCH(QString, received);
    QFETCH(QString, prepared);
    s.open();
    s.window->update_output(received);
    QTRY_COMPARE(s.rawOutput()->toPlainText(), received);

    QTextDocument* shown = s.textOutput()->document();
    QTextDocument expected;
    expected.setDefaultFont(shown->defaultFont());
    expected.setMarkdown(prepared, answerMarkdownFeatures);
    QCOMPARE(shown->toMarkdown(), expected.toMarkdown());
    QCOMPARE(shown->toPlainText(), expected.toPlainText());
    QCOMPARE(shown->blockCount(), expected.blockCount());
}

void TestWindow::statusLine_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("message");

    QTest::newRow("example") << 2.345678 << 24.30001 << u"耗时：2.35s (24.3 token/s)"_s;
    QTest::newRow("zero") << 0.0 << 0.0 << u"耗时：0.00s (0.0 token/s)"_s;
    QTest::newRow("large") << 1234.5 << 1234.56 << u"耗时：1234.50s (1234.6 token/s)"_s;
}

void TestWindow::statusLine()
{
    QFETCH(double, elapsed);
    QFETCH(double, rate);
    QFETCH(QString, message);
    s.open();
    s.worker()->elapsed = elapsed;
    s.worker()->token_in_sec = rate;
    s.window->update_output(u"answer"_s);
    QTRY_COMPARE(s.status(), message);
}

void TestWindow::burstShowsNewest()
{
    s.open();
    QString answer;
    for (int i = 0; i < 100; ++i) {
        answer += u"word%1 "_s.arg(i);
        s.window->update_output(answer);
    }
    QTRY_COMPARE(s.rawOutput()->toPlainText(), answer);
    QTextDocument expected;
    expected.setMarkdown(answer, answerMarkdownFeatures);
    QCOMPARE(s.textOutput()->document()->toMarkdown(), expected.toMarkdown());
}

// A stream faster than the screen (a line a millisecond): the answer is taken and shown once a
// display frame at most, and the final answer in full.
void TestWindow::fastStreamIsShownOnceAFrame()
{
    QList<QByteArray> lines;
    QString answer;
    for (int i = 0; i < 300; ++i) {
        const QString word = u" w%1"_s.arg(i);
        answer += word;
        const bool lineEnd = i % 20 == 19;
        if (lineEnd)
            answer += u'\n';
        lines.append(R"({"model":"m","response":")" + word.toUtf8() + (lineEnd ? "\\n" : "")
            + R"(","done":false})");
    }
    lines.append(R"({"model":"m","response":"","done":true})");
    s.fake->route("POST", "/api/generate", FakeOllama::Reply::ndjson(lines, 1ms));
    s.open();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QSignalSpy shown(s.worker(), &Worker::Output);
    QElapsedTimer clock;
    clock.start();
    s.button(u"btn_send"_s)->click();
    QTRY_VERIFY(s.rawOutput()->toPlainText() == answer && !s.worker()->isRunning());
    const FramePacer* pacer = s.window->findChild<FramePacer*>();
    QVERIFY(pacer);
    const double frames = double(clock.nsecsElapsed()) / double(pacer->frameInterval().count());
    QVERIFY2(shown.size() <= frames + 2,
        qPrintable(u"%1 answers shown in %2 frames"_s.arg(shown.size()).arg(frames)));
    QCOMPARE(shown.constLast().at(0).toString(), answer);
}

void TestWindow::longAnswerScrolledToEnd()
{
    s.open();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QString answer;
    for (int i = 0; i < 400; ++i)
        answer
            += u"Paragraph %1 of a long answer, long enough to wrap in a narrow view.\n\n"_s.arg(i);
    const auto atEnd = [](QAbstractScrollArea* view) {
        const QScrollBar* bar = view->verticalScrollBar();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };

    s.window->update_output(answer);
    QTRY_COMPARE(s.rawOutput()->toPlainText(), answer);
    // Whatever the views lay out later stays in view of the end.
    QCoreApplication::processEvents();
    QTRY_VERIFY(atEnd(s.rawOutput()));
    QTRY_VERIFY(atEnd(s.textOutput()));

    // The user scrolls up; the next update brings both views back to the end.
    s.rawOutput()->verticalScrollBar()->setValue(0);
    s.textOutput()->verticalScrollBar()->setValue(0);
    answer += u"The end."_s;
    s.window->update_output(answer);
    QTRY_COMPARE(s.rawOutput()->toPlainText(), answer);
    QTRY_VERIFY(atEnd(s.rawOutput()));
    QTRY_VERIFY(atEnd(s.textOutput()));
}

void TestWindow::interruptedAnswer()
{
    s.fake->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s)));
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(
        s.status(), u"Ollama API: 回答中断: an error was encountered while running the model"_s);
    QCOMPARE(s.rawOutput()->toPlainText(), u" Yes.Ican"_s);
    QTRY_VERIFY(!s.worker()->isRunning());
    QCoreApplication::sendPostedEvents(s.window.get(), QEvent::MetaCall);
    QCOMPARE(
        s.status(), u"Ollama API: 回答中断: an error was encountered while running the model"_s);
}

void TestWindow::textCopy()
{
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    s.window->update_output(u"<think>\nPlan</think>\n\n# Answer\n\n- one\n- **two**"_s);
    QTRY_VERIFY(!s.rawOutput()->toPlainText().isEmpty());
    QTest::keyClicks(s.textOutput(), u"typed "_s);

    // The copy is the answer's Markdown as the view was given it, not what was typed into it.
    s.button(u"btn_copy"_s)->click();
    const QString markdown = u"Thinking:\nPlan\n\n----\n\n\n# Answer\n\n- one\n- **two**"_s;
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), markdown);
    QCOMPARE(s.worker()->text.get(), QString()); // "无动作": nothing asked

    // With a clipboard action, the window's own copy is not a text copied elsewhere: nothing is
    // asked and the answer stays. A text copied after it is asked as usual.
    s.clipboardAction()->setCurrentIndex(1);
    s.textInput()->setPlainText(u"question"_s);
    s.button(u"btn_copy"_s)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), markdown);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.textInput()->toPlainText(), u"question"_s);
    QCOMPARE(s.worker()->text.get(), QString());
    QVERIFY(!s.worker()->isRunning());
    QVERIFY(s.textOutput()->toPlainText().contains(u"typed "_s));

    QGuiApplication::clipboard()->setText(u"copied elsewhere"_s);
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(bodyOf(s.generated()[0]).value(u"prompt"_s).toString(),
        u"copied elsewhere\n\n 「总结内容」"_s);
    QVERIFY(answered());
}

// ---- Shortcuts

void TestWindow::ctrlReturnSends()
{
    s.open();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.textInput()->setPlainText(u"快捷键"_s);
    s.textInput()->setFocus();
    QTRY_VERIFY(s.textInput()->hasFocus());
    QTest::keyClick(s.textInput(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(bodyOf(s.generated()[0]).value(u"prompt"_s).toString(), u"快捷键"_s);
    QCOMPARE(s.textInput()->toPlainText(), u"快捷键"_s); // no line break typed
    QVERIFY(answered());
}

void TestWindow::escapeCancels()
{
    s.fake->routeOnce("POST", "/api/generate", hangingAnswer());
    s.open();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    QVERIFY(s.worker()->isRunning());

    s.textInput()->setFocus();
    QTest::keyClick(s.textInput(), Qt::Key_Escape);
    QTRY_VERIFY(!s.worker()->isRunning());
    QTRY_COMPARE(s.fake->openConnections(), 0);
    QCOMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    // A stopped answer does not pass for a finished one.
    QVERIFY2(s.status().startsWith(u"耗时："_s) && s.status().endsWith(u" · 已停止"_s),
        qPrintable(s.status()));
    QCoreApplication::sendPostedEvents();
    QVERIFY(s.status().endsWith(u" · 已停止"_s));
}

void TestWindow::stopButton()
{
    s.fake->routeOnce("POST", "/api/generate", hangingAnswer());
    s.open();
    QPushButton* stop = s.button(u"btn_stop"_s);
    QVERIFY(!stop->isVisible());
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    QVERIFY(stop->isVisible());
    QCOMPARE(stop->text(), u"停止"_s);

    stop->click();
    QTRY_VERIFY(!s.worker()->isRunning());
    QTRY_COMPARE(s.fake->openConnections(), 0);
    QVERIFY2(s.status().endsWith(u" · 已停止"_s), qPrintable(s.status()));
    QTRY_VERIFY(!stop->isVisible());
}

// However the answer ends (停止 clicked, Escape, or by itself while the button has the keyboard),
// the keys typed next go where they went before, or into the question: never into the address.
void TestWindow::stoppingKeepsTheKeyboard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("停止 clicked") << u"click"_s;
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Escape, 停止 tabbed to") << u"tab escape"_s;
    QTest::newRow("ended, 停止 tabbed to") << u"tab end"_s;
}

void TestWindow::stoppingKeepsTheKeyboard()
{
    QFETCH(QString, how);
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    s.fake->routeOnce("POST", "/api/generate", heldAnswer(gate));
    const auto release = qScopeGuard([&] { gate->open = true; });
    s.open();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    const QString address = s.editServer()->text();
    s.textInput()->setFocus();
    QTRY_VERIFY(s.textInput()->hasFocus());
    QTest::keyClick(s.textInput(), Qt::Key_Return, Qt::ControlModifier);
    QPushButton* stop = s.button(u"btn_stop"_s);
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Held"_s);
    QVERIFY(stop->isVisible());

    if (how.startsWith(u"tab"_s)) {
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
    }
    if (how == u"click"_s)
        QTest::mouseClick(stop, Qt::LeftButton);
    else if (how.endsWith(u"escape"_s))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        gate->open = true;
    QTRY_VERIFY(!stop->isVisible());
    QTRY_VERIFY(!s.worker()->isRunning());

    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClicks(focused, u"hello"_s);
    QCOMPARE(s.editServer()->text(), address);
    QCOMPARE(focused, s.textInput());
    QVERIFY(s.textInput()->toPlainText().contains(u"hello"_s));
}

void TestWindow::queryFailureOutlastsTheRunningAnswer()
{
    // A greeting from the first server streams on while the address is changed to one where
    // nothing answers: the failure stays on the status bar until the next answer begins.
    s.fake->route(
        "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"llava:latest"_s, 1 } })));
    s.fake->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-llama3.2.ndjson"_s), 50ms));
    s.open();
    QTRY_VERIFY(s.status().startsWith(u"耗时："_s));
    const QString shown = s.rawOutput()->toPlainText();
    {
        const FakeOllama gone;
        s.editServer()->setText(gone.url());
    }
    QTRY_COMPARE(s.status(), versionFailed);
    QTRY_VERIFY(s.rawOutput()->toPlainText().size() > shown.size()); // the answer went on
    QVERIFY(answered());
    QCOMPARE(s.status(), versionFailed);

    // The next answer shows its timing again.
    s.editServer()->setText(s.fake->url());
    QTRY_COMPARE(s.generated().size(), 2);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 3);
    QTRY_VERIFY(s.status().startsWith(u"耗时："_s));
}

// ---- Model details

void TestWindow::modelInfo()
{
    s.fake->route(
        "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"llava:latest"_s, 1 } })));
    s.open();
    QVERIFY(answered()); // the greeting
    // What the model can do, asked after the list.
    QVERIFY(s.queriesPerformed());
    const qsizetype asked = s.fake->requests("/api/show").size();
    Responder responder;
    int sent = 0;
    const QObject scope;
    connect(s.manager(), &OllamaApiManager::show, &scope, [&] { ++sent; });

    s.button(u"btn_model_info"_s)->click();
    QCOMPARE(sent, 1);
    QTRY_COMPARE(responder.dialogs.size(), 1);
    QCOMPARE(responder.dialogs[0], u"模型信息：llava:latest"_s);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QVERIFY(s.queriesPerformed());
    const QList<FakeOllama::Request> requests = s.fake->requests("/api/show");
    QCOMPARE(requests.size(), asked + 1); // one request per click
    QCOMPARE(requests.last().method, QByteArray("POST"));
    QCOMPARE(bodyOf(requests.last()).value(u"model"_s).toString(), u"llava:latest"_s);
    QCOMPARE(responder.dialogs.size(), 1);
}

void TestWindow::twoResultsTwoDialogs()
{
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    Responder responder;
    responder.closeDialogsAt = 2; // the second opens over the first

    s.button(u"btn_model_info"_s)->click();
    s.button(u"btn_model_info"_s)->click();
    QTRY_COMPARE(responder.dialogs.size(), 2);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // No model listed: the request names none, and the title names none.
    QCOMPARE(responder.dialogs, (QStringList { u"模型信息："_s, u"模型信息："_s }));
    const QList<FakeOllama::Request> requests = s.fake->requests("/api/show");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(bodyOf(requests[0]).value(u"model"_s).toString(), QString());
}

void TestWindow::modelInfoFails()
{
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-show-model-not-found.json"_s), 404));
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    Responder responder;
    s.button(u"btn_model_info"_s)->click();
    QTRY_COMPARE(s.status(), u"Ollama API: 请求模型信息出错"_s);
    QCOMPARE(responder.dialogs.size(), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
