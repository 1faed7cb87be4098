// The window as a workbench for models, against the fake server: the server's own figures beside
// the status bar's message, what each entry of the model box says of its model, and the menu
// "模型" with its dialogs for pulling, running and deleting models.

#include "windowharness.h"

#include "pull/pullworker.h"
#include "text/servertext.h"
#include "window/modelbox.h"
#include "window/pulldialog.h"
#include "window/runningmodelsdialog.h"

#include <QAction>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using namespace WindowHarness;
using namespace std::chrono_literals;

namespace {

const QString llamaFigures = u"生成 101.4 token/s · 提示 541.0 token/s · 加载 0.56s · 总计 1.06s"_s;

// An answer of one word whose final line carries `figures` (members of the final object).
FakeOllama::Reply answerWithFigures(const QByteArray& figures)
{
    // The object is left open here so that more members can be appended; the closing brace is
    // added where the reply is built. With empty figures no comma is written, so the line stays
    // valid JSON.
    QByteArray last
        = R"({"model":"m","created_at":"2025-10-26T17:15:24.5Z","response":"","done":true)";
    if (!figures.isEmpty())
        last += ',' + figures;
    return FakeOllama::Reply::ndjson(
        { R"({"model":"m","response":"Hi","done":false})", last + '}' });
}

} // namespace

// The data tables keep a Reply in a column, and addColumn and QFETCH need its type known to the
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeOllama::Reply)

class TestWorkbench : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test function and, for a data-driven one, around
    // every row. The tests share the one fixture, so a route set for one row has to be set again
    // for the next.
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void figuresOfTheFinalLine();
    void figuresLabel_data();
    void figuresLabel();
    void figuresClearedByANewQuestion();
    void doneReasonOfACutAnswer();
    void noFiguresAfterAStopOrAFailure_data();
    void noFiguresAfterAStopOrAFailure();

    void modelToolTips_data();
    void modelToolTips();
    void modelToolTipLearnsFromDetails_data();
    void modelToolTipLearnsFromDetails();
    void modelOfAMegabyteName();

    void pullToTheEnd();
    void pullProgressIsThrottled();
    void pullCancelled();
    void pullFails_data();
    void pullFails();
    void pullOfHugeTexts_data();
    void pullOfHugeTexts();
    void closingTheWindowEndsAPull();
    void runningModels();
    void runningModelsEmptyOrFailing();
    void runningModelsBeyondTheTable();
    void runningModelsProcessor();
    void runningModelsRefreshWhileOpen();
    void runningModelsRefreshesNeverOverlap();
    void deleteModel();
    void deleteModelFails();
    void deleteKeepsTheBoxesAndSaysSo();

private:
    void trigger(const char* action) { s.widget<QAction>(QString::fromLatin1(action))->trigger(); }
    template <class T> T* in(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("the dialog has no %s", name);
        return found;
    }
    template <class Dialog> Dialog* openFromMenu(const char* action)
    {
        trigger(action);
        auto* dialog = s.window->findChild<Dialog*>();
        if (!dialog || !dialog->isVisible())
            qFatal("%s opened no dialog", action);
        return dialog;
    }
    PullDialog* openPull() { return openFromMenu<PullDialog>("action_pull_model"); }
    // The running models' dialog opened from the menu, and its table.
    RunningModelsDialog* openRunning()
    {
        return openFromMenu<RunningModelsDialog>("action_running_models");
    }
    QTableWidget* runningTable(RunningModelsDialog* dialog)
    {
        return in<QTableWidget>(dialog, "table_running_models");
    }
    void servePs(const QString& fixture)
    {
        s.fake->route("GET", "/api/ps", FakeOllama::Reply::json(FakeOllama::fixture(fixture)));
    }
    void startPull(PullDialog* dialog, const QString& name)
    {
        auto* edit = in<QLineEdit>(dialog, "edit_model_name");
        QVERIFY(edit->text().isEmpty());
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QMessageBox* messageBox(const char* name) const
    {
        QMessageBox* box = nullptr;
        // A box that never shows is a null result, which every caller checks.
        (void)QTest::qWaitFor(
            [&] {
                box = s.window->findChild<QMessageBox*>(QString::fromLatin1(name));
                return box && box->isVisible();
            },
            5000);
        return box;
    }
    QLabel* figures() const { return s.widget<QLabel>(u"label_server_stats"_s); }
    void ask()
    {
        s.textInput()->setPlainText(u"why is the sky blue?"_s);
        s.button(u"btn_send"_s)->click();
    }

    // Shared by all tests of the class: the fake server, the window and shortcuts to its widgets.
    // Tests may change routes on it while the window is open; the next request then gets the new
    // answer.
    Fixture s;
};

// Sets no route of its own, so the answer is the one the fixture gives by default. The label has
// to be empty before the question, or the later comparison would not show that the figures came
// with the answer.
void TestWorkbench::figuresOfTheFinalLine()
{
    s.open();
    QLabel* label = figures();
    QCOMPARE(label->parentWidget(), s.statusBar());
    QVERIFY(label->text().isEmpty());
    ask();
    QTRY_COMPARE(label->text(), llamaFigures);
    // A permanent widget: the bar's own message, which hides the bar's other widgets, leaves it
    // in view, at the right end.
    QVERIFY(s.status().startsWith(u"耗时："_s));
    QVERIFY(label->isVisible());
    QVERIFY(label->geometry().right() > s.statusBar()->width() / 2);
    // The tool tip keeps the server's member names and counts, where the label shows rates.
    // Durations below a second are given in milliseconds, longer ones in seconds, both with two
    // decimals: 558.27 ms beside 1.06 s.
    QCOMPARE(label->toolTip(),
        u"total_duration: 1.06 s\nload_duration: 558.27 ms\nprompt_eval_count: 31 token(s)\n"
        "prompt_eval_duration: 57.30 ms\neval_count: 44 token(s)\neval_duration: 433.85 ms"_s);
}

