// The session's answers through the window: every answer that ended is listed, newest first, in
// the dialog of "历史 → 回答历史…"; one can be put back into the window as it was shown; the
// selected ones are exported to one Markdown file. And the bound on what is kept.

#include "windowharness.h"

#include "display/markdownupdater.h"
#include "history/answerhistory.h"
#include "window/historydialog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>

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
    entry.answer = answer + QString(size, u'x');
    return entry;
}

} // namespace

class TestWindowHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        shown.clear();
        s.setUp();
    }
    void cleanup() { s.tearDown(); }

    void answersListedNewestFirst();
    void restoreShowsTheAnswerAsItWas();
    void exportSelectedEntries();
    void keepsTheServerFigures();
    void bound();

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

    QAbstractItemModel* history() const { return s.window->findChild<AnswerHistory*>(); }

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
            u"你是一只可爱的猫娘，请用50字以内的欢迎信息迎接我"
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
    QTimer answerer;
    bool answered = false;
    connect(&answerer, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (files && files->isVisible() && !answered) {
                answered = true;
                QCOMPARE(files->acceptMode(), QFileDialog::AcceptSave);
                files->selectFile(path);
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            }
        }
    });
    answerer.start(5);
    dialog->findChild<QPushButton*>(u"btn_history_export"_s)->click();
    answerer.stop();
    QVERIFY(answered);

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

QTEST_MAIN(TestWindowHistory)
#include "tst_windowhistory.moc"
