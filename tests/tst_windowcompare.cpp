// The comparison window (模型 → 比较模型…) through its widgets against the fake server: one
// question asked of several models one after another, their answers in columns, the server's
// figures in the table and the chart, the export and the copy, the history, and the main window
// meanwhile.

#include "windowharness.h"

#include "generation/modelsweep.h"
#include "generation/serverstats.h"
#include "generation/sweeptable.h"
#include "history/answerhistory.h"
#include "query/bytesize.h"
#include "window/comparechart.h"
#include "window/comparecolumn.h"
#include "window/comparewindow.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QBarSet>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

// Three models, each answering with a real reply of its own figures.
struct Model {
    QString name;
    QString fixture;
};
const QList<Model> three {
    { u"llama3.2:1b"_s, u"generate-stream-llama3.2.ndjson"_s },
    { u"qwen3:8b"_s, u"generate-stream-think-false.ndjson"_s },
    { u"llama3.2:3b"_s, u"generate-stream-length.ndjson"_s },
};

QByteArray modelListOf(const QStringList& names)
{
    QList<QPair<QString, qint64>> models;
    for (qsizetype i = 0; i < names.size(); ++i)
        models.append({ names[i], 1000 * (i + 1) });
    return modelList(models);
}

// A duration of the server's as the table shows it.
QString seconds(qint64 nanoseconds) { return QString::number(nanoseconds / 1e9, 'f', 2) + u" s"_s; }

ServerStats finalStatsOf(const QString& fixture)
{
    return ServerStats::fromLine(FakeOllama::fixtureLines(fixture).constLast());
}

} // namespace

class TestWindowCompare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void opensWithTheQuestionAndTheModels();
    void unloadFollowsTheCountUntilSet();
    void threeModelsFillColumnsTableAndChart();
    void runsPerModelGiveMedians();
    void failuresAreRowsWhileOthersComplete();
    void stopLeavesTheRestNotRun_data();
    void stopLeavesTheRestNotRun();
    void unloadAfterEachModel();
    void exportAndCopy();
    void mainWindowQuestionWaitsForTheSweep();
    void sweepWaitsForTheMainWindowsAnswer();
    void closingStopsTheSweep_data();
    void closingStopsTheSweep();

private:
    // The main window on a server listing `names`, its greeting ended; the comparison window
    // opened from the menu.
    bool openWith(const QStringList& names)
    {
        s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelListOf(names)));
        s.open();
        if (!QTest::qWaitFor([&] { return s.models()->count() == names.size(); }, 5000))
            return false;
        // The greeting of the first model listed goes first: it has to end before a sweep, which
        // would wait for it.
        if (!QTest::qWaitFor(
                [&] { return s.generated().size() == 1 && !s.worker()->isRunning(); }, 5000))
            return false;
        s.fake->clearRequests();
        s.widget<QAction>(u"action_compare_models"_s)->trigger();
        compare = s.window->findChild<CompareWindow*>();
        return compare && compare->isVisible();
    }

    template <class T> T* in(const QString& name) const
    {
        T* found = compare->findChild<T*>(name);
        if (!found)
            qFatal("the comparison window has no %s", qPrintable(name));
        return found;
    }
    QListWidget* checklist() const { return in<QListWidget>(u"list_compare_models"_s); }
    QPushButton* startButton() const { return in<QPushButton>(u"btn_compare_start"_s); }
    QAbstractItemModel* table() const { return in<QTableView>(u"table_compare"_s)->model(); }
    CompareChart* chart() const { return in<CompareChart>(u"chart_compare"_s); }
    QString state(int column) const
    {
        return in<QLabel>(u"label_compare_state_%1"_s.arg(column))->text();
    }
    QString cell(int row, SweepTable::Column column) const
    {
        return table()->index(row, column).data().toString();
    }
    QString toolTip(int row, SweepTable::Column column) const
    {
        return table()->index(row, column).data(Qt::ToolTipRole).toString();
    }
    QStringList checked() const
    {
        QStringList names;
        for (int i = 0; i < checklist()->count(); ++i) {
            if (checklist()->item(i)->checkState() == Qt::Checked)
                names.append(checklist()->item(i)->data(Qt::UserRole).toString());
        }
        return names;
    }
    void checkOnly(const QStringList& names)
    {
        in<QPushButton>(u"btn_compare_select_none"_s)->click();
        for (int i = 0; i < checklist()->count(); ++i) {
            if (names.contains(checklist()->item(i)->data(Qt::UserRole).toString()))
                checklist()->item(i)->setCheckState(Qt::Checked);
        }
    }
    bool sweepEnded() const
    {
        return QTest::qWaitFor([&] { return startButton()->text() == u"开始"_s; }, 10000);
    }
    // The questions the fake was asked, in order: each one's model, "unload:" and the model for an
    // unload.
    QStringList asked() const
    {
        QStringList models;
        for (const FakeOllama::Request& request : s.generated()) {
            const QJsonObject body = bodyOf(request);
            models.append((body.contains(u"prompt"_s) ? QString() : u"unload:"_s)
                + body.value(u"model"_s).toString());
        }
        return models;
    }

    Fixture s;
    CompareWindow* compare = nullptr;
};