// A figure that the final line lacks, or whose duration is 0, is left out.
void TestWorkbench::figuresLabel_data()
{
    QTest::addColumn<QByteArray>("figures");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("cached prompt: no prompt_eval_count")
        << QByteArray(
               R"("total_duration":2000000000,"load_duration":1000000,"prompt_eval_duration":1,"eval_count":10,"eval_duration":500000000)")
        << u"生成 20.0 token/s · 加载 0.00s · 总计 2.00s"_s
        << u"total_duration: 2.00 s\nload_duration: 1.00 ms\nprompt_eval_duration: 0.00 ms\n"
           "eval_count: 10 token(s)\neval_duration: 500.00 ms"_s;
    QTest::newRow("eval_duration 0") << QByteArray(
        R"("prompt_eval_count":4,"prompt_eval_duration":2000000000,"eval_count":10,"eval_duration":0)")
                                     << u"提示 2.0 token/s"_s
                                     << u"prompt_eval_count: 4 token(s)\nprompt_eval_duration: "
                                        "2.00 s\neval_count: 10 token(s)\neval_duration: 0.00 ms"_s;
    // What would round to "1000.00 ms" is shown as the second it is.
    QTest::newRow("just under a second")
        << QByteArray(R"("total_duration":999995000,"load_duration":999994999)")
        << u"加载 1.00s · 总计 1.00s"_s << u"total_duration: 1.00 s\nload_duration: 999.99 ms"_s;
    QTest::newRow("none: the docs' final line") << QByteArray() << QString() << QString();
    QTest::newRow("not numbers") << QByteArray(R"("eval_count":"10","eval_duration":null)")
                                 << QString() << QString();
    // Why the model stopped, when it was not at its own end: Ollama's reasons in words, any other
    // shortened; the server's own value in parentheses.
    const QByteArray total = R"(,"total_duration":2000000000)";
    QTest::newRow("stop") << QByteArray(R"("done_reason":"stop")" + total) << u"总计 2.00s"_s
                          << u"total_duration: 2.00 s"_s;
    QTest::newRow("length") << QByteArray(R"("done_reason":"length")" + total)
                            << u"已达到长度上限 (length) · 总计 2.00s"_s
                            << u"total_duration: 2.00 s"_s;
    QTest::newRow("load, no figures")
        << QByteArray(R"("done_reason":"load")") << u"模型已加载 (load)"_s << QString();
    QTest::newRow("unload") << QByteArray(R"("done_reason":"unload")" + total)
                            << u"模型已卸载 (unload) · 总计 2.00s"_s << u"total_duration: 2.00 s"_s;
    QTest::newRow("unknown") << QByteArray(R"("done_reason":"context_shift")")
                             << u"结束原因 (context_shift)"_s << QString();
    QTest::newRow("unknown, a line")
        << QByteArray(R"("done_reason":")" + QByteArray(5000, 'r') + R"(\nx")")
        << u"结束原因 ("_s + QString(ServerStats::doneReasonChars - 1, u'r') + u"…)"_s << QString();
    QTest::newRow("empty: none") << QByteArray(R"("done_reason":"")") << QString() << QString();
    QTest::newRow("no text") << QByteArray(R"("done_reason":7)") << QString() << QString();
}

void TestWorkbench::figuresLabel()
{
    QFETCH(QByteArray, figures);
    QFETCH(QString, label);
    QFETCH(QString, toolTip);
    s.fake->route("POST", "/api/generate", answerWithFigures(figures));
    s.open();
    ask();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Hi"_s);
    QTRY_VERIFY(!s.worker()->isRunning());
    QVERIFY(queuedStartsHaveFired()); // the figures come queued after the last answer
    // The explicit this-> is needed because QFETCH has declared a local variable named figures,
    // which hides the method.
    QCOMPARE(this->figures()->text(), label);
    QCOMPARE(this->figures()->toolTip(), toolTip);
}

void TestWorkbench::figuresClearedByANewQuestion()
{
    s.open();
    ask();
    QTRY_COMPARE(figures()->text(), llamaFigures);
    // The second answer stops after its first word and stays open. The checks below thus run while
    // the question is still being answered, and show that the old figures go when a question
    // starts, not when its answer ends.
    s.fake->route("POST", "/api/generate", hangingAnswer());
    ask();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    QVERIFY(figures()->text().isEmpty());
    QVERIFY(figures()->toolTip().isEmpty());
}

// An answer cut at the length limit (num_predict) says so beside its figures.
void TestWorkbench::doneReasonOfACutAnswer()
{
    s.fake->route("POST", "/api/generate",
        FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(u"generate-stream-length.ndjson"_s)));
    s.open();
    ask();
    QTRY_COMPARE(figures()->text(),
        u"已达到长度上限 (length) · 生成 100.7 token/s · 提示 1327.2 token/s · 加载 0.01s · 总计 0.25s"_s);
    QCOMPARE(s.rawOutput()->toPlainText(), answerOf(u"generate-stream-length.ndjson"_s));
}

void TestWorkbench::noFiguresAfterAStopOrAFailure_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<bool>("stop");
    // The second column tells the test whether it has to end the answer itself. The other two rows
    // end without help: one is refused with status 500 before any stream, the other breaks off
    // with an error line inside a stream that had begun.
    QTest::newRow("stopped") << hangingAnswer() << true;
    QTest::newRow("failed request")
        << FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500) << false;
    QTest::newRow("error line") << FakeOllama::Reply::ndjson(
        FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s))
                                << false;
}

void TestWorkbench::noFiguresAfterAStopOrAFailure()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(bool, stop);
    s.open();
    ask();
    // A complete answer first puts figures into the label. Without this step an empty label at the
    // end would prove nothing, as it starts out empty.
    QTRY_COMPARE(figures()->text(), llamaFigures);
    s.fake->route("POST", "/api/generate", reply);
    ask();
    if (stop) {
        QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
        QTest::keyClick(s.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(s.status().endsWith(u"已停止"_s));
    } else {
        QTRY_VERIFY(s.status().startsWith(u"Ollama API: "_s));
    }
    QVERIFY(!s.worker()->isRunning());
    // Figures reach the label through a queued call, so pending events are let through first.
    // Checked at once, the label could be empty merely because late figures had not arrived yet.
    QVERIFY(queuedStartsHaveFired());
    QVERIFY(figures()->text().isEmpty());
}

