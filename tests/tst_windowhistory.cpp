// The session's answers through the window: every answer that ended is listed, newest first, in
// the dialog of "历史 → 回答历史…"; one can be put back into the window as it was shown; the
// selected ones are exported to one Markdown file, only over a regular file, and a failed export
// says why. And the bound on what is kept.

#include "windowharness.h"

#include "display/markdownupdater.h"
#include "history/answerhistory.h"
#include "history/historyexport.h"
#include "history/markdownheadings.h"
#include "library/experimentstore.h"
#include "settings/generationsettingstext.h"
#include "text/servertext.h"
#include "text/thinkingrewrite.h"
#include "window/historydialog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeView>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

QByteArray line(const QByteArray& response)
{
    return R"({"model":"m","created_at":"2025-10-26T17:15:24.0963Z","response":")" + response
        + R"(","done":false})";
}

const QByteArray doneLine
    = R"({"model":"m","created_at":"2025-10-26T17:15:25Z","response":"","done":true,"done_reason":"stop"})";

// An answer streamed in two lines.
FakeOllama::Reply answer(const QByteArray& first, const QByteArray& second)
{
    return FakeOllama::Reply::ndjson({ line(first), line(second), doneLine });
}

// What the window showed when an answer had ended.
struct Shown {
    QString input, raw, rendered, status;
};

HistoryEntry entryOf(const QString& question, const QString& answer, int size = 0)
{
    HistoryEntry entry;
    entry.question = question;
    entry.setAnswer(QString(answer + QString(size, u'x')));
    return entry;
}

// A document's blocks as a reader sees them: each one's text and heading level (0: none).
using Blocks = QList<QPair<QString, int>>;

Blocks blocksOf(const QTextDocument& document)
{
    Blocks blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks.append({ block.text(), block.blockFormat().headingLevel() });
    return blocks;
}

// Markdown as the window reads an answer.
Blocks rendered(const QString& markdown)
{
    QTextDocument document;
    document.setMarkdown(markdown, answerMarkdownFeatures);
    return blocksOf(document);
}

// The blocks of a render with the answer's headings as the export sets them.
Blocks lowered(Blocks blocks)
{
    for (auto& [text, level] : blocks) {
        if (level > 0)
            level = qMin(6, level + HistoryExport::answerLevels);
    }
    return blocks;
}

// A character device at `path` of the kind of /dev/full (1, 7) or /dev/null (1, 3); false where
// mknod is not allowed (it needs root).
bool makeDevice(const QString& path, unsigned minor)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// A socket's node at `path`, as a server leaves it; false where none can be made.
bool makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

const QByteArray twoModels
    = modelList({ { u"deepseek-r1:7b"_s, 4683075271 }, { u"qwen2.5:0.5b"_s, 397821319 } });

} // namespace

class TestWindowHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything reads settings: what Qt would write for the user goes where the test sees it.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // The experiment library of the test's own, never the user's.
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    }
    void init()
    {
        shown.clear();
        s.setUp();
    }
    void cleanup()
    {
        s.tearDown();
        second.reset();
    }

    void answersListedNewestFirst();
    void restoreShowsTheAnswerAsItWas();
    void exportSelectedEntries();
    void exportOfAllLeavesTheGreetingsOut();
    void answerPaneOpensAtTheTop();
    void greetingSparesAnAnswerNotSeen_data();
    void greetingSparesAnAnswerNotSeen();
    void keepsTheServerFigures();
    void namesTheServerAsked();
    void endings();
    void dialogFitsTheScreen();
    void exportRendersAnswersAsShown();
    void exportRefusesWhatIsNoRegularFile_data();
    void exportRefusesWhatIsNoRegularFile();
    void exportFailureSaysWhy_data();
    void exportFailureSaysWhy();
    void answerHeadingsLowered_data();
    void answerHeadingsLowered();
    void restoreSelectsTheModel();
    void bound();
    void savesIntoTheLibrary();