// The question box holds the main window's input as typed, without a quick action's
// instruction; the list holds the server's models with their sizes, the current one checked.
void TestWindowCompare::opensWithTheQuestionAndTheModels()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"big:7b"_s, 4683075271 }, { u"tiny"_s, 397821319 } })));
    s.open();
    QTRY_COMPARE(s.models()->count(), 2);
    QTRY_VERIFY(!s.generated().isEmpty());
    QTRY_VERIFY(!s.worker()->isRunning());
    s.textInput()->setPlainText(u"Which model is best?"_s);
    s.models()->setCurrentIndex(0);

    const QMenu* menu = s.window->findChild<QMenu*>(u"menu_models"_s);
    QVERIFY(menu);
    QCOMPARE(menu->actions().first()->text(), u"比较模型…"_s);
    menu->actions().first()->trigger();
    compare = s.window->findChild<CompareWindow*>();
    QVERIFY(compare);
    QVERIFY(compare->isVisible());
    QVERIFY(!compare->isModal());
    QCOMPARE(
        in<QPlainTextEdit>(u"edit_compare_prompt"_s)->toPlainText(), u"Which model is best?"_s);
    QCOMPARE(checklist()->count(), 2);
    QCOMPARE(checklist()->item(0)->text(), u"big:7b  (4.7 GB)"_s);
    QCOMPARE(checklist()->item(1)->text(), u"tiny  (397 MB)"_s);
    QVERIFY(checklist()->item(0)->toolTip().contains(u"大小: 4.7 GB"_s));
    QCOMPARE(checked(), QStringList { u"big:7b"_s });

    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    QCOMPARE(checked(), (QStringList { u"big:7b"_s, u"tiny"_s }));
    in<QPushButton>(u"btn_compare_select_none"_s)->click();
    QCOMPARE(checked(), QStringList());
    QVERIFY(!startButton()->isEnabled());

    // A list read again (F5) shows the new models, the checks kept as they were.
    checklist()->item(1)->setCheckState(Qt::Checked);
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList(
            { { u"big:7b"_s, 4683075271 }, { u"tiny"_s, 397821319 }, { u"new"_s, 1000 } })));
    s.widget<QAction>(u"action_refresh_models"_s)->trigger();
    QTRY_COMPARE(checklist()->count(), 3);
    QCOMPARE(checked(), QStringList { u"tiny"_s });
    QVERIFY(startButton()->isEnabled());

    auto* runs = in<QSpinBox>(u"spin_compare_runs"_s);
    QCOMPARE(runs->value(), 1);
    QCOMPARE(runs->minimum(), 1);
    QCOMPARE(runs->maximum(), 10);
    QCOMPARE(startButton()->text(), u"开始"_s);
}