// Each entry keeps the model's name as its text and tells what the model list says of it.
void TestWorkbench::modelToolTips_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("toolTips");
    // The times of tags.json, in local time to the minute.
    const auto local = [](QDate date, QTime time) {
        return QDateTime(date, time, Qt::UTC).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    };
    QTest::newRow("tags.json")
        << FakeOllama::fixture(u"tags.json"_s)
        << QStringList { u"deepseek-r1:latest"_s, u"llama3.2:latest"_s }
        << QStringList {
               u"大小: 4.7 GB\n参数: 7.6B\n量化: Q4_K_M\n系列: qwen2\n修改时间: "_s
                   + local(QDate(2025, 5, 10), QTime(15, 6, 48)),
               u"大小: 2.0 GB\n参数: 3.2B\n量化: Q4_K_M\n系列: llama\n修改时间: "_s
                   + local(QDate(2025, 5, 5), QTime(0, 37, 44)),
           };
    // Newer servers tell what each model can do, and its context length.
    const auto tip
        = [&](const QString& size, QDate date, QTime time, const QString& capabilities) -> QString {
        return u"大小: "_s + size + u"\n修改时间: "_s + local(date, time) + u"\n能力: "_s
            + capabilities;
    };
    QTest::newRow("tags-v0.30.json: capabilities and context length")
        << FakeOllama::fixture(u"tags-v0.30.json"_s)
        << QStringList { u"qwen3:8b"_s, u"llama3.2:latest"_s, u"llava:latest"_s,
               u"nomic-embed-text:latest"_s }
        << QStringList {
               tip(u"5.2 GB\n参数: 8.2B\n量化: Q4_K_M\n系列: qwen3"_s, QDate(2026, 8, 20),
                   QTime(7, 14, 2), u"补全, 工具, 思考\n上下文长度: 40960"_s),
               tip(u"2.0 GB\n参数: 3.2B\n量化: Q4_K_M\n系列: llama"_s, QDate(2026, 8, 2),
                   QTime(15, 37, 44), u"补全, 工具\n上下文长度: 131072"_s),
               tip(u"4.7 GB\n参数: 7B\n量化: Q4_0\n系列: llama"_s, QDate(2026, 7, 11),
                   QTime(10, 3, 55), u"补全, 视觉\n上下文长度: 32768"_s),
               tip(u"274 MB\n参数: 137M\n量化: F16\n系列: nomic-bert"_s, QDate(2026, 6, 30),
                   QTime(6, 0, 1),
                   u"嵌入\n上下文长度: 2048\n仅支持嵌入（embedding），不能用于提问"_s),
           };
    // Each text of the server on a line of its own, cut to a line's length.
    const QByteArray megabyte(1'000'000, '7');
    QTest::newRow("details of a megabyte, line breaks, no time")
        << R"({"models":[{"name":"m","model":"m","size":999,"modified_at":")" + megabyte
            + R"(","details":{"parameter_size":")" + megabyte
            + R"(","quantization_level":"Q4\nsecond","family":"a\u2028b"}}]})"
        << QStringList { u"m"_s }
        << QStringList { u"大小: 999 B\n参数: "_s + QString(ServerText::lineChars - 1, u'7')
               + u"…\n量化: Q4\\nsecond\n系列: a\\u2028b\n修改时间: "_s
               + QString(ServerText::lineChars - 1, u'7') + u"…"_s };
    // A name the window does not know is shown as it came; one that is no text is left out; the
    // line ends at a line's length however many there are.
    QByteArray many = "\"x\"";
    for (int i = 0; i < 100'000; ++i)
        many += ",\"vision\"";
    QTest::newRow("capabilities unknown, mistyped, a megabyte, a hundred thousand")
        << R"({"models":[{"name":"a","size":1,"capabilities":["tools","audio",7,null,")" + megabyte
            + R"(","vision"]},{"name":"b","size":1,"capabilities":[)" + many
            + R"(],"details":{"context_length":"long"}},{"name":"c","size":1,"capabilities":[]}]})"
        << QStringList { u"a"_s, u"b"_s, u"c"_s }
        << QStringList { u"大小: 1 B\n"_s
                   + ServerText::line(
                       u"能力: 工具, audio, "_s + QString(ServerText::lineChars, u'7')),
               u"大小: 1 B\n"_s
                   + ServerText::line(u"能力: x"_s + u", 视觉"_s.repeated(ServerText::lineChars)),
               u"大小: 1 B"_s };
    QTest::newRow("no details, no time: what there is")
        << modelList(
               { { u"tiny"_s, 999 }, { u"big"_s, 12'345'678'901 }, { u"mid"_s, 137'000'000 } })
        << QStringList { u"tiny"_s, u"big"_s, u"mid"_s }
        << QStringList { u"大小: 999 B"_s, u"大小: 12 GB"_s, u"大小: 137 MB"_s };
    QTest::newRow("sizes that are no byte count: not known")
        << QByteArray(R"({"models":[{"name":"huge","size":1e300},{"name":"below","size":-1},)"
                      R"({"name":"beyond","size":18446744073709551615}]})")
        << QStringList { u"huge"_s, u"below"_s, u"beyond"_s }
        << QStringList { u"大小: 未知"_s, u"大小: 未知"_s, u"大小: 未知"_s };
}

void TestWorkbench::modelToolTips()
{
    QFETCH(QByteArray, tags);
    QFETCH(QStringList, names);
    QFETCH(QStringList, toolTips);
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(tags));
    // What the list says alone: the models' details, asked after it, tell nothing more.
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-show-model-not-found.json"_s), 404));
    s.open();
    QComboBox* box = s.models();
    QTRY_COMPARE(box->count(), names.size());
    for (int i = 0; i < box->count(); ++i) {
        QCOMPARE(box->itemText(i), names[i]);
        QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), toolTips[i]);
    }
}