private:
    // The greeting of model "small" (the smallest), then a question to "large", then one to
    // "small" again: three answers from two models.
    void askThree()
    {
        s.fake->route("GET", "/api/tags",
            FakeOllama::Reply::json(modelList({ { u"large"_s, 20 }, { u"small"_s, 10 } })));
        s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
        s.fake->routeOnce("POST", "/api/generate", answer("**Bold** and ", "`code`"));
        s.fake->routeOnce("POST", "/api/generate", answer("One", " sentence."));
        s.open();
        QVERIFY(ended(1, u"喵，你好！"_s));

        s.models()->setCurrentText(u"large"_s);
        s.textInput()->setPlainText(u"What is Markdown?\nSecond line"_s);
        s.button(u"btn_send"_s)->click();
        QVERIFY(ended(2, u"**Bold** and `code`"_s));

        s.models()->setCurrentText(u"small"_s);
        s.textInput()->setPlainText(u"Summarise"_s);
        s.button(u"btn_simple"_s)->click();
        QVERIFY(ended(3, u"One sentence."_s));
    }

    // Waits for answer `n` to have ended and been kept; remembers what the window showed.
    bool ended(int n, const QString& answer)
    {
        const bool done = QTest::qWaitFor(
            [&] {
                return s.rawOutput()->toPlainText() == answer && !s.worker()->isRunning()
                    && history() && history()->rowCount() == n;
            },
            10000);
        if (done)
            shown.append({ s.textInput()->toPlainText(), s.rawOutput()->toPlainText(),
                s.textOutput()->toPlainText(), s.status() });
        return done;
    }

    // Asks `text` with 发送 and waits for its answer to have been kept as entry `n`.
    bool ask(const QString& text, int n)
    {
        s.textInput()->setPlainText(text);
        s.button(u"btn_send"_s)->click();
        return QTest::qWaitFor(
            [&] { return !s.worker()->isRunning() && history() && history()->rowCount() == n; },
            10000);
    }

    QAbstractItemModel* history() const { return s.window->findChild<AnswerHistory*>(); }

    // The dialog once the greeting has been kept; null when it was not.
    HistoryDialog* greetedThenOpened()
    {
        s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
        s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
        s.open();
        return ended(1, u"喵，你好！"_s) ? openDialog() : nullptr;
    }

    HistoryDialog* openDialog() const
    {
        s.window->findChild<QAction*>(u"action_answer_history"_s)->trigger();
        auto* dialog = s.window->findChild<HistoryDialog*>();
        if (dialog && !dialog->isVisible())
            return nullptr;
        if (dialog) // what its answer view shows must not depend on how busy the machine is
            dialog->findChild<MarkdownUpdater*>()->setBudget(std::chrono::hours(1));
        return dialog;
    }

    QString cell(QAbstractItemModel* model, int row, int column) const
    {
        return model->index(row, column).data().toString();
    }

    Fixture s;
    QTemporaryDir m_config;
    QTemporaryDir m_data;
    std::unique_ptr<FakeOllama> second; // another server, where a test needs one
    QList<Shown> shown; // in the order asked
};

void TestWindowHistory::answersListedNewestFirst()
{
    askThree();
    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    QAbstractItemModel* list = view->model();
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->columnCount(), 4);
    const QStringList models { cell(list, 0, 1), cell(list, 1, 1), cell(list, 2, 1) };
    QCOMPARE(models, QStringList({ u"small"_s, u"large"_s, u"small"_s }));
    const QStringList questions { cell(list, 0, 2), cell(list, 1, 2), cell(list, 2, 2) };
    QCOMPARE(questions,
        QStringList({ u"Summarise"_s, u"What is Markdown?"_s,
            u"【问候】你是一只可爱的猫娘，请用50字以内的欢迎信息迎接我"
            u"（例如：你好！‘我是一只可爱的小猫咪，很高兴为您服务。"
            u"有什么我可以帮忙的吗？‘），语气要可爱、温暖，保持猫娘"
            u"的身份，不要反转角色。"_s }));
    QVERIFY(cell(list, 0, 0).contains(u':'));
    QVERIFY(cell(list, 0, 3).endsWith(u" token/s"_s));

    // Selecting one shows its question and its answer, rendered by the window's own view.
    view->setCurrentIndex(list->index(1, 0));
    QCOMPARE(dialog->findChild<QPlainTextEdit*>(u"text_history_question"_s)->toPlainText(),
        u"What is Markdown?\nSecond line"_s);
    QCOMPARE(
        dialog->findChild<QTextEdit*>(u"text_history_answer"_s)->toPlainText(), shown[1].rendered);

    // A new answer goes on top while the dialog is open.
    s.fake->routeOnce("POST", "/api/generate", answer("Four", "th"));
    s.button(u"btn_send"_s)->click();
    QVERIFY(ended(4, u"Fourth"_s));
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(cell(list, 0, 2), u"Summarise"_s);
    QCOMPARE(cell(list, 1, 2), u"Summarise"_s);
}