// "运行后卸载" is checked while more than one model is, until the user sets it.
void TestWindowCompare::unloadFollowsTheCountUntilSet()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s, u"c"_s }));
    auto* unload = in<QCheckBox>(u"check_compare_unload"_s);
    QCOMPARE(checked(), QStringList { u"a"_s });
    QVERIFY(!unload->isChecked());
    checklist()->item(1)->setCheckState(Qt::Checked);
    QVERIFY(unload->isChecked());
    checklist()->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(!unload->isChecked());

    QTest::mouseClick(unload, Qt::LeftButton, {}, QPoint(4, unload->height() / 2));
    QVERIFY(unload->isChecked());
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QPushButton>(u"btn_compare_select_none"_s)->click();
    QVERIFY(unload->isChecked());
}

void TestWindowCompare::threeModelsFillColumnsTableAndChart()
{
    QStringList names;
    for (const Model& model : three)
        names.append(model.name);
    QVERIFY(openWith(names));
    for (const Model& model : three)
        s.fake->routeModel(model.name.toUtf8(),
            FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(model.fixture)));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    startButton()->click();
    QCOMPARE(startButton()->text(), u"停止"_s);
    QVERIFY(sweepEnded());

    // One after another, in the list's order.
    QCOMPARE(asked(), names);
    QCOMPARE(compare->findChildren<CompareColumn*>().size(), 3);
    QCOMPARE(table()->rowCount(), 3);
    for (int i = 0; i < three.size(); ++i) {
        QCOMPARE(state(i), u"完成"_s);
        QCOMPARE(compare->findChildren<CompareColumn*>().at(i)->updater()->text(),
            answerOf(three[i].fixture));
        // The figures are the final line's, read as the status bar reads them.
        const ServerStats stats = finalStatsOf(three[i].fixture);
        QCOMPARE(compare->sweep()->runs().at(i).stats, stats);
        const QString answer = answerOf(three[i].fixture);
        const QStringList expected {
            three[i].name,
            ByteSize::text(double(1000 * (i + 1)), {}),
            seconds(*stats.loadDuration),
            QString::number(*stats.promptEvalCount),
            QString::number(*stats.promptEvalRate(), 'f', 1) + u" token/s"_s,
            QString::number(*compare->sweep()->runs().at(i).firstChunk, 'f', 2) + u" s"_s,
            QString::number(*stats.evalCount),
            QString::number(*stats.evalRate(), 'f', 1) + u" token/s"_s,
            seconds(*stats.totalDuration),
            QString::number(answer.toUcs4().size()),
            *stats.doneReason,
        };
        for (int column = 0; column < SweepTable::ColumnCount; ++column)
            QCOMPARE(cell(i, SweepTable::Column(column)), expected[column]);
        QVERIFY(toolTip(i, SweepTable::EvalRate).isEmpty()); // one run: no range
    }
    QCOMPARE(cell(0, SweepTable::DoneReason), u"stop"_s);
    QCOMPARE(cell(2, SweepTable::DoneReason), u"length"_s);

    // One bar per model, of its generation rate; the toggle shows the time to the first chunk.
    QCOMPARE(chart()->bars()->count(), 3);
    QCOMPARE(chart()->bars()->at(1), *finalStatsOf(three[1].fixture).evalRate());
    in<QComboBox>(u"combo_compare_chart"_s)->setCurrentIndex(1);
    QCOMPARE(chart()->bars()->count(), 3);
    QCOMPARE(chart()->bars()->at(0), *compare->sweep()->runs().at(0).firstChunk);

    // Every run is in the history, with its own model and figures.
    auto* history = s.window->findChild<AnswerHistory*>();
    QTRY_COMPARE(history->rowCount(), 1 + 3); // the greeting, then the sweep
    for (int i = 0; i < three.size(); ++i) {
        const HistoryEntry& entry = history->entry(2 - i);
        QCOMPARE(entry.model, three[i].name);
        QCOMPARE(entry.stats, finalStatsOf(three[i].fixture));
        QCOMPARE(entry.answer(), answerOf(three[i].fixture));
    }
}