// The details of the models that the list says nothing of, asked after it, fill in what it did
// not say, also in the list read again; what the list said stays.
void TestWorkbench::modelToolTipLearnsFromDetails_data()
{
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QByteArray>("show");
    QTest::addColumn<QString>("learned"); // the lines that each tooltip gains
    QTest::addColumn<int>("asked"); // the models whose details are asked
    QTest::newRow("older list, llava's details")
        << FakeOllama::fixture(u"tags.json"_s) << FakeOllama::fixture(u"show-llava-docs.json"_s)
        << u"\n能力: 补全, 视觉\n上下文长度: 8192"_s << 2;
    QTest::newRow("older list, details without capabilities")
        << FakeOllama::fixture(u"tags.json"_s)
        << QByteArray(R"({"modelfile":"FROM x","model_info":{"general.architecture":"llama",)"
                      R"("llama.context_length":4096}})")
        << u"\n上下文长度: 4096"_s << 2;
    QTest::newRow("newer list: what it says is kept")
        << FakeOllama::fixture(u"tags-v0.30.json"_s)
        << FakeOllama::fixture(u"show-llava-docs.json"_s) << QString() << 0;
}

void TestWorkbench::modelToolTipLearnsFromDetails()
{
    QFETCH(QByteArray, tags);
    QFETCH(QByteArray, show);
    QFETCH(QString, learned);
    QFETCH(int, asked);
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(tags));
    // The details come once the tooltips of the list alone have been read.
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    FakeOllama::Reply held;
    held.waitFor(gate);
    held.steps += FakeOllama::Reply::json(show).steps;
    s.fake->route("POST", "/api/show", held);
    const auto release = qScopeGuard([&] { gate->open = true; });
    s.open();
    QComboBox* box = s.models();
    QTRY_VERIFY(box->count() > 1);
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed.append(box->itemData(i, Qt::ToolTipRole).toString());
    gate->open = true;
    QTRY_COMPARE(s.fake->requests("/api/show").size(), asked);
    QVERIFY(s.queriesPerformed()); // the version asked again, and so the list
    QTRY_COMPARE(s.fake->requestCount("/api/tags"), 2);
    QVERIFY(queuedStartsHaveFired());
    for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), listed[i] + learned);
    QCOMPARE(s.fake->requests("/api/show").size(), asked);
}

// A name of a megabyte is shown cut, and the window keeps to the screen; the name as the server
// wrote it is the one asked of.
void TestWorkbench::modelOfAMegabyteName()
{
    const QString name = QString(1'000'000, u'n') + u":latest"_s;
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { name, 1 } })));
    s.open();
    QTRY_COMPARE(s.generated().size(), 1); // the greeting
    QCOMPARE(bodyOf(s.generated()[0]).value(u"model"_s).toString(), name);
    // The greeting's request and the shared model setting both hold the full name. Code that took
    // the name from the box's visible text would send the cut one, which the server does not know.
    QCOMPARE(qwen_model.get(), name);
    QComboBox* box = s.models();
    QCOMPARE(box->currentText(), QString(ModelBox::nameChars - 1, u'n') + u"…"_s);
    const QRect screen = s.window->screen()->availableGeometry();
    QVERIFY2(s.window->frameGeometry().width() <= screen.width(),
        qPrintable(QString::number(s.window->frameGeometry().width())));
}

// The progress reaches 100 %, the new model is in the box, and the model in use stays selected
// without a new greeting.
void TestWorkbench::pullToTheEnd()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s)));
    s.open();
    QTRY_COMPARE(s.models()->currentText(), u"llama3.2:latest"_s);
    QTRY_COMPARE(s.generated().size(), 1);
    // Changed after the first list has been read and the greeting sent, so the third model can
    // appear in the box just through a list read again after the pull.
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"deepseek-r1:latest"_s, 4683075271 },
            { u"llama3.2:latest"_s, 2019393189 }, { u"tinyllama:latest"_s, 637700138 } })));
    s.fake->route("POST", "/api/pull",
        FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(u"pull-llama3.2.ndjson"_s), 20ms));

    PullDialog* dialog = openPull();
    auto* progress = in<QProgressBar>(dialog, "progress_pull");
    auto* status = in<QLabel>(dialog, "label_pull_status");
    auto* start = in<QPushButton>(dialog, "btn_pull_start");
    auto* cancel = in<QPushButton>(dialog, "btn_cancel_pull");
    // Nothing started yet: an empty bar, not "0%".
    QCOMPARE(start->text(), u"拉取"_s);
    QVERIFY(start->isDefault());
    // A QProgressBar that has had no value set stands one below its minimum, hence -1, and then
    // has no text. A value of 0 would show "0%" before anything was asked for.
    QCOMPARE(progress->value(), -1);
    QVERIFY(progress->text().isEmpty());
    QCOMPARE(cancel->text(), u"取消"_s);
    in<QLineEdit>(dialog, "edit_model_name")->setText(u"tinyllama"_s);
    start->click();
    QTRY_COMPARE(status->text(), u"拉取完成: tinyllama"_s);
    QCOMPARE(progress->value(), 100);
    QVERIFY(start->isEnabled());
    // The name goes out as typed, without a tag; the new entry's ":latest" comes from the server's
    // list. value(0) yields a default request if none arrived, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(s.fake->requests("/api/pull").value(0).body, R"({"model":"tinyllama"})");
    QTRY_COMPARE(s.models()->count(), 3);
    QCOMPARE(s.models()->itemText(2), u"tinyllama:latest"_s);
    QCOMPARE(s.models()->currentText(), u"llama3.2:latest"_s);
    QCOMPARE(qwen_model.get(), u"llama3.2:latest"_s);
    QVERIFY(queuedStartsHaveFired());
    // The one request counted here is the greeting sent at the start. A second one would mean that
    // reading the list again had greeted the model anew.
    QCOMPARE(s.generated().size(), 1);
    // Nothing left to cancel.
    QCOMPARE(cancel->text(), u"关闭"_s);
    cancel->click();
    QVERIFY(!dialog->isVisible());
}