void TestWindowHistory::restoreShowsTheAnswerAsItWas()
{
    askThree();
    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* restore = dialog->findChild<QPushButton*>(u"btn_history_restore"_s);
    QVERIFY(!restore->isEnabled()); // nothing selected yet
    const qsizetype asked = s.generated().size();

    // The second answer (Markdown, from the other model) over the third.
    view->setCurrentIndex(view->model()->index(1, 0));
    restore->click();
    QCOMPARE(s.textInput()->toPlainText(), shown[1].input);
    QCOMPARE(s.rawOutput()->toPlainText(), shown[1].raw);
    QCOMPARE(s.textOutput()->toPlainText(), shown[1].rendered);
    QCOMPARE(s.status(), shown[1].status);
    QVERIFY(s.status().startsWith(u"耗时："_s));
    QCOMPARE(s.textOutput()->toPlainText(), u"Bold and code"_s);

    // No request was sent, and nothing new was kept.
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), asked);
    QCOMPARE(history()->rowCount(), 3);
}

// The figures of the server's final line go with the answer, as the status bar showed them,
// and come back with it; an answer whose stream ended without them has none.
void TestWindowHistory::keepsTheServerFigures()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.fake->routeOnce("POST", "/api/generate",
        FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(u"generate-stream-llama3.2.ndjson"_s)));
    s.fake->routeOnce("POST", "/api/generate", answer("no ", "figures"));
    s.open();
    QTRY_VERIFY_WITH_TIMEOUT(history() && history()->rowCount() == 1, 10000);
    const QString figures = u"生成 101.4 token/s · 提示 541.0 token/s · 加载 0.56s · 总计 1.06s"_s;
    auto* model = qobject_cast<AnswerHistory*>(history());
    QCOMPARE(model->entry(0).serverFigures(), figures);

    s.textInput()->setPlainText(u"again"_s);
    s.button(u"btn_send"_s)->click();
    QVERIFY(ended(2, u"no figures"_s));
    QCOMPARE(model->entry(0).serverFigures(), QString());

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    view->setCurrentIndex(view->model()->index(1, 0));
    dialog->findChild<QPushButton*>(u"btn_history_restore"_s)->click();
    QVERIFY(s.status().endsWith(u" · "_s + figures));
}

// An answer's entry names the server that it asked, also when the address is edited while the
// answer streams.
void TestWindowHistory::namesTheServerAsked()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    const auto open = qScopeGuard([&] { gate->open = true; });
    s.fake->routeOnce("POST", "/api/generate", heldAnswer(gate)); // the greeting
    s.open();
    QTRY_COMPARE_WITH_TIMEOUT(s.rawOutput()->toPlainText(), u"Held"_s, 10000);
    const QString asked = s.fake->url();
    s.editServer()->setText(u"http://127.0.0.1:1"_s);

    gate->open = true;
    QVERIFY(ended(1, u"Held"_s));
    const HistoryEntry& entry = qobject_cast<AnswerHistory*>(history())->entry(0);
    QCOMPARE(entry.server, asked);
    QCOMPARE(entry.model, u"m"_s);
}