// Three runs of one model give the median in the table, the range in the tooltip; the column
// says which run it shows.
void TestWindowCompare::runsPerModelGiveMedians()
{
    QVERIFY(openWith({ u"a"_s }));
    // 10, 30 and 20 tokens a second.
    for (qint64 tokens : { 10, 30, 20 }) {
        FakeOllama::Reply::Figures figures;
        figures.evalCount = tokens;
        figures.evalDuration = 1000000000;
        s.fake->routeOnce("POST", "/api/generate",
            FakeOllama::Reply::generateStream("a", { "One", " two" }, figures));
    }
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(3);
    // The models are asked with the main window's settings.
    GenerationSettings settings;
    settings.system = u"Be brief."_s;
    s.window->setGenerationSettings(settings);
    // Ctrl+Return in the question starts, as in the main window.
    auto* prompt = in<QPlainTextEdit>(u"edit_compare_prompt"_s);
    QVERIFY(QTest::qWaitForWindowActive(compare));
    prompt->setFocus();
    QTRY_VERIFY(prompt->hasFocus());
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(startButton()->text(), u"停止"_s);
    QVERIFY(sweepEnded());
    QCOMPARE(asked(), (QStringList { u"a"_s, u"a"_s, u"a"_s }));
    for (const FakeOllama::Request& request : s.generated())
        QCOMPARE(bodyOf(request).value(u"system"_s).toString(), u"Be brief."_s);
    QTRY_COMPARE(s.window->findChild<AnswerHistory*>()->entry(0).settings, settings);
    auto* named = in<QLabel>(u"label_compare_settings"_s);
    QVERIFY(named->isVisible());
    QCOMPARE(named->text(), u"参数: 系统提示词"_s);
    QCOMPARE(state(0), u"完成"_s);
    QCOMPARE(in<QLabel>(u"label_compare_run_0"_s)->text(), u"第 3/3 次"_s);
    QCOMPARE(table()->rowCount(), 1);
    QVERIFY2(cell(0, SweepTable::EvalRate).startsWith(u"20.0"_s),
        qPrintable(cell(0, SweepTable::EvalRate)));
    QCOMPARE(cell(0, SweepTable::EvalTokens), u"20"_s);
    const QString range = toolTip(0, SweepTable::EvalRate);
    QVERIFY2(range.contains(u"10.0"_s) && range.contains(u"30.0"_s), qPrintable(range));
    QCOMPARE(chart()->bars()->count(), 1);
    QCOMPARE(chart()->bars()->at(0), 20.0);
}