// However fast the lines come, the dialog hears of them a few times a second.
void TestWorkbench::pullProgressIsThrottled()
{
    QList<QByteArray> lines { R"({"status":"pulling manifest"})" };
    for (int i = 1; i <= 5000; ++i)
        lines.append(
            R"({"status":"pulling dde5aa3fc5ff","digest":"sha256:dde5","total":5000,"completed":)"
            + QByteArray::number(i) + '}');
    lines.append(R"({"status":"success"})");
    s.fake->route("POST", "/api/pull", FakeOllama::Reply::ndjson(lines));
    s.open();
    PullDialog* dialog = openPull();
    // The worker has to exist as soon as the dialog is open, and the spy has to be in place before
    // the pull starts, or the first updates would go uncounted.
    QSignalSpy progress(dialog->findChild<PullWorker*>(), &PullWorker::progress);
    QElapsedTimer timer;
    timer.start();
    startPull(dialog, u"m"_s);
    QTRY_COMPARE(in<QLabel>(dialog, "label_pull_status")->text(), u"拉取完成: m"_s);
    const qint64 ms = timer.elapsed();
    // The bound grows with the time taken, so a slow machine does not fail the test. With an
    // interval of 100 ms, say, a run of 450 ms would allow 2 + 4 = 6 updates for some 5000 lines;
    // the 2 leaves room for one at the start and one at the end.
    QVERIFY2(progress.count() <= 2 + ms / PullWorker::progressIntervalMs,
        qPrintable(u"%1 updates in %2 ms"_s.arg(progress.count()).arg(ms)));
    // Throttling may skip lines in between, but not the final state: the bar has to arrive at 5000
    // of 5000.
    QCOMPARE(in<QProgressBar>(dialog, "progress_pull")->value(), 100);
}

void TestWorkbench::pullCancelled()
{
    FakeOllama::Reply hanging = FakeOllama::Reply::ndjsonHead(200);
    // The line break is a literal of its own because a raw string would keep \n as a backslash and
    // a letter. The stream needs the real character to end its line.
    hanging.chunk(R"({"status":"pulling manifest"})"
                  "\n");
    hanging.chunk(
        R"({"status":"pulling dde5aa3fc5ff","digest":"sha256:dde5","total":2019377376,"completed":40239104})"
        "\n");
    hanging.hang();
    s.fake->route("POST", "/api/pull", hanging);
    s.open();
    PullDialog* dialog = openPull();
    auto* status = in<QLabel>(dialog, "label_pull_status");
    startPull(dialog, u"llama3.2"_s);
    QTRY_VERIFY(status->text().startsWith(u"pulling dde5aa3fc5ff · 40 MB/2.0 GB"_s));
    // 40,239,104 of 2,019,377,376 bytes are 1.99 %. The bar shows whole percents cut down, not
    // rounded, so 1 and not 2 is expected.
    QCOMPARE(in<QProgressBar>(dialog, "progress_pull")->value(), 1);
    QVERIFY(s.fake->openConnections() > 0);
    in<QPushButton>(dialog, "btn_cancel_pull")->click();
    // Checked without waiting: the dialog must count as idle once the click returns. The server
    // notices the closed connection later, which is why the count of open connections is polled.
    // The check before the click makes sure that there was one to close.
    QVERIFY(!dialog->isPulling());
    QVERIFY(status->text().startsWith(u"已取消"_s));
    QTRY_COMPARE(s.fake->openConnections(), 0);
    QVERIFY(dialog->isVisible());
    // With no pull running the button closes the dialog.
    QCOMPARE(in<QPushButton>(dialog, "btn_cancel_pull")->text(), u"关闭"_s);
    in<QPushButton>(dialog, "btn_cancel_pull")->click();
    QVERIFY(!dialog->isVisible());
}

void TestWorkbench::pullFails_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<QString>("status");
    QTest::newRow("error line") << FakeOllama::Reply::ndjson(
        FakeOllama::fixtureLines(u"pull-error-not-found.ndjson"_s))
                                << u"拉取失败: pull model manifest: file does not exist"_s;
    QTest::newRow("refused before the stream")
        << FakeOllama::Reply::json(R"({"error":"invalid model name"})", 400)
        << u"拉取失败: invalid model name"_s;
}

void TestWorkbench::pullFails()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(QString, status);
    s.fake->route("POST", "/api/pull", reply);
    s.open();
    // The first list has to be asked for before the pull starts. The count of 1 below then stands
    // for that request, and a second would mean that the failed pull had caused another.
    QTRY_VERIFY(s.fake->requestCount("/api/tags") > 0);
    PullDialog* dialog = openPull();
    startPull(dialog, u"nosuch"_s);
    QTRY_COMPARE(in<QLabel>(dialog, "label_pull_status")->text(), status);
    QVERIFY(!dialog->isPulling());
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.fake->requestCount("/api/tags"), 1); // no new list after a failure
    QCOMPARE(in<QPushButton>(dialog, "btn_cancel_pull")->text(), u"关闭"_s);
    QVERIFY(in<QPushButton>(dialog, "btn_pull_start")->isEnabled()); // another name may follow
}

// A status or an error of megabytes is shown cut to a line's length, and the dialog keeps to the
// screen; the progress goes on as it came.
void TestWorkbench::pullOfHugeTexts_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<QString>("status"); // the beginning of the label's text once it has shown
    QTest::addColumn<int>("progress");

    const QByteArray x(1'000'000, 'x');
    const QByteArray words = QByteArray("word ").repeated(200'000);
    // The running number follows the million characters, so it falls to the cut and all three
    // lines show the same text. The bar still follows the figures: 300,000,000 of 1e9 gives 30.
    // The total in exponent form has to be read as a number too.
    const auto progressLines = [](const QByteArray& status) {
        FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
        for (int i = 1; i <= 3; ++i)
            reply.chunk(R"({"status":")" + status + QByteArray::number(i)
                + R"(","digest":"sha256:ab","total":1e9,"completed":)"
                + QByteArray::number(i * 100'000'000) + "}\n");
        return reply.hang();
    };
    const QString shownX = QString(ServerText::lineChars - 1, u'x') + u"…"_s;
    QTest::newRow("status of a million x") << progressLines(x) << shownX + u" · "_s << 30;
    // A text with spaces can be wrapped and make a dialog tall, while one unbroken word can make
    // it wide. The test measures both the width and the height against the screen.
    QTest::newRow("status of a million characters of words")
        << progressLines(words)
        << QString::fromLatin1(words.first(ServerText::lineChars - 1)) + u"… · "_s << 30;
    FakeOllama::Reply error = FakeOllama::Reply::ndjsonHead(200);
    error.chunk(R"({"status":"pulling manifest"})"
                "\n");
    error.chunk(R"({"error":")" + x + "\"}\n");
    // No figure came: the bar stays empty.
    QTest::newRow("error of a million x") << error.endChunks() << u"拉取失败: "_s + shownX << -1;
}