void TestWindowHistory::exportSelectedEntries()
{
    askThree();
    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* model = qobject_cast<AnswerHistory*>(view->model());
    view->selectionModel()->select(
        model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(
        model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"answers.md"_s);
    // The platform's file dialog, answered from its own loop.
    FileDialogAnswerer answerer({ path, dir.filePath(u"again.md"_s) });
    dialog->findChild<QPushButton*>(u"btn_history_export"_s)->click();
    QCOMPARE(answerer.modes, { QFileDialog::AcceptSave });

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const auto heading = [&](int row) {
        const HistoryEntry& entry = model->entry(row);
        return QString(u"## "_s + entry.model + u" · "_s
            + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s + entry.timing());
    };
    const QString server = u"服务器: "_s + s.fake->url();
    const QString expected = u"# Morvane 回答历史\n"_s + u"\n"_s + heading(0) + u"\n\n"_s + server
        + u"\n\n"_s + u"> Summarise\n>\n> 一句话总结\n\nOne sentence.\n"_s + u"\n"_s + heading(1)
        + u"\n\n"_s + server + u"\n\n"_s
        + u"> What is Markdown?\n> Second line\n\n**Bold** and `code`\n"_s;
    QCOMPARE(text, expected);
    QVERIFY(heading(0).contains(u" · 耗时："_s));
    QCOMPARE(dialog->findChild<QLabel*>(u"label_history_export"_s)->text(),
        u"已导出 2 条回答到 "_s + QDir::toNativeSeparators(path));

    // Qt's dialog writes nothing to the user's settings, and remembers the folder within the run.
    QVERIFY(!QFileInfo::exists(m_config.filePath(u"QtProject.conf"_s)));
    dialog->findChild<QPushButton*>(u"btn_history_export"_s)->click();
    QCOMPARE(answerer.histories.size(), 2);
    QVERIFY2(
        answerer.histories[1].contains(dir.path()), qPrintable(answerer.histories[1].join(u' ')));
    QVERIFY(!QFileInfo::exists(m_config.filePath(u"QtProject.conf"_s)));
}

// Nothing selected, the export writes the answers to what was asked; a greeting selected goes
// with the rest. The line that says where they went goes once another entry is selected.
void TestWindowHistory::exportOfAllLeavesTheGreetingsOut()
{
    askThree();
    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* notice = dialog->findChild<QLabel*>(u"label_history_export"_s);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto exported = [&](const QString& name) {
        QFile file(dir.filePath(name));
        return dialog->exportTo(file.fileName()) && file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll())
            : QString();
    };
    const QString all = exported(u"all.md"_s);
    QVERIFY(all.contains(u"> Summarise"_s));
    QVERIFY(all.contains(u"> What is Markdown?"_s));
    QVERIFY(!all.contains(u"猫娘"_s));
    QCOMPARE(notice->text(),
        u"已导出 2 条回答到 "_s + QDir::toNativeSeparators(dir.filePath(u"all.md"_s)));

    view->setCurrentIndex(view->model()->index(2, 0)); // the greeting
    QCOMPARE(notice->text(), QString());
    view->selectionModel()->select(
        view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString chosen = exported(u"chosen.md"_s);
    QVERIFY(chosen.contains(u"猫娘"_s));
    QVERIFY(chosen.contains(u"> What is Markdown?"_s));
    QVERIFY(!chosen.contains(u"> Summarise"_s));
}

// The selected answer is read from its start, and the panes stay where they are from an entry
// asked without settings to one asked with them.
void TestWindowHistory::answerPaneOpensAtTheTop()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
    s.open();
    QVERIFY(ended(1, u"喵，你好！"_s));
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\\n\\n";
    s.fake->routeOnce("POST", "/api/generate", answer("Long\\n\\n", lines));
    GenerationSettings settings;
    settings.system = u"Be brief."_s;
    s.window->setGenerationSettings(settings);
    QVERIFY(ask(u"long"_s, 2));

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* pane = dialog->findChild<QTextEdit*>(u"text_history_answer"_s);
    view->setCurrentIndex(view->model()->index(1, 0)); // the greeting, without settings
    QCoreApplication::processEvents();
    const QRect without = pane->geometry();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTRY_VERIFY(pane->verticalScrollBar()->maximum() > 0);
    QCOMPARE(pane->verticalScrollBar()->value(), 0);
    QVERIFY(dialog->findChild<QLabel*>(u"label_history_settings"_s)->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(pane->geometry(), without);
}

// A greeting is not asked over a stopped or failed answer that ended while the window was not
// the active one, until it has been; a greeting over a completed answer is.
void TestWindowHistory::greetingSparesAnAnswerNotSeen_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("failed") << u"failed"_s;
    QTest::newRow("stopped") << u"stopped"_s;
}

void TestWindowHistory::greetingSparesAnAnswerNotSeen()
{
    QFETCH(QString, ending);
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
    s.open();
    QVERIFY(ended(1, u"喵，你好！"_s));

    // Another window is in front as the answer ends.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!s.window->isActiveWindow());
    if (ending == u"failed"_s) {
        s.fake->routeOnce("POST", "/api/generate",
            FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500));
        QVERIFY(ask(u"fails"_s, 2));
    } else {
        s.fake->routeOnce("POST", "/api/generate", hangingAnswer());
        s.textInput()->setPlainText(u"stopped"_s);
        s.button(u"btn_send"_s)->click();
        QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
        s.button(u"btn_stop"_s)->click();
        QTRY_VERIFY(!s.worker()->isRunning());
    }
    const QString unseen = s.rawOutput()->toPlainText();
    const qsizetype asked = s.generated().size();

    // Another server, with its own list, would be greeted.
    second = std::make_unique<FakeOllama>();
    second->serveDefaults();
    second->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"n"_s, 10 } })));
    s.editServer()->setText(second->url());
    QTRY_COMPARE(second->requestCount("/api/tags"), 1);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(second->requestCount("/api/generate"), 0);
    QCOMPARE(s.rawOutput()->toPlainText(), unseen);

    // Seen once the window is active: the next server is greeted.
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.editServer()->setText(s.fake->url());
    QTRY_COMPARE(s.generated().size(), asked + 1);
    QVERIFY(bodyOf(s.generated().last()).value(u"prompt"_s).toString().contains(u"猫娘"_s));
}