// A model that is missing and one that breaks off are rows with the server's texts; the models
// around them complete.
void TestWindowCompare::failuresAreRowsWhileOthersComplete()
{
    QVERIFY(openWith({ u"a"_s, u"missing"_s, u"broken"_s, u"d"_s }));
    s.fake->routeModel("missing",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
    s.fake->routeModel("broken",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-error-midstream.ndjson"_s)));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QVERIFY(sweepEnded());

    QCOMPARE(state(0), u"完成"_s);
    QVERIFY2(
        state(1).startsWith(u"失败: "_s) && state(1).contains(u"model 'nosuchmodel' not found"_s),
        qPrintable(state(1)));
    QVERIFY2(state(2).startsWith(u"失败: "_s)
            && state(2).contains(u"an error was encountered while running the model"_s),
        qPrintable(state(2)));
    QCOMPARE(state(3), u"完成"_s);
    QCOMPARE(table()->rowCount(), 4);
    // A failed run has the server's text and no figures.
    QCOMPARE(cell(1, SweepTable::DoneReason), u"失败: model 'nosuchmodel' not found"_s);
    QVERIFY2(cell(2, SweepTable::DoneReason).contains(u"an error was encountered"_s),
        qPrintable(cell(2, SweepTable::DoneReason)));
    for (int row : { 1, 2 }) {
        QCOMPARE(cell(row, SweepTable::EvalRate), QString());
        QCOMPARE(cell(row, SweepTable::Load), QString());
    }
    QVERIFY(!cell(0, SweepTable::EvalRate).isEmpty());
    QVERIFY(!cell(3, SweepTable::EvalRate).isEmpty());
    QCOMPARE(chart()->bars()->count(), 2);
    QCOMPARE(chart()->categories(), (QStringList { u"a"_s, u"d"_s }));

    // The failed runs are in the history too, with their models and why they failed.
    auto* history = s.window->findChild<AnswerHistory*>();
    QTRY_COMPARE(history->rowCount(), 1 + 4);
    const HistoryEntry& missing = history->entry(2);
    QCOMPARE(missing.model, u"missing"_s);
    QCOMPARE(missing.ending, HistoryEntry::Ending::Failed);
    QVERIFY2(
        missing.failure.contains(u"model 'nosuchmodel' not found"_s), qPrintable(missing.failure));
    QCOMPARE(history->entry(1).model, u"broken"_s);
    QCOMPARE(history->entry(1).ending, HistoryEntry::Ending::Failed);
    QCOMPARE(history->entry(0).ending, HistoryEntry::Ending::Finished);
}

void TestWindowCompare::stopLeavesTheRestNotRun_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("停止") << false;
    QTest::newRow("Escape") << true;
}

// Stopped while the second of three models streams: it is stopped at once, the third not run.
void TestWindowCompare::stopLeavesTheRestNotRun()
{
    QFETCH(bool, escape);
    QVERIFY(openWith({ u"a"_s, u"b"_s, u"c"_s }));
    s.fake->routeModel("b", hangingAnswer());
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    startButton()->click();
    QTRY_COMPARE(state(1), u"生成中"_s);
    QCOMPARE(state(0), u"完成"_s);
    QCOMPARE(state(2), u"等待中"_s);

    if (escape) {
        compare->activateWindow();
        QTest::keyClick(compare, Qt::Key_Escape);
    } else {
        startButton()->click();
    }
    QVERIFY(sweepEnded());
    QCOMPARE(state(1), u"已停止"_s);
    QCOMPARE(state(2), u"未运行"_s);
    QVERIFY(!compare->sweep()->isRunning());
    QTRY_COMPARE(s.fake->openConnections(), 0);
    QCOMPARE(asked(), (QStringList { u"a"_s, u"b"_s }));
    QCOMPARE(chart()->bars()->count(), 1);
}

// With "运行后卸载" each model is unloaded after its last run, before the next one loads.
void TestWindowCompare::unloadAfterEachModel()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    QVERIFY(in<QCheckBox>(u"check_compare_unload"_s)->isChecked());
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(2);
    startButton()->click();
    QVERIFY(sweepEnded());
    QCOMPARE(
        asked(), (QStringList { u"a"_s, u"a"_s, u"unload:a"_s, u"b"_s, u"b"_s, u"unload:b"_s }));
    for (const FakeOllama::Request& request : s.generated()) {
        const QJsonObject body = bodyOf(request);
        if (!body.contains(u"prompt"_s))
            QCOMPARE(body.value(u"keep_alive"_s).toInt(-1), 0);
    }
    QCOMPARE(state(0), u"完成"_s);
    QCOMPARE(state(1), u"完成"_s);
}

// The export writes what the sweep's table writes, by the file's type; the copy puts the table
// on the clipboard, which the clipboard watcher does not ask about.
void TestWindowCompare::exportAndCopy()
{
    QVERIFY(openWith({ u"llama3.2:1b"_s, u"qwen3:8b"_s }));
    s.fake->routeModel("qwen3:8b",
        FakeOllama::Reply::ndjson(
            FakeOllama::fixtureLines(u"generate-stream-think-false.ndjson"_s)));
    in<QPlainTextEdit>(u"edit_compare_prompt"_s)->setPlainText(u"17 × 23?"_s);
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QVERIFY(sweepEnded());
    const SweepPlan& plan = compare->sweep()->plan();
    const QList<SweepRun>& runs = compare->sweep()->runs();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QCOMPARE(compare->exportTo(dir.filePath(u"比较.md"_s)), std::nullopt);
    const QString markdown = QString::fromUtf8(read(dir.filePath(u"比较.md"_s)));
    QCOMPARE(markdown, SweepTable::report(plan, runs));
    QVERIFY(markdown.contains(u"17 × 23?"_s));
    QVERIFY(markdown.contains(answerOf(u"generate-stream-think-false.ndjson"_s).left(20)));
    QCOMPARE(compare->exportTo(dir.filePath(u"比较.CSV"_s)), std::nullopt);
    QCOMPARE(read(dir.filePath(u"比较.CSV"_s)), SweepTable::csv(plan, runs));
    QVERIFY(compare->exportTo(dir.filePath(u"no/such/dir/x.md"_s)).has_value());

    s.clipboardAction()->setCurrentIndex(1); // 总结内容: a text copied elsewhere is asked about
    const qsizetype before = s.generated().size();
    in<QPushButton>(u"btn_compare_copy_table"_s)->click();
    QCOMPARE(
        QGuiApplication::clipboard()->text(), SweepTable::markdown(SweepTable::rows(plan, runs)));
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), before);
    QVERIFY(!s.worker()->isRunning());
}