void TestWorkbench::pullOfHugeTexts()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(QString, status);
    QFETCH(int, progress);
    s.fake->route("POST", "/api/pull", reply);
    s.open();
    PullDialog* dialog = openPull();
    auto* label = in<QLabel>(dialog, "label_pull_status");
    startPull(dialog, u"m"_s);
    // The message for a failure is limited to 400 characters; otherwise a label that was not cut
    // would put a megabyte into the test log.
    QTRY_VERIFY2(label->text().startsWith(status), qPrintable(label->text().left(400)));
    QTRY_COMPARE(in<QProgressBar>(dialog, "progress_pull")->value(), progress);
    // The extra 100 characters leave room for what the dialog adds to the cut text: the prefix of
    // a failure, or the byte figures after the separator.
    QVERIFY(label->text().size() < ServerText::lineChars + 100);
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->frameGeometry().width() <= screen.width(),
        qPrintable(QString::number(dialog->frameGeometry().width())));
    QVERIFY2(dialog->frameGeometry().height() <= screen.height(),
        qPrintable(QString::number(dialog->frameGeometry().height())));
}

void TestWorkbench::closingTheWindowEndsAPull()
{
    FakeOllama::Reply hanging = FakeOllama::Reply::ndjsonHead(200);
    hanging.chunk(R"({"status":"pulling manifest"})"
                  "\n");
    hanging.hang();
    s.fake->route("POST", "/api/pull", hanging);
    s.open();
    PullDialog* dialog = openPull();
    startPull(dialog, u"llama3.2"_s);
    QTRY_COMPARE(in<QLabel>(dialog, "label_pull_status")->text(), u"pulling manifest"_s);
    // Running, and no figure yet: still an empty bar; Enter does not start it twice.
    QCOMPARE(in<QProgressBar>(dialog, "progress_pull")->value(), -1);
    QCOMPARE(in<QPushButton>(dialog, "btn_cancel_pull")->text(), u"取消"_s);
    QVERIFY(!in<QPushButton>(dialog, "btn_pull_start")->isEnabled());
    QTest::keyClick(in<QLineEdit>(dialog, "edit_model_name"), Qt::Key_Return);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.fake->requestCount("/api/pull"), 1);
    // Destroys the window, and with it the dialog, while the pull is still running; the dialog
    // pointer must not be used after this. The connection has to close although nobody pressed
    // cancel.
    s.window.reset();
    QTRY_COMPARE(s.fake->openConnections(), 0);
}

void TestWorkbench::runningModels()
{
    // mistral of ps.json, due to be unloaded in three and a half minutes.
    const QByteArray expires = QDateTime::currentDateTime()
                                   .addSecs(210)
                                   .toOffsetFromUtc(-7 * 3600)
                                   .toString(Qt::ISODateWithMs)
                                   .toUtf8();
    QByteArray ps = FakeOllama::fixture(u"ps.json"_s);
    ps.replace("2024-06-04T14:38:31.83753-07:00", expires);
    s.fake->route("GET", "/api/ps", FakeOllama::Reply::json(ps));
    s.open();
    RunningModelsDialog* dialog = openRunning();
    auto* table = runningTable(dialog);
    QTRY_COMPARE(table->rowCount(), 1);
    QStringList row;
    for (int column = 0; column < table->columnCount(); ++column)
        row.append(table->item(0, column)->text());
    // A server before context_length sends none: its cell stays empty.
    QCOMPARE(row,
        (QStringList { u"mistral:latest"_s, u"5.1 GB"_s, u"5.1 GB"_s, u"100% GPU"_s, QString(),
            u"3 分钟后"_s }));
    const QStringList headers { u"名称"_s, u"大小"_s, u"显存"_s, u"处理器"_s, u"上下文"_s,
        u"到期"_s };
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(table->horizontalHeaderItem(column)->text(), headers[column]);

    servePs(u"ps-empty.json"_s);
    in<QPushButton>(dialog, "btn_unload")->click();
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(s.generated()[0].body, R"({"model":"mistral:latest","keep_alive":0})");
    // Read again once the server has unloaded it.
    QTRY_COMPARE(table->rowCount(), 0);
    QCOMPARE(in<QLabel>(dialog, "label_running_status")->text(), u"没有运行中的模型"_s);
    QCOMPARE(s.fake->requestCount("/api/ps"), 2);
}

void TestWorkbench::runningModelsEmptyOrFailing()
{
    servePs(u"ps-v0.10.json"_s);
    s.open();
    RunningModelsDialog* dialog = openRunning();
    auto* table = runningTable(dialog);
    auto* status = in<QLabel>(dialog, "label_running_status");
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 2)->text(), u"0 B"_s); // the CPU-only model
    QCOMPARE(table->item(0, 3)->text(), u"81% GPU / 19% CPU"_s);
    QCOMPARE(table->item(1, 3)->text(), u"100% CPU"_s);
    QCOMPARE(table->item(0, 4)->text(), u"4096"_s);
    QCOMPARE(table->item(1, 4)->text(), u"8192"_s);
    servePs(u"ps-empty.json"_s);
    in<QPushButton>(dialog, "btn_refresh")->click();
    QTRY_COMPARE(status->text(), u"没有运行中的模型"_s);
    QCOMPARE(table->rowCount(), 0);
    s.fake->route("GET", "/api/ps",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500));
    in<QPushButton>(dialog, "btn_refresh")->click();
    QTRY_COMPARE(status->text(),
        u"Ollama API: 请求运行中的模型出错: the model failed to generate a response"_s);
    s.fake->route("GET", "/api/ps", FakeOllama::Reply().close());
    in<QPushButton>(dialog, "btn_refresh")->click();
    QTRY_COMPARE(status->text(), u"Ollama API: 请求运行中的模型出错"_s);
    // An unload the server refuses says why.
    servePs(u"ps.json"_s);
    in<QPushButton>(dialog, "btn_refresh")->click();
    QTRY_COMPARE(table->rowCount(), 1);
    s.fake->routeWhen(
        "POST", "/api/generate", [](const FakeOllama::Request&) { return true; },
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    in<QPushButton>(dialog, "btn_unload")->click();
    QTRY_COMPARE(status->text(), u"卸载 mistral:latest 失败: model 'nosuchmodel' not found"_s);
}