// How each answer ended goes with it: the list shows the server's generation rate where the
// answer has one (the status bar's rate counts from the sending, the loading included), else the
// status bar's, and "失败" or "已停止" in its place for an answer that did not finish; the entry's
// line below, and the status bar once it is put back, say the same.
void TestWindowHistory::endings()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.fake->routeOnce("POST", "/api/generate",
        FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(u"generate-stream-llama3.2.ndjson"_s)));
    s.open();
    QTRY_VERIFY_WITH_TIMEOUT(history() && history()->rowCount() == 1, 10000);
    s.fake->routeOnce("POST", "/api/generate", answer("no ", "figures"));
    QVERIFY(ask(u"plain"_s, 2));
    const QString chunkRate = s.status().section(u'(', 1).chopped(1);
    s.fake->routeOnce("POST", "/api/generate",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    QVERIFY(ask(u"missing"_s, 3));
    // Live, the bar says what to do of the missing model; put back, the failure as it was.
    QTRY_COMPARE(s.status(), u"模型 m 不在服务器上，可在「模型 → 拉取模型…」中拉取"_s);
    const QString failedStatus
        = u"Ollama API: 请求失败，状态码: 404: model 'nosuchmodel' not found"_s;
    s.fake->routeOnce("POST", "/api/generate", hangingAnswer());
    s.textInput()->setPlainText(u"long"_s);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(s.rawOutput()->toPlainText(), u"Streaming"_s, 10000);
    QTest::keyClick(s.textInput(), Qt::Key_Escape);
    QTRY_COMPARE(history()->rowCount(), 4);
    const QString stoppedStatus = s.status();
    QVERIFY(stoppedStatus.endsWith(u" · 已停止"_s));

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* figures = dialog->findChild<QLabel*>(u"label_history_figures"_s);
    auto* restore = dialog->findChild<QPushButton*>(u"btn_history_restore"_s);
    const struct {
        QString rate, figures, status;
    } rows[] = {
        { u"已停止"_s, stoppedStatus, stoppedStatus },
        { u"失败"_s, u"失败: 请求失败，状态码: 404: model 'nosuchmodel' not found"_s,
            failedStatus },
        { chunkRate, u"耗时："_s, u"耗时："_s },
        { u"101.4 token/s"_s, u" · 生成 101.4 token/s · 提示 541.0 token/s"_s,
            u" · 生成 101.4 token/s · 提示 541.0 token/s"_s },
    };
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(cell(view->model(), row, AnswerHistory::Rate), rows[row].rate);
        view->setCurrentIndex(view->model()->index(row, 0));
        QVERIFY2(figures->text().contains(rows[row].figures), qPrintable(figures->text()));
        restore->click();
        QVERIFY2(s.status().contains(rows[row].status), qPrintable(s.status()));
    }
    QVERIFY(!figures->text().contains(u"已停止"_s) && !figures->text().contains(u"失败"_s));
    QCOMPARE(history()->rowCount(), 4);
}

// The dialog on the screen that the test runs on (CTest runs this also on a 1024×600 screen,
// and on it at scale 2): every button within the available area, the question column wide
// enough to read, the model's name whole, and a size that no selection changes.
void TestWindowHistory::dialogFitsTheScreen()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(twoModels));
    s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
    s.open();
    QTRY_VERIFY_WITH_TIMEOUT(history() && history()->rowCount() == 1, 10000);
    s.models()->setCurrentText(u"deepseek-r1:7b"_s);
    s.fake->routeOnce(
        "POST", "/api/generate", answer("A much longer answer ", QByteArray(3000, 'x')));
    QVERIFY(ask(u"用一段话比较快速排序和归并排序的时间复杂度与稳定性"_s, 2));
    // A failure whose server text is one long line.
    s.fake->routeOnce("POST", "/api/generate",
        FakeOllama::Reply::json(R"({"error":")" + QByteArray(600, 'e') + R"("})", 500));
    QVERIFY(ask(u"The third"_s, 3));

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    const QRect available = dialog->screen()->availableGeometry();
    const auto within = [&](const QRect& rect) {
        return available.contains(rect) ? QString()
                                        : u"%1,%2 %3x%4 not within %5x%6"_s.arg(rect.x())
                                              .arg(rect.y())
                                              .arg(rect.width())
                                              .arg(rect.height())
                                              .arg(available.width())
                                              .arg(available.height());
    };
    QVERIFY2(
        within(dialog->frameGeometry()).isEmpty(), qPrintable(within(dialog->frameGeometry())));
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(button->isVisible() && within(global).isEmpty(),
            qPrintable(button->text() + u": "_s + within(global)));
    }
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    const QFontMetrics metrics(view->font());
    QVERIFY2(view->header()->sectionSize(AnswerHistory::Question)
            >= metrics.horizontalAdvance(QString(12, u'问')),
        qPrintable(QString::number(view->header()->sectionSize(AnswerHistory::Question))));
    QVERIFY(view->header()->sectionSize(AnswerHistory::Model)
        > metrics.horizontalAdvance(u"deepseek-r1:7b"_s));
    QVERIFY(
        view->header()->sectionSize(AnswerHistory::Rate) > metrics.horizontalAdvance(u"失败"_s));

    const QSize size = dialog->size();
    for (int row : { 2, 0, 1, 2 }) {
        view->setCurrentIndex(view->model()->index(row, 0));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(dialog->size(), size);
    }
}