// A question asked in the main window during a sweep waits for the running model's answer to
// end, and says so; the sweep's next run then waits for the main window's answer.
void TestWindowCompare::mainWindowQuestionWaitsForTheSweep()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    s.fake->routeModel("b", hangingAnswer());
    checkOnly({ u"b"_s });
    startButton()->click();
    QTRY_COMPARE(state(0), u"生成中"_s);

    s.textInput()->setPlainText(u"Meanwhile?"_s);
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.status(), u"等待比较中的回答结束…"_s);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(asked(), QStringList { u"b"_s });

    // The sweep stopped, the main window's question goes to its own model.
    startButton()->click();
    QVERIFY(sweepEnded());
    QTRY_COMPARE(s.generated().size(), 2);
    QCOMPARE(bodyOf(s.generated().at(1)).value(u"prompt"_s).toString(), u"Meanwhile?"_s);
    QTRY_VERIFY(!s.worker()->isRunning());
    QTRY_VERIFY2(s.status().startsWith(u"耗时："_s), qPrintable(s.status()));
}

// A sweep started while the main window's answer runs waits for it, and says so.
void TestWindowCompare::sweepWaitsForTheMainWindowsAnswer()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    s.fake->routeModel("a", hangingAnswer());
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 1);
    QTRY_VERIFY(s.textOutput()->toPlainText().contains(u"Streaming"_s));

    checkOnly({ u"b"_s });
    startButton()->click();
    QTRY_COMPARE(in<QLabel>(u"label_compare_notice"_s)->text(), u"等待主窗口的回答结束…"_s);
    QCOMPARE(state(0), u"加载中"_s);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(asked(), QStringList { u"a"_s });

    s.button(u"btn_stop"_s)->click();
    QVERIFY(sweepEnded());
    QCOMPARE(state(0), u"完成"_s);
    QCOMPARE(asked(), (QStringList { u"a"_s, u"b"_s }));
    QCOMPARE(in<QLabel>(u"label_compare_notice"_s)->text(), QString());
}

void TestWindowCompare::closingStopsTheSweep_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::newRow("the comparison window") << false;
    QTest::newRow("the main window") << true;
}

// Closing either window stops a sweep at once, its streaming answer dropped.
void TestWindowCompare::closingStopsTheSweep()
{
    QFETCH(bool, mainWindow);
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    s.fake->routeModel("a", hangingAnswer());
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QTRY_COMPARE(state(0), u"生成中"_s);
    QVERIFY(mainWindow ? s.window->close() : compare->close());
    QVERIFY(!compare->sweep()->isRunning());
    QVERIFY(!compare->isVisible());
    QTRY_COMPARE(s.fake->openConnections(), 0);
    QCOMPARE(asked(), QStringList { u"a"_s });
    QCOMPARE(state(0), u"已停止"_s);
    QCOMPARE(state(1), u"未运行"_s);
    // Closed alone, it leaves the main window as it was.
    QCOMPARE(s.window->isVisible(), !mainWindow);
}

QTEST_MAIN(TestWindowCompare)
#include "tst_windowcompare.moc"
