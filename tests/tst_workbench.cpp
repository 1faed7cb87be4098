// The window as a workbench for models, against the fake server: the server's own figures beside
// the status bar's message, what each entry of the model box says of its model, and the menu
// "模型" with its dialogs for pulling, running and deleting models.

#include "windowharness.h"

#include <QDateTime>
#include <QLabel>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace WindowHarness;
using namespace std::chrono_literals;

namespace {

const QString llamaFigures = u"生成 101.4 token/s · 提示 541.0 token/s · 加载 0.56s · 总计 1.06s"_s;

// An answer of one word whose final line carries `figures` (members of the final object).
FakeOllama::Reply answerWithFigures(const QByteArray& figures)
{
    QByteArray last
        = R"({"model":"m","created_at":"2025-10-26T17:15:24.5Z","response":"","done":true)";
    if (!figures.isEmpty())
        last += ',' + figures;
    return FakeOllama::Reply::ndjson(
        { R"({"model":"m","response":"Hi","done":false})", last + '}' });
}

} // namespace

Q_DECLARE_METATYPE(FakeOllama::Reply)

class TestWorkbench : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void figuresOfTheFinalLine();
    void figuresLabel_data();
    void figuresLabel();
    void figuresClearedByANewQuestion();
    void noFiguresAfterAStopOrAFailure_data();
    void noFiguresAfterAStopOrAFailure();

    void modelToolTips_data();
    void modelToolTips();

private:
    QLabel* figures() const { return s.widget<QLabel>(u"label_server_stats"_s); }
    void ask()
    {
        s.textInput()->setPlainText(u"why is the sky blue?"_s);
        s.button(u"btn_send"_s)->click();
    }

    Fixture s;
};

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
    QCOMPARE(label->toolTip(),
        u"total_duration: 1061429875 ns\nload_duration: 558271708 ns\nprompt_eval_count: 31\n"
        "prompt_eval_duration: 57305000 ns\neval_count: 44\neval_duration: 433850000 ns"_s);
}

// A figure that the final line lacks, or whose duration is 0, is left out.
void TestWorkbench::figuresLabel_data()
{
    QTest::addColumn<QByteArray>("figures");
    QTest::addColumn<QString>("label");
    QTest::newRow("cached prompt: no prompt_eval_count")
        << QByteArray(
               R"("total_duration":2000000000,"load_duration":1000000,"prompt_eval_duration":1,"eval_count":10,"eval_duration":500000000)")
        << u"生成 20.0 token/s · 加载 0.00s · 总计 2.00s"_s;
    QTest::newRow("eval_duration 0") << QByteArray(
        R"("prompt_eval_count":4,"prompt_eval_duration":2000000000,"eval_count":10,"eval_duration":0)")
                                     << u"提示 2.0 token/s"_s;
    QTest::newRow("none: the docs' final line") << QByteArray() << QString();
    QTest::newRow("not numbers") << QByteArray(R"("eval_count":"10","eval_duration":null)")
                                 << QString();
}

void TestWorkbench::figuresLabel()
{
    QFETCH(QByteArray, figures);
    QFETCH(QString, label);
    s.fake->route("POST", "/api/generate", answerWithFigures(figures));
    s.open();
    ask();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Hi"_s);
    QTRY_VERIFY(!s.worker()->isRunning());
    QVERIFY(queuedStartsHaveFired()); // the figures come queued after the last answer
    QCOMPARE(this->figures()->text(), label);
}

void TestWorkbench::figuresClearedByANewQuestion()
{
    s.open();
    ask();
    QTRY_COMPARE(figures()->text(), llamaFigures);
    s.fake->route("POST", "/api/generate", hangingAnswer());
    ask();
    QTRY_COMPARE(s.rawOutput()->toPlainText(), u"Streaming"_s);
    QVERIFY(figures()->text().isEmpty());
    QVERIFY(figures()->toolTip().isEmpty());
}

void TestWorkbench::noFiguresAfterAStopOrAFailure_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<bool>("stop");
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
    QTest::newRow("no details, no time: what there is")
        << modelList(
               { { u"tiny"_s, 999 }, { u"big"_s, 12'345'678'901 }, { u"mid"_s, 137'000'000 } })
        << QStringList { u"tiny"_s, u"big"_s, u"mid"_s }
        << QStringList { u"大小: 999 B"_s, u"大小: 12 GB"_s, u"大小: 137 MB"_s };
}

void TestWorkbench::modelToolTips()
{
    QFETCH(QByteArray, tags);
    QFETCH(QStringList, names);
    QFETCH(QStringList, toolTips);
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(tags));
    s.open();
    QComboBox* box = s.models();
    QTRY_COMPARE(box->count(), names.size());
    for (int i = 0; i < box->count(); ++i) {
        QCOMPARE(box->itemText(i), names[i]);
        QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), toolTips[i]);
    }
}

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