// Exported, each answer reads as the window showed it: the thinking section as the window
// rewrites it, on lines of its own, and the answer's headings below the entries' level.
void TestWindowHistory::exportRendersAnswersAsShown()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.fake->routeOnce("POST", "/api/generate",
        answer(R"(<think>\n比较两种排序。\n</think>)",
            R"(## 快速排序 vs. 归并排序\n\n两者都是 **O(n log n)**。)"));
    s.open();
    QVERIFY(ended(1,
        u"<think>\n比较两种排序。\n</think>## 快速排序 vs. 归并排序\n\n两者都是 **O(n log n)**。"_s));
    const Blocks thinking = blocksOf(*s.textOutput()->document());
    s.fake->routeOnce("POST", "/api/generate",
        answer(R"(# 标题\n\n正文\n\n小节\n---\n\n)", R"(```\n# 注释\n```\n\n> ## 引用)"));
    QVERIFY(ask(u"Headings"_s, 2));
    const Blocks headings = blocksOf(*s.textOutput()->document());
    QVERIFY(thinking.contains(qMakePair(u"快速排序 vs. 归并排序"_s, 2)));

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    dialog->findChild<QTreeView*>(u"view_history"_s)->selectAll(); // the greeting too
    const Blocks exported = rendered(
        HistoryExport::markdown(dialog->entriesToExport(), GenerationSettingsText::line));
    // Split at the entries' headings; each entry's answer is its last blocks.
    QList<Blocks> entries;
    for (const auto& block : exported) {
        QVERIFY2(block.second != 1 || entries.isEmpty(), qPrintable(block.first));
        if (block.second == 2)
            entries.append(Blocks());
        else if (!entries.isEmpty())
            entries.last().append(block);
    }
    QCOMPARE(entries.size(), 2);
    for (const auto& [entry, shown] :
        { std::pair { entries[0], headings }, std::pair { entries[1], thinking } }) {
        QVERIFY(entry.size() > shown.size());
        QCOMPARE(entry.mid(entry.size() - shown.size()), lowered(shown));
    }
}

void TestWindowHistory::answerHeadingsLowered_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("atx") << u"# One\n\ntext\n\n## Two\n#### Four\n###### Six\n#tag"_s;
    QTest::newRow("thinking glued") << u"<think>\nPlan</think>## Heading\n\nBody"_s;
    QTest::newRow("setext") << u"Title\n=====\n\nSub\ntitle\n---\n\nafter"_s;
    QTest::newRow("rule after blank") << u"para\n\n---\n\n***\ntext\n***"_s;
    QTest::newRow("fenced") << u"```cpp\n# include\n## x\n```\n~~~~\n# y\n~~~\n~~~~\n# z"_s;
    QTest::newRow("indented code") << u"text\n\n    # not a heading\n\n## yes"_s;
    QTest::newRow("quote") << u"> ## Quoted\n> text\n>\n> Sub\n> ---\n\n# out"_s;
    QTest::newRow("list") << u"- ## Item\n- text\n\n1. one\n   ## inside\n2. two"_s;
}

// An export writes only to a regular file or a new name. Anything else at the name is refused with
// its path and left as it was, and nothing is left beside it: a device (a copy of /dev/full,
// where a rename would have replaced the node), a FIFO, a folder, a socket, a link to a device or
// a link to nothing.
void TestWindowHistory::exportRefusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("node");
    for (const char* node : { "a copy of /dev/full", "a FIFO", "a folder", "a socket",
             "a link to a device", "a link to nothing" })
        QTest::newRow(node) << QString::fromLatin1(node);
}