// More models than the table holds: the first rows, a line that says how many more, and a name of
// a megabyte shown cut but unloaded by its full name.
void TestWorkbench::runningModelsBeyondTheTable()
{
    const int more = 500;
    const QByteArray longName = QByteArray(1'000'000, 'n');
    QByteArray ps = R"({"models":[)";
    for (int i = 0; i < RunningModelsDialog::shownRows + more; ++i) {
        const QByteArray name = i == 0 ? longName : "m" + QByteArray::number(i);
        ps += QByteArray(i ? "," : "") + R"({"name":")" + name + R"(","model":")" + name
            + R"(","size":1,"size_vram":1,"expires_at":")" + (i == 1 ? longName : "soon") + R"("})";
    }
    s.fake->route("GET", "/api/ps", FakeOllama::Reply::json(ps + "]}"));
    s.open();
    RunningModelsDialog* dialog = openRunning();
    auto* table = runningTable(dialog);
    auto* status = in<QLabel>(dialog, "label_running_status");
    QTRY_COMPARE(table->rowCount(), RunningModelsDialog::shownRows);
    QCOMPARE(status->text(), u"只列出前 1000 个，另有 500 个未列出"_s);
    const QString cut = QString(ServerText::lineChars - 1, u'n') + u"…"_s;
    QCOMPARE(table->item(0, 0)->text(), cut);
    QCOMPARE(table->item(0, 0)->toolTip().size(), ServerText::toolTipChars);
    QCOMPARE(table->item(1, 5)->text(), cut);
    QCOMPARE(table->item(2, 5)->text(), u"soon"_s);
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY(dialog->frameGeometry().width() <= screen.width());

    // Readings that come by themselves leave the view where the user scrolled it.
    QScrollBar* scroll = table->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QVERIFY(scroll->value() > 0);
    const int asked = s.fake->requestCount("/api/ps");
    dialog->setRefreshInterval(20ms);
    QTRY_VERIFY(s.fake->requestCount("/api/ps") >= asked + 2);
    QVERIFY(s.queriesPerformed());
    QVERIFY(queuedStartsHaveFired());
    dialog->setRefreshInterval(1h);
    QCOMPARE(scroll->value(), scroll->maximum());

    table->selectRow(0);
    in<QPushButton>(dialog, "btn_unload")->click();
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(bodyOf(s.generated()[0]).value(u"model"_s).toString(), QString::fromLatin1(longName));
}

// The share of a model on the GPU and on the CPU, as `ollama ps` reckons it: the CPU's share of
// the size rounded half away from zero, the GPU's the rest.
void TestWorkbench::runningModelsProcessor()
{
    struct Case {
        const char* sizes; // the members "size" and "size_vram", as sent
        QString shown;
    };
    const QList<Case> cases {
        { R"("size":5137025024,"size_vram":5137025024)", u"100% GPU"_s },
        { R"("size":7001843712,"size_vram":0)", u"100% CPU"_s },
        { R"("size":100,"size_vram":42)", u"42% GPU / 58% CPU"_s },
        { R"("size":200,"size_vram":101)", u"50% GPU / 50% CPU"_s }, // 49.5 % on the CPU
        { R"("size":1000,"size_vram":999)", u"100% GPU / 0% CPU"_s }, // split, if barely
        { R"("size":0,"size_vram":0)", u"100% CPU"_s },
        { R"("size":100,"size_vram":200)", u"未知"_s }, // more in VRAM than in all
        { R"("size":0,"size_vram":5)", u"未知"_s },
        { R"("size":100)", QString() }, // a server that sends no VRAM figure
        { R"("size":"big","size_vram":1)", QString() },
    };
    QByteArray ps = R"({"models":[)";
    for (qsizetype i = 0; i < cases.size(); ++i)
        ps += QByteArray(i ? "," : "") + R"({"name":"m)" + QByteArray::number(i) + R"(",)"
            + cases[i].sizes + '}';
    s.fake->route("GET", "/api/ps", FakeOllama::Reply::json(ps + "]}"));
    s.open();
    auto* table = runningTable(openRunning());
    QTRY_COMPARE(table->rowCount(), cases.size());
    for (int row = 0; row < cases.size(); ++row)
        QCOMPARE(table->item(row, 3)->text(), cases[row].shown);
}

// While the dialog is open it reads the list again every 5 s, the selected model staying selected
// wherever it moves; hidden, it reads nothing.
void TestWorkbench::runningModelsRefreshWhileOpen()
{
    servePs(u"ps-v0.10.json"_s);
    s.open();
    RunningModelsDialog* dialog = openRunning();
    auto* table = runningTable(dialog);
    QTRY_COMPARE(table->rowCount(), 2);
    QCOMPARE(dialog->refreshInterval(), 5s);
    table->selectRow(1);
    QCOMPARE(table->item(table->currentRow(), 0)->text(), u"qwen3:8b"_s);

    // The same models the other way round.
    const QJsonArray models = QJsonDocument::fromJson(FakeOllama::fixture(u"ps-v0.10.json"_s))
                                  .object()
                                  .value(u"models"_s)
                                  .toArray();
    const QByteArray reversed
        = QJsonDocument(QJsonObject { { u"models"_s, QJsonArray { models[1], models[0] } } })
              .toJson(QJsonDocument::Compact);
    s.fake->route("GET", "/api/ps", FakeOllama::Reply::json(reversed));
    const int asked = s.fake->requestCount("/api/ps");
    dialog->setRefreshInterval(20ms);
    QTRY_COMPARE(table->item(0, 0)->text(), u"qwen3:8b"_s);
    QCOMPARE(table->item(table->currentRow(), 0)->text(), u"qwen3:8b"_s);
    QCOMPARE(table->selectedItems().first()->text(), u"qwen3:8b"_s);
    QTRY_VERIFY(s.fake->requestCount("/api/ps") >= asked + 3);
    // A reading that comes by itself says nothing while it runs.
    QVERIFY(in<QLabel>(dialog, "label_running_status")->text().isEmpty());

    dialog->hide();
    QVERIFY(s.queriesPerformed());
    const int hidden = s.fake->requestCount("/api/ps");
    QTest::qWait(200); // ten intervals
    QVERIFY(s.queriesPerformed());
    QCOMPARE(s.fake->requestCount("/api/ps"), hidden);

    // Shown again, it goes on.
    openRunning();
    QTRY_VERIFY(s.fake->requestCount("/api/ps") >= hidden + 3);
}