void TestWindowHistory::exportRefusesWhatIsNoRegularFile()
{
    QFETCH(QString, node);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"h.md"_s);
    const QByteArray name = QFile::encodeName(path);
    // A link's device is a copy where one can be made, so that no run of this test can replace
    // the system's own /dev/null.
    const QString device = dir.filePath(u"null"_s);
    bool made = false;
    if (node == u"a copy of /dev/full"_s)
        made = makeDevice(path, 7);
    else if (node == u"a FIFO"_s)
        made = ::mkfifo(name.constData(), 0666) == 0;
    else if (node == u"a folder"_s)
        made = QDir(dir.path()).mkdir(u"h.md"_s);
    else if (node == u"a socket"_s)
        made = makeSocket(path);
    else if (node == u"a link to a device"_s)
        made = QFile::link(makeDevice(device, 3) ? device : u"/dev/null"_s, path);
    else if (node == u"a link to nothing"_s)
        made = QFile::link(dir.filePath(u"nowhere.md"_s), path);
    if (!made)
        QSKIP("this system does not let the test make the node");
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System);
    struct stat node0 { };
    QCOMPARE(::lstat(name.constData(), &node0), 0);
    const QString target = QFileInfo(path).symLinkTarget();
    struct stat target0 { };
    const bool hasTarget = !target.isEmpty() && ::stat(name.constData(), &target0) == 0;

    HistoryDialog* dialog = greetedThenOpened();
    QVERIFY(dialog);
    QVERIFY(!dialog->exportTo(path));
    QCOMPARE(dialog->findChild<QLabel*>(u"label_history_export"_s)->text(),
        QDir::toNativeSeparators(path) + u": 不是普通文件，未导出"_s);

    struct stat node1 { };
    QCOMPARE(::lstat(name.constData(), &node1), 0);
    QCOMPARE(node1.st_ino, node0.st_ino);
    QCOMPARE(node1.st_mode, node0.st_mode);
    if (hasTarget) {
        struct stat target1 { };
        QCOMPARE(::stat(name.constData(), &target1), 0);
        QCOMPARE(target1.st_ino, target0.st_ino);
        QCOMPARE(target1.st_rdev, target0.st_rdev);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System), before);
}

// A file that cannot be written says why in the window's words, with its path: never the
// system's English, never "未知错误".
void TestWindowHistory::exportFailureSaysWhy_data()
{
    QTest::addColumn<QString>("name"); // in a folder of the test's own
    QTest::addColumn<QString>("prepare"); // "read-only folder", "read-only file" or none
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder that does not exist")
        << u"no/such/h.md"_s << QString() << u"文件夹不存在"_s;
    QTest::newRow("a folder that is not writable")
        << u"h.md"_s << u"read-only folder"_s << u"没有权限"_s;
    QTest::newRow("a file that is not writable")
        << u"h.md"_s << u"read-only file"_s << u"没有权限"_s;
}

void TestWindowHistory::exportFailureSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, prepare);
    QFETCH(QString, reason);
    if (!prepare.isEmpty() && ::geteuid() == 0)
        QSKIP("root writes whatever the permissions say");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QFile folder(dir.path());
    // Writable again, so that the folder can be removed.
    const auto restore = qScopeGuard(
        [&] { folder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    if (prepare == u"read-only file"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner));
    } else if (prepare == u"read-only folder"_s) {
        QVERIFY(folder.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }

    HistoryDialog* dialog = greetedThenOpened();
    QVERIFY(dialog);
    QVERIFY(!dialog->exportTo(path));
    QCOMPARE(dialog->findChild<QLabel*>(u"label_history_export"_s)->text(),
        u"导出失败: "_s + QDir::toNativeSeparators(path) + u": "_s + reason);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        prepare == u"read-only file"_s ? QStringList { u"h.md"_s } : QStringList());
}

// The export's rewrite of an answer renders to the blocks of the answer, headings lower.
void TestWindowHistory::answerHeadingsLowered()
{
    QFETCH(QString, answer);
    const Blocks shown = rendered(rewriteThinking(answer));
    QCOMPARE(rendered(HistoryExport::answerMarkdown(answer)), lowered(shown));
    for (const auto& block : rendered(HistoryExport::answerMarkdown(answer)))
        QVERIFY(block.second == 0 || block.second > 2);
}

// Put back, an answer brings its model into the model box, without a greeting; a model that the
// server no longer lists is named on the status bar instead.
void TestWindowHistory::restoreSelectsTheModel()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(twoModels));
    s.fake->routeOnce("POST", "/api/generate", answer("喵，", "你好！"));
    s.open();
    QTRY_VERIFY_WITH_TIMEOUT(history() && history()->rowCount() == 1, 10000);
    QCOMPARE(s.models()->currentText(), u"qwen2.5:0.5b"_s);
    s.models()->setCurrentText(u"deepseek-r1:7b"_s);
    s.fake->routeOnce("POST", "/api/generate", answer("<think>\\n嗯</think>", "好"));
    QVERIFY(ask(u"deep"_s, 2));
    const QString status = s.status();
    s.models()->setCurrentText(u"qwen2.5:0.5b"_s);

    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* view = dialog->findChild<QTreeView*>(u"view_history"_s);
    auto* restore = dialog->findChild<QPushButton*>(u"btn_history_restore"_s);
    const qsizetype asked = s.generated().size();
    view->setCurrentIndex(view->model()->index(0, 0));
    restore->click();
    QCOMPARE(s.models()->currentText(), u"deepseek-r1:7b"_s);
    QCOMPARE(qwen_model.get(), u"deepseek-r1:7b"_s);
    QCOMPARE(s.status(), status);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), asked);

    // The model list read again without it (it greets, as any list after a check does).
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"qwen2.5:0.5b"_s, 397821319 } })));
    Q_EMIT s.manager()->tags();
    QTRY_VERIFY_WITH_TIMEOUT(history()->rowCount() == 3 && !s.worker()->isRunning(), 10000);
    QCOMPARE(s.models()->count(), 1);
    view->setCurrentIndex(view->model()->index(1, 0));
    restore->click();
    QCOMPARE(s.models()->currentText(), u"qwen2.5:0.5b"_s);
    QCOMPARE(qwen_model.get(), u"qwen2.5:0.5b"_s);
    QCOMPARE(s.status(), u"模型 deepseek-r1:7b 已不在服务器上"_s);
    QCOMPARE(s.rawOutput()->toPlainText(), u"<think>\n嗯</think>好"_s);
}

void TestWindowHistory::bound()
{
    // By count: the newest stay, newest first.
    AnswerHistory byCount(3, qsizetype(1) << 30);
    for (int i = 1; i <= 5; ++i)
        byCount.add(entryOf(u"q%1"_s.arg(i), u"a"_s));
    QCOMPARE(byCount.rowCount(), 3);
    QCOMPARE(byCount.entry(0).question, u"q5"_s);
    QCOMPARE(byCount.entry(2).question, u"q3"_s);

    // By size: the oldest go first; the newest stays even when it alone is over the bound.
    const qsizetype one = entryOf(u"q"_s, u"a"_s, 1000).bytes();
    AnswerHistory bySize(100, 2 * one);
    for (int i = 1; i <= 3; ++i)
        bySize.add(entryOf(u"q"_s, u"a"_s, 1000));
    QCOMPARE(bySize.rowCount(), 2);
    QCOMPARE(bySize.bytes(), 2 * one);
    bySize.add(entryOf(u"big"_s, u"a"_s, 10000));
    QCOMPARE(bySize.rowCount(), 1);
    QCOMPARE(bySize.entry(0).question, u"big"_s);
    QCOMPARE(bySize.bytes(), bySize.entry(0).bytes());
}

// The answers (all but the greeting, none being selected) go into the experiment library as an
// experiment of single runs, oldest first; the line below the buttons says where.
void TestWindowHistory::savesIntoTheLibrary()
{
    askThree();
    HistoryDialog* dialog = openDialog();
    QVERIFY(dialog);
    auto* said = dialog->findChild<QLabel*>(u"label_history_export"_s);
    dialog->findChild<QPushButton*>(u"btn_history_save"_s)->click();
    const QString path = ExperimentStore::defaultPath();
    QTRY_COMPARE(said->text(), u"已将 2 条回答保存为实验 #1，在实验库 "_s + path);

    auto store = ExperimentStore::open(path);
    QVERIFY(store);
    const Result<SavedExperiment> saved = (*store)->load(1);
    QVERIFY(saved);
    const auto* kept = qobject_cast<AnswerHistory*>(history());
    const HistoryEntry& first = kept->entry(1);
    const HistoryEntry& second = kept->entry(0);
    const SweepPlan& plan = saved->experiment.plan;
    QCOMPARE(plan.questions, (QStringList { first.question, second.question }));
    QCOMPARE(plan.models.size(), 2);
    QCOMPARE(plan.models[0].name, u"large"_s);
    QCOMPARE(plan.models[1].server, s.fake->url());
    QCOMPARE(plan.runsPerCell, 1);
    QCOMPARE(saved->experiment.runs.size(), 4);
    const SweepRun& run = saved->experiment.runs[plan.cellIndex({ 1, 1, 0 })];
    QVERIFY(run.is(RunEnd::Completed));
    QCOMPARE(run.answer, u"One sentence."_s);
    QCOMPARE(run.stats, second.stats);
    QCOMPARE(saved->experiment.runs[plan.cellIndex({ 1, 0, 0 })].state, SweepRun::State::NotRun);
}

QTEST_MAIN(TestWindowHistory)
#include "tst_windowhistory.moc"