// A reading asked while one is on its way waits for it and is asked once, however often it was
// asked; the periodic reading waits likewise.
void TestWorkbench::runningModelsRefreshesNeverOverlap()
{
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    // The first reading held back until the gate opens.
    FakeOllama::Reply held;
    held.waitFor(gate).steps += FakeOllama::Reply::json(FakeOllama::fixture(u"ps.json"_s)).steps;
    s.fake->routeOnce("GET", "/api/ps", held);
    servePs(u"ps.json"_s);
    s.open();
    RunningModelsDialog* dialog = openRunning();
    auto* table = runningTable(dialog);
    QTRY_COMPARE(s.fake->requestCount("/api/ps"), 1);
    dialog->setRefreshInterval(10ms);
    for (int click = 0; click < 3; ++click)
        in<QPushButton>(dialog, "btn_refresh")->click();
    QTest::qWait(100); // ten intervals
    dialog->setRefreshInterval(1h);
    gate->open = true;
    QTRY_COMPARE(table->rowCount(), 1);
    // The API request thread performs queries in the order asked: had the clicks or the timer
    // each asked, the server would see each of them before this version request.
    QVERIFY(s.queriesPerformed());
    QCOMPARE(s.fake->requestCount("/api/ps"), 2);
}

void TestWorkbench::deleteModel()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s)));
    s.open();
    QTRY_COMPARE(s.models()->currentText(), u"llama3.2:latest"_s);
    QTRY_COMPARE(s.generated().size(), 1);

    // "No" sends nothing.
    trigger("action_delete_model");
    QMessageBox* box = messageBox("confirm_delete_model");
    QVERIFY(box);
    QCOMPARE(box->text(), u"删除模型 llama3.2:latest？此操作无法撤销。"_s);
    box->button(QMessageBox::No)->click();
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.fake->requestCount("/api/delete"), 0);

    // Set before the second question is confirmed, because the window reads the list again after
    // the deletion and must then find the model gone.
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"deepseek-r1:latest"_s, 4683075271 } })));
    trigger("action_delete_model");
    // The box is assigned inside the condition, and the extra parentheses mark that as intended.
    // It has to be fetched anew: the pointer from the first question must not be used once that
    // box has been answered.
    QTRY_VERIFY((box = messageBox("confirm_delete_model")));
    box->button(QMessageBox::Yes)->click();
    QTRY_COMPARE(s.fake->requestCount("/api/delete"), 1);
    const FakeOllama::Request request = s.fake->requests("/api/delete")[0];
    QCOMPARE(request.method, "DELETE");
    QCOMPARE(request.body, R"({"model":"llama3.2:latest"})");
    QTRY_COMPARE(s.models()->count(), 1);
    QCOMPARE(s.models()->currentText(), u"deepseek-r1:latest"_s);
    QVERIFY(queuedStartsHaveFired());
    // Counts the greeting from the start and nothing more, although the deleted model was the
    // selected one and the selection has moved to another.
    QCOMPARE(s.generated().size(), 1); // no greeting for the list read again
}

void TestWorkbench::deleteModelFails()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"nosuch"_s, 1 } })));
    s.fake->route("DELETE", "/api/delete",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-delete-model-not-found.json"_s), 404));
    s.open();
    QTRY_COMPARE(s.models()->currentText(), u"nosuch"_s);
    trigger("action_delete_model");
    QMessageBox* box = messageBox("confirm_delete_model");
    QVERIFY(box);
    box->button(QMessageBox::Yes)->click();
    // The failure is reported in a second box with an object name of its own, so it cannot be
    // mistaken for the question just answered. The model stays in the list, as nothing was
    // deleted.
    QMessageBox* failed = messageBox("delete_model_failed");
    QVERIFY(failed);
    QCOMPARE(failed->text(), u"删除模型 nosuch 失败: model 'nosuch' not found"_s);
    QCOMPARE(s.models()->count(), 1);
}

// The list that loses its longest name leaves the model box and the address box as they were.
void TestWorkbench::deleteKeepsTheBoxesAndSaysSo()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList(
            { { u"deepseek-r1:latest-q8_0"_s, 1 }, { u"llama3.2:latest"_s, 2019393189 } })));
    s.open();
    QTRY_COMPARE(s.models()->currentText(), u"deepseek-r1:latest-q8_0"_s);
    // Lets the pending layout finish before the widths are taken; a width measured too early would
    // differ later for reasons that have nothing to do with the deletion.
    QVERIFY(queuedStartsHaveFired());
    const int modelsWidth = s.models()->width();
    const int addressWidth = s.editServer()->width();
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"llama3.2:latest"_s, 2019393189 } })));
    trigger("action_delete_model");
    QMessageBox* box = messageBox("confirm_delete_model");
    QVERIFY(box);
    box->button(QMessageBox::Yes)->click();
    QTRY_COMPARE(s.models()->count(), 1);
    // Compared without waiting as soon as the shorter list is in the box, so the message has to be
    // there by then and must not be replaced by the reading of the list.
    QCOMPARE(s.status(), u"已删除模型 deepseek-r1:latest-q8_0"_s);
    QVERIFY(queuedStartsHaveFired()); // the layout done
    QCOMPARE(s.models()->width(), modelsWidth);
    QCOMPARE(s.editServer()->width(), addressWidth);
}

// Supplies main with a QApplication, which the widgets need. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file, and its meta-object code has to be
// compiled along with it.
QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
