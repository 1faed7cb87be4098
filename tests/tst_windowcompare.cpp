// The comparison window (模型 → 比较模型…) through its widgets against the fake server: one
// question asked of several models one after another, their answers in columns, the server's
// figures in the table and the chart, the export and the copy, the history, the main window
// meanwhile, and the window on a small and on a large screen.

#include "windowharness.h"

#include "blind/blindanswer.h"
#include "blind/experimentexport.h"
#include "blind/votetable.h"
#include "compare/blinddialog.h"
#include "compare/comparechart.h"
#include "compare/comparecolumn.h"
#include "compare/comparevariants.h"
#include "compare/comparewindow.h"
#include "compare/experimentsdialog.h"
#include "filebytes.h"
#include "generation/serverstats.h"
#include "history/answerhistory.h"
#include "history/historyexport.h"
#include "library/experimentlibrary.h"
#include "library/experimentstore.h"
#include "morvanerun.h"
#include "settings/generationsettingstext.h"
#include "sweep/modelsweep.h"
#include "sweep/sweeptable.h"
#include "text/bytesize.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QChart>
#include <QCheckBox>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>

#include <sys/stat.h>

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

// The figures of run `k` of a server's queue of replies: `rate` + 10 k tokens in a second, a load
// of `firstLoad` for the first and of 20 k ms for the others.
FakeOllama::Reply::Figures queued(int k, qint64 rate, qint64 firstLoad)
{
    return { 2'000'000'000, k == 0 ? firstLoad : 20'000'000 * k, 31, 62'000'000, rate + 10 * k,
        1'000'000'000, "stop" };
}

// Queues `count` generate replies of those figures on `server`, the first held back until `gate`
// opens, if there is one.
void queueReplies(FakeOllama& server, int count, qint64 rate, qint64 firstLoad,
    const std::shared_ptr<FakeOllama::Reply::Gate>& gate = {})
{
    for (int k = 0; k < count; ++k) {
        FakeOllama::Reply reply
            = FakeOllama::Reply::generateStream("m", { "Ans", "wer" }, queued(k, rate, firstLoad));
        if (k == 0 && gate) {
            FakeOllama::Reply held;
            held.waitFor(gate);
            held.steps += reply.steps;
            reply = held;
        }
        server.routeOnce("POST", "/api/generate", reply);
    }
}

// Runs `interact` on the modal dialog that opens next, from the event loop it runs.
template <class Dialog> void whenModal(QObject* context, std::function<void(Dialog*)> interact)
{
    QTimer::singleShot(0, context, [interact] {
        QTRY_VERIFY(qobject_cast<Dialog*>(QApplication::activeModalWidget()));
        interact(qobject_cast<Dialog*>(QApplication::activeModalWidget()));
    });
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
    // Before anything reads settings: what Qt would write for the user goes where the test sees it.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit()); }
    // Each test's experiment library of its own, never the user's.
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_data->path().toLocal8Bit());
        s.setUp();
    }
    void cleanup() { s.tearDown(); }

    void opensWithTheQuestionAndTheModels();
    void unloadFollowsTheCountUntilSet();
    void startNeedsAQuestion_data();
    void startNeedsAQuestion();
    void threeModelsFillColumnsTableAndChart();
    void runsPerModelGiveMedians();
    void failuresAreRowsWhileOthersComplete();
    void serverGoneRedrawsTheFiguresOnce();
    void stopLeavesTheRestNotRun_data();
    void stopLeavesTheRestNotRun();
    void unloadAfterEachModel();
    void exportAndCopy();
    void historyNamesTheServerAsked();
    void exportWritesAThinkingAnswerAsTheHistoryDoes();
    void exportDialogRemembersForTheRunOnly();
    void mainWindowQuestionWaitsForTheSweep();
    void sweepWaitsForTheMainWindowsAnswer();
    void closingStopsTheSweep_data();
    void closingStopsTheSweep();
    void chartNamesTheModelsWhole();
    void layoutUsesTheScreen();
    void experimentOverTwoServers();
    void questionsAreAList();
    void closingStopsEveryServer();
    void manyRunsAskFirst();
    void savedExperimentReopensAndRunsAgain();
    void savingWhileRunningWritesTheLaterRuns();
    void deleteAsksFirst();
    void damagedLibraryIsReported();
    void blindRoundHidesTheNamesAndCountsTheVotes();
    void blindAnswersOpenAtTheirTop();
    void dialogsFitTheScreen();

private:
    // The main window on a server listing `names`, its greeting ended; the comparison window
    // opened from the menu, with a question.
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
        if (!compare || !compare->isVisible())
            return false;
        prompt()->setPlainText(u"Why is the sky blue?"_s);
        return true;
    }

    template <class T> T* in(const QString& name) const
    {
        T* found = compare->findChild<T*>(name);
        if (!found)
            qFatal("the comparison window has no %s", qPrintable(name));
        return found;
    }
    QListWidget* checklist() const { return in<QListWidget>(u"list_compare_models"_s); }
    QPlainTextEdit* prompt() const { return in<QPlainTextEdit>(u"edit_compare_prompt"_s); }
    QPushButton* startButton() const { return in<QPushButton>(u"btn_compare_start"_s); }
    QAbstractItemModel* table() const { return in<QTableView>(u"table_compare"_s)->model(); }
    CompareChart* chart() const { return in<CompareChart>(u"chart_compare"_s); }
    // Every text that the chart draws: the bars' labels, the axes' labels and titles.
    QStringList chartTexts() const
    {
        QStringList texts;
        for (const QGraphicsItem* item : chart()->chart()->scene()->items()) {
            if (!item->isVisible())
                continue;
            if (const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(item))
                texts.append(text->toPlainText());
            else if (const auto* simple = qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(item))
                texts.append(simple->text());
        }
        return texts;
    }
    // The median of each box of the chart, in its order.
    QList<double> medians() const
    {
        QList<double> medians;
        for (const QList<double>& box : chart()->boxes())
            medians.append(box.at(2));
        return medians;
    }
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

    QLabel* notice() const { return in<QLabel>(u"label_compare_notice"_s); }
    // Every cell of the table and every column's state and answer, as shown.
    QStringList shownExperiment() const
    {
        QStringList shown;
        for (int row = 0; row < table()->rowCount(); ++row) {
            for (int column = 0; column < SweepTable::ColumnCount; ++column)
                shown.append(cell(row, SweepTable::Column(column)));
        }
        const QList<CompareColumn*> columns = compare->findChildren<CompareColumn*>();
        for (int column = 0; column < columns.size(); ++column)
            shown << state(column) << columns[column]->updater()->text();
        return shown;
    }
    // The dialog of 打开实验…, once it lists `rows` experiments.
    ExperimentsDialog* experimentsListing(int rows) const
    {
        in<QPushButton>(u"btn_compare_open"_s)->click();
        auto* dialog = compare->findChild<ExperimentsDialog*>();
        if (!dialog || !dialog->isVisible()
            || !QTest::qWaitFor([&] { return dialog->listed().size() == rows; }, 5000))
            return nullptr;
        return dialog;
    }
    // Experiment `id` as the library holds it once the window's writes have ended.
    std::optional<SavedExperiment> savedOnceWritten(qint64 id) const
    {
        auto* library = s.window->findChild<ExperimentLibrary*>();
        if (!library || !QTest::qWaitFor([&] { return !library->isBusy(); }, 5000))
            return std::nullopt;
        auto store = ExperimentStore::open(ExperimentStore::defaultPath());
        if (!store)
            return std::nullopt;
        Result<SavedExperiment> saved = (*store)->load(id);
        return saved ? std::optional(*saved) : std::nullopt;
    }
    static Experiment laidOut(const QString& model)
    {
        SweepPlan plan;
        plan.questions = { u"Q"_s };
        plan.models = { { model, std::nullopt, server.get() } };
        return Experiment::of(plan);
    }
    // Every text that the blind dialog shows: its title, and of each visible widget its text, its
    // tooltip, its table's cells and headers.
    static QStringList shownTexts(const QWidget* dialog)
    {
        QStringList texts { dialog->windowTitle() };
        for (const QWidget* widget : dialog->findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            texts.append(widget->toolTip());
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts.append(label->text());
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                texts.append(button->text());
            else if (const auto* text = qobject_cast<const QTextEdit*>(widget))
                texts.append(text->toPlainText());
            else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
                texts.append(plain->toPlainText());
            else if (const auto* table = qobject_cast<const QTableWidget*>(widget)) {
                for (int row = 0; row < table->rowCount(); ++row) {
                    for (int column = 0; column < table->columnCount(); ++column)
                        texts.append(table->item(row, column) ? table->item(row, column)->text()
                                                              : QString());
                }
            }
        }
        return texts;
    }

    Fixture s;
    CompareWindow* compare = nullptr;
    QTemporaryDir m_config;
    std::unique_ptr<QTemporaryDir> m_data;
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
    QCOMPARE(prompt()->toPlainText(), u"Which model is best?"_s);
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
    QCOMPARE(runs->maximum(), 20);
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

void TestWindowCompare::startNeedsAQuestion_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces, a tab and line feeds") << u"  \t\n\n "_s;
    QTest::newRow("an ideographic space") << u"\u3000"_s;
}

// Without a question there is nothing to compare (an empty prompt only loads the model): 开始 is
// disabled and Ctrl+Return does nothing, until there is one.
void TestWindowCompare::startNeedsAQuestion()
{
    QFETCH(QString, question);
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    prompt()->setPlainText(question);
    QVERIFY(!startButton()->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(compare));
    prompt()->setFocus();
    QTRY_VERIFY(prompt()->hasFocus());
    QTest::keyClick(prompt(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(startButton()->text(), u"开始"_s);
    QVERIFY(!compare->sweep()->isRunning());
    QCOMPARE(asked(), QStringList());

    QTest::keyClicks(prompt(), u"Why?"_s);
    QVERIFY(startButton()->isEnabled());
    QTest::keyClick(prompt(), Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(sweepEnded());
    QCOMPARE(asked(), (QStringList { u"a"_s, u"unload:a"_s, u"b"_s, u"unload:b"_s }));
    QCOMPARE(bodyOf(s.generated().constFirst()).value(u"prompt"_s).toString().trimmed(), u"Why?"_s);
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
            s.fake->url(),
            QString(), // no variants: the main window's settings
            u"1. Why is the sky blue?"_s,
            ByteSize::text(double(1000 * (i + 1)), {}),
            u"1"_s, // completed
            u"0"_s, // failed
            seconds(*stats.loadDuration), // the server did not hold it: a cold load
            QString(), // one run: no warm one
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

    // One box per model, of its generation rate; the toggle shows the time to the first chunk.
    QCOMPARE(medians().size(), 3);
    QCOMPARE(medians().at(1), *finalStatsOf(three[1].fixture).evalRate());
    in<QComboBox>(u"combo_compare_chart"_s)->setCurrentIndex(1);
    QCOMPARE(medians().size(), 3);
    QCOMPARE(medians().at(0), *compare->sweep()->runs().at(0).firstChunk);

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
// says which run it shows. The first run's load, cold, is shown on its own: a median with the
// warm ones after it would be a load that never happened.
void TestWindowCompare::runsPerModelGiveMedians()
{
    QVERIFY(openWith({ u"a"_s }));
    // 10, 30 and 20 tokens a second; a load of 3.2 s, then none.
    const QList<QPair<qint64, qint64>> runs { { 10, 3'200'000'000 }, { 30, 0 },
        { 20, 40'000'000 } };
    for (const auto& [tokens, load] : runs) {
        FakeOllama::Reply::Figures figures;
        figures.evalCount = tokens;
        figures.evalDuration = 1000000000;
        figures.loadDuration = load;
        s.fake->routeOnce("POST", "/api/generate",
            FakeOllama::Reply::generateStream("a", { "One", " two" }, figures));
    }
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(3);
    // The models are asked with the main window's settings.
    GenerationSettings settings;
    settings.system = u"Be brief."_s;
    s.window->setGenerationSettings(settings);
    // Ctrl+Return in the question starts, as in the main window.
    QVERIFY(QTest::qWaitForWindowActive(compare));
    prompt()->setFocus();
    QTRY_VERIFY(prompt()->hasFocus());
    QTest::keyClick(prompt(), Qt::Key_Return, Qt::ControlModifier);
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
    QCOMPARE(cell(0, SweepTable::ColdLoad), u"3.20 s"_s);
    QCOMPARE(cell(0, SweepTable::Load), u"0.02 s"_s);
    QCOMPARE(toolTip(0, SweepTable::Load), u"0.00–0.04 s"_s);
    const QString range = toolTip(0, SweepTable::EvalRate);
    QVERIFY2(range.contains(u"10.0"_s) && range.contains(u"30.0"_s), qPrintable(range));
    QCOMPARE(chart()->boxes(), (QList<QList<double>> { { 10.0, 15.0, 20.0, 25.0, 30.0 } }));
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
    QCOMPARE(medians().size(), 2);
    QCOMPARE(chart()->names(), (QStringList { u"a"_s, u"d"_s }));

    // The failed runs are in the history too, with their models and why they failed.
    auto* history = s.window->findChild<AnswerHistory*>();
    QTRY_COMPARE(history->rowCount(), 1 + 4);
    const HistoryEntry& missing = history->entry(2);
    QCOMPARE(missing.model, u"missing"_s);
    QCOMPARE(missing.ending, RunEnd::Failed);
    QVERIFY2(
        missing.failure.contains(u"model 'nosuchmodel' not found"_s), qPrintable(missing.failure));
    QCOMPARE(history->entry(1).model, u"broken"_s);
    QCOMPARE(history->entry(1).ending, RunEnd::Failed);
    QCOMPARE(history->entry(0).ending, RunEnd::Completed);
}

// A server that goes away fails every later run at once: the table and the chart are drawn
// again once for all of them, not once per run (each redraw takes every model's row).
void TestWindowCompare::serverGoneRedrawsTheFiguresOnce()
{
    constexpr int models = 300, completed = 3;
    QStringList names;
    for (int i = 0; i < models; ++i)
        names.append(u"m"_s + QString::number(i));
    QVERIFY(openWith(names));
    // Accepted, and closed without a byte: as from a server that has stopped.
    s.fake->routeModel(names[completed].toUtf8(), FakeOllama::Reply().close());
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    int redraws = 0;
    std::optional<int> redrawsBeforeGone; // as the first run of the server gone ends
    connect(table(), &QAbstractItemModel::modelReset, this, [&] { ++redraws; });
    connect(compare->sweep(), &ModelSweep::runChanged, this, [&](int run) {
        if (run == completed && compare->sweep()->runs().at(run).ended())
            redrawsBeforeGone = redraws;
    });
    startButton()->click();
    QVERIFY(sweepEnded());
    QVERIFY(redrawsBeforeGone);
    QTRY_COMPARE(table()->rowCount(), models);
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(redraws - *redrawsBeforeGone, 1);

    // What the table shows is the same: the completed models' figures, every other one failed.
    QCOMPARE(asked(), names.first(completed + 1));
    for (int row = 0; row < models; ++row) {
        QCOMPARE(cell(row, SweepTable::EvalRate).isEmpty(), row >= completed);
        if (row >= completed)
            QVERIFY2(cell(row, SweepTable::DoneReason).startsWith(u"失败: "_s),
                qPrintable(cell(row, SweepTable::DoneReason)));
    }
    QCOMPARE(medians().size(), completed);
    QVERIFY2(state(models - 1).startsWith(u"失败: "_s), qPrintable(state(models - 1)));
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
    QCOMPARE(medians().size(), 1);
    // The stopped run is in the history, timed up to its stop.
    const HistoryEntry& stopped = s.window->findChild<AnswerHistory*>()->entry(0);
    QCOMPARE(stopped.model, u"b"_s);
    QCOMPARE(stopped.ending, RunEnd::Stopped);
    QVERIFY(stopped.elapsed > 0);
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
    prompt()->setPlainText(u"17 × 23?"_s);
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QVERIFY(sweepEnded());
    const Experiment& experiment = compare->sweep()->experiment();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(compare->exportTo(dir.filePath(u"比较.md"_s)));
    const QString markdown = QString::fromUtf8(read(dir.filePath(u"比较.md"_s)));
    QCOMPARE(markdown, SweepTable::report(experiment, GenerationSettingsText::line));
    QVERIFY(markdown.contains(u"17 × 23?"_s));
    QVERIFY(markdown.contains(answerOf(u"generate-stream-think-false.ndjson"_s).left(20)));
    QVERIFY(compare->exportTo(dir.filePath(u"比较.CSV"_s)));
    QCOMPARE(read(dir.filePath(u"比较.CSV"_s)), SweepTable::csv(experiment));
    const auto notice = [&] { return in<QLabel>(u"label_compare_notice"_s)->text(); };
    QCOMPARE(notice(), u"已导出到 比较.CSV"_s);
    // Why not, naming the file as the notice of its success does; a name that is no regular
    // file is refused and left as it was.
    QVERIFY(!compare->exportTo(dir.filePath(u"no/such/dir/x.md"_s)));
    QCOMPARE(notice(), u"导出失败: x.md: 文件夹不存在"_s);
    const QString fifo = dir.filePath(u"fifo.md"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    QVERIFY(!compare->exportTo(fifo));
    QCOMPARE(notice(), u"fifo.md: 不是普通文件，未导出"_s);
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());

    s.clipboardAction()->setCurrentIndex(1); // 总结内容: a text copied elsewhere is asked about
    const qsizetype before = s.generated().size();
    in<QPushButton>(u"btn_compare_copy_table"_s)->click();
    QCOMPARE(
        QGuiApplication::clipboard()->text(), SweepTable::markdown(SweepTable::rows(experiment)));
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.generated().size(), before);
    QVERIFY(!s.worker()->isRunning());
}

// A run's history entry names the server that it asked, also when the address is edited while
// it runs.
void TestWindowCompare::historyNamesTheServerAsked()
{
    QVERIFY(openWith({ u"a"_s }));
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    const auto open = qScopeGuard([&] { gate->open = true; });
    s.fake->routeModel("a", heldAnswer(gate));
    startButton()->click();
    QTRY_COMPARE(state(0), u"生成中"_s);
    const QString asked = s.fake->url();
    s.editServer()->setText(u"http://127.0.0.1:1"_s);

    gate->open = true;
    QVERIFY(sweepEnded());
    QCOMPARE(state(0), u"完成"_s);
    auto* history = s.window->findChild<AnswerHistory*>();
    QTRY_COMPARE(history->rowCount(), 1 + 1);
    QCOMPARE(history->entry(0).model, u"a"_s);
    QCOMPARE(history->entry(0).server, asked);
    QCOMPARE(history->entry(0).ending, RunEnd::Completed);
}

// A thinking answer is exported as the history exports it: the thinking rewritten as the window
// shows it, and the heading that follows the thinking on a line of its own, set lower.
void TestWindowCompare::exportWritesAThinkingAnswerAsTheHistoryDoes()
{
    QVERIFY(openWith({ u"qwen3:8b"_s }));
    s.fake->routeModel("qwen3:8b",
        FakeOllama::Reply::ndjson({
            R"({"model":"qwen3:8b","response":"","thinking":"好的，用户问天空。","done":false})",
            R"({"model":"qwen3:8b","response":"## 为什么天空是蓝的？","done":false})",
            R"({"model":"qwen3:8b","response":"\n\n因为瑞利散射。","done":false})",
            R"({"model":"qwen3:8b","response":"","done":true,"done_reason":"stop"})",
        }));
    in<QPlainTextEdit>(u"edit_compare_prompt"_s)->setPlainText(u"天空为什么是蓝的？"_s);
    startButton()->click();
    QVERIFY(sweepEnded());
    const QString answer = compare->sweep()->runs().value(0).answer;
    QCOMPARE(answer, u"<think>好的，用户问天空。</think>## 为什么天空是蓝的？\n\n因为瑞利散射。"_s);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(compare->exportTo(dir.filePath(u"比较.md"_s)));
    QFile file(dir.filePath(u"比较.md"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(file.readAll());
    QVERIFY2(!markdown.contains(u"<think>"_s), qPrintable(markdown));
    QVERIFY2(markdown.split(u'\n').contains(u"#### 为什么天空是蓝的？"_s), qPrintable(markdown));
    QVERIFY2(markdown.contains(HistoryExport::answerMarkdown(answer)), qPrintable(markdown));
}

// 导出… through Qt's file dialog: the file written where chosen, and the folder offered again by
// the next dialog of the run, with nothing written to the user's settings.
void TestWindowCompare::exportDialogRemembersForTheRunOnly()
{
    QVERIFY(openWith({ u"llama3.2:1b"_s }));
    in<QPlainTextEdit>(u"edit_compare_prompt"_s)->setPlainText(u"17 × 23?"_s);
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QVERIFY(sweepEnded());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileDialogAnswerer answerer({ dir.filePath(u"a.md"_s), dir.filePath(u"b.csv"_s) });
    in<QPushButton>(u"btn_compare_export"_s)->click();
    QCOMPARE(answerer.modes, { QFileDialog::AcceptSave });
    QVERIFY(QFileInfo::exists(dir.filePath(u"a.md"_s)));
    QVERIFY(!QFileInfo::exists(m_config.filePath(u"QtProject.conf"_s)));
    in<QPushButton>(u"btn_compare_export"_s)->click();
    QVERIFY(QFileInfo::exists(dir.filePath(u"b.csv"_s)));
    QCOMPARE(answerer.histories.size(), 2);
    QVERIFY2(
        answerer.histories[1].contains(dir.path()), qPrintable(answerer.histories[1].join(u' ')));
    QVERIFY(!QFileInfo::exists(m_config.filePath(u"QtProject.conf"_s)));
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

// The window on the screen that the test runs on (CTest runs this also on a 1024×600 screen and
// on a 2560×1440 one), maximised, once four models have answered: the question and the models
// folded away, every answer several lines high, the columns side by side as far as they stay
// readable, the table as wide as its pane, nothing of the chart cut.
// Two models whose names share a long prefix are told apart: the chart names both whole beside
// their colours, nothing that it draws is cut, the value axis gives the unit, and each bar's label
// reads as the table's cell.
void TestWindowCompare::chartNamesTheModelsWhole()
{
    const QStringList names { u"qwen2.5:7b-instruct-q4_K_M"_s, u"qwen3:8b-instruct-q4_K_M"_s };
    QVERIFY(openWith(names));
    const FakeOllama::Reply::Figures figures { 1'000'000'000, 500'000'000, 31, 62'000'000, 40,
        300'000'000, "stop" };
    // A first text some 60 ms after the request: a figure below a tenth of a second.
    for (const QString& name : names)
        s.fake->routeModel(name.toUtf8(),
            FakeOllama::Reply::generateStream(
                name.toUtf8(), { "Blue", " light" }, figures, std::chrono::milliseconds(60)));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    startButton()->click();
    QVERIFY(sweepEnded());
    QCoreApplication::processEvents();

    QCOMPARE(chart()->names(), names);
    auto* shown = in<QLabel>(u"label_compare_chart_names"_s);
    QVERIFY(shown->isVisible());
    for (const QString& name : names)
        QVERIFY2(shown->text().contains(name), qPrintable(shown->text()));
    QVERIFY(shown->height() >= shown->heightForWidth(shown->width()));

    const auto axisTitle
        = [&] { return chart()->chart()->axes(Qt::Vertical).constFirst()->titleText(); };
    for (const auto& [index, column, unit] : { std::tuple(0, SweepTable::EvalRate, u"token/s"_s),
             std::tuple(1, SweepTable::FirstChunk, u"s"_s) }) {
        in<QComboBox>(u"combo_compare_chart"_s)->setCurrentIndex(index);
        QCoreApplication::processEvents();
        QCOMPARE(axisTitle(), unit);
        // The chart lays itself out from its own events: what it draws is read once it has.
        const auto cut = [&] {
            const QStringList drawn = chartTexts();
            return std::any_of(drawn.cbegin(), drawn.cend(),
                [](const QString& text) { return text.contains(u"..."_s) || text.contains(u'…'); });
        };
        QTRY_VERIFY2(!cut(), qPrintable(chartTexts().join(u'|')));
        QCOMPARE(medians().size(), names.size());
        for (int row = 0; row < names.size(); ++row) {
            // "0.06 s" in the table: the box's median to the table's digits.
            const QString number = cell(row, column).section(u' ', 0, 0);
            QCOMPARE(QString::number(medians().at(row), 'f', SweepTable::decimals(column)), number);
        }
    }
}

void TestWindowCompare::layoutUsesTheScreen()
{
    const QStringList names { u"qwen2.5:7b-instruct-q4_K_M"_s, u"qwen3:8b-instruct-q4_K_M"_s,
        u"llama3.2:3b"_s, u"gemma3:4b"_s };
    QVERIFY(openWith(names));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    compare->showMaximized();
    const QRect available = compare->screen()->availableGeometry();
    QTRY_COMPARE(compare->frameGeometry().size(), available.size());
    auto* setup = in<QToolButton>(u"btn_compare_setup"_s);
    QVERIFY(setup->isChecked());
    QVERIFY(prompt()->isVisible());
    startButton()->click();
    QVERIFY(sweepEnded());
    QCoreApplication::processEvents();

    // Folded once the comparison ran, and still after it ended.
    QVERIFY(!setup->isChecked());
    QVERIFY(!prompt()->isVisible());
    QVERIFY(!checklist()->isVisible());
    auto* scroll = in<QScrollArea>(u"scroll_compare_columns"_s);
    for (int i = 0; i < names.size(); ++i) {
        auto* view = in<QTextEdit>(u"text_compare_answer_%1"_s.arg(i));
        const QFontMetrics metrics(view->font());
        QVERIFY2(view->viewport()->height() >= 12 * metrics.lineSpacing(),
            qPrintable(u"%1 pixels high"_s.arg(view->viewport()->height())));
        QVERIFY2(view->viewport()->width() >= 30 * metrics.averageCharWidth(),
            qPrintable(u"%1 pixels wide"_s.arg(view->viewport()->width())));
    }
    // Four columns of that width fit side by side from 1024 pixels on.
    if (available.width() >= 1024)
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);

    auto* tableView = in<QTableView>(u"table_compare"_s);
    QVERIFY2(tableView->horizontalHeader()->length() >= tableView->viewport()->width(),
        qPrintable(u"%1 of %2 pixels"_s.arg(tableView->horizontalHeader()->length())
                       .arg(tableView->viewport()->width())));

    QCOMPARE(chart()->names(), names);
    const QStringList texts = chartTexts();
    for (const QString& text : texts)
        QVERIFY2(!text.contains(u"..."_s) && !text.contains(u'…'), qPrintable(text));

    // Opened again, it shows the question as it was asked.
    setup->click();
    QVERIFY(prompt()->isVisible());
    QCOMPARE(prompt()->toPlainText(), u"Why is the sky blue?"_s);
}

// An experiment set up through the widgets: two questions in the list, the main window's model
// and one of a server added with 添加服务器…, two variants, two runs a cell. Each server runs
// its cells one after another in the plan's order and the two servers at once: each one's first
// reply is held until both have been asked. The table has a row per cell with the fixtures'
// medians, least and greatest values, the cold load apart; it sorts by a click on a header and
// sums up per model; the chart has a box per model and variant; `morvane compare` over the same
// replies writes the CSV that the export writes.
void TestWindowCompare::experimentOverTwoServers()
{
    QVERIFY(openWith({ u"a"_s }));
    FakeOllama second;
    second.serveDefaults();
    second.route("GET", "/api/tags", FakeOllama::Reply::json(modelListOf({ u"c"_s })));
    // The second server holds its model already: none of its runs is cold.
    second.route("GET", "/api/ps", FakeOllama::Reply::json(R"({"models":[{"name":"c:latest"}]})"));
    auto first = std::make_shared<FakeOllama::Reply::Gate>();
    auto other = std::make_shared<FakeOllama::Reply::Gate>();
    const auto open = qScopeGuard([&] { first->open = other->open = true; });
    queueReplies(*s.fake, 8, 10, 3'200'000'000, first);
    queueReplies(second, 8, 100, 0, other);

    // The questions: the one typed, and one added.
    in<QPushButton>(u"btn_compare_question_add"_s)->click();
    QTest::keyClicks(prompt(), u"How?"_s);
    QCOMPARE(in<QListWidget>(u"list_compare_questions"_s)->count(), 2);
    // The second server, its address asked by the dialog.
    whenModal<QInputDialog>(this, [&](QInputDialog* dialog) {
        dialog->setTextValue(second.url());
        dialog->accept();
    });
    in<QPushButton>(u"btn_compare_add_server"_s)->click();
    auto* secondList = in<QListWidget>(u"list_compare_models_1"_s);
    QTRY_COMPARE(secondList->count(), 1);
    secondList->item(0)->setCheckState(Qt::Checked);
    // The variants, each a temperature typed into the settings dialog.
    for (const QString& temperature : { u"0.2"_s, u"0.8"_s }) {
        in<QPushButton>(u"btn_compare_variant_add"_s)->click();
        auto* dialog = compare->findChild<QDialog*>(u"GenerationSettingsDialog_variant"_s);
        QVERIFY(dialog && dialog->isVisible());
        auto* number = dialog->findChild<QAbstractSpinBox*>(u"edit_temperature"_s);
        number->clear();
        QTest::keyClicks(number, temperature);
    }
    auto* variants = in<QTableWidget>(u"table_compare_variants"_s);
    QCOMPARE(variants->rowCount(), 2);
    QCOMPARE(variants->item(1, 0)->text(), u"参数组 2"_s);
    QCOMPARE(variants->item(1, 1)->text(), u"温度 0.8"_s);
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(2);
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    startButton()->click();

    QTRY_VERIFY(s.generated().size() >= 1 && second.requestCount("/api/generate") >= 1);
    QCOMPARE(s.generated().size(), 1);
    QCOMPARE(second.requestCount("/api/generate"), 1);
    first->open = other->open = true;
    QVERIFY(sweepEnded());

    // Each server its own model's cells, variant by variant, question by question.
    QStringList expected;
    for (const QString& temperature : { u"0.2"_s, u"0.8"_s }) {
        for (const QString& question : { u"Why is the sky blue?"_s, u"How?"_s })
            expected << question + u" t="_s + temperature << question + u" t="_s + temperature;
    }
    const auto askedOf = [](const FakeOllama& server) {
        QStringList asked;
        for (const FakeOllama::Request& request : server.requests("/api/generate")) {
            const QJsonObject body = bodyOf(request);
            asked.append(body.value(u"prompt"_s).toString() + u" t="_s
                + QString::number(body.value(u"options"_s)[u"temperature"_s].toDouble()));
        }
        return asked;
    };
    QCOMPARE(askedOf(*s.fake), expected);
    QCOMPARE(askedOf(second), expected);

    // A row per cell in the plan's order: a's cells, then c's.
    QCOMPARE(table()->rowCount(), 8);
    QCOMPARE(cell(0, SweepTable::Model), u"a"_s);
    QCOMPARE(cell(0, SweepTable::Server), s.fake->url());
    QCOMPARE(cell(0, SweepTable::Variant), u"参数组 1"_s);
    QCOMPARE(cell(0, SweepTable::Question), u"1. Why is the sky blue?"_s);
    QCOMPARE(cell(1, SweepTable::Question), u"2. How?"_s);
    QCOMPARE(cell(2, SweepTable::Variant), u"参数组 2"_s);
    QCOMPARE(cell(4, SweepTable::Server), second.url());
    QCOMPARE(cell(0, SweepTable::Completed), u"2"_s);
    // The fixtures' rates: runs k and k + 1 of each server, 10 (or 100) + 10 k a second.
    QCOMPARE(cell(0, SweepTable::EvalRate), u"15.0 token/s"_s);
    QCOMPARE(toolTip(0, SweepTable::EvalRate), u"10.0–20.0 token/s"_s);
    QCOMPARE(cell(3, SweepTable::EvalRate), u"75.0 token/s"_s);
    QCOMPARE(cell(4, SweepTable::EvalRate), u"105.0 token/s"_s);
    QCOMPARE(toolTip(7, SweepTable::EvalRate), u"160.0–170.0 token/s"_s);
    // The main server did not hold a: its first run's load is the cold one, apart; the second
    // server held c: no cold load, its first run's load among the warm ones.
    QCOMPARE(cell(0, SweepTable::ColdLoad), u"3.20 s"_s);
    QCOMPARE(cell(0, SweepTable::Load), u"0.02 s"_s);
    QCOMPARE(cell(1, SweepTable::ColdLoad), QString());
    QCOMPARE(cell(1, SweepTable::Load), u"0.05 s"_s);
    QCOMPARE(cell(4, SweepTable::ColdLoad), QString());
    QCOMPARE(cell(4, SweepTable::Load), u"0.01 s"_s);
    QCOMPARE(toolTip(4, SweepTable::Load), u"0.00–0.02 s"_s);

    // Sorted by a click on 生成速率's header: the slowest first, then the fastest.
    auto* header = in<QTableView>(u"table_compare"_s)->horizontalHeader();
    // Where the header is as the columns now stand: they are as wide as their contents.
    const auto clickRate = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(SweepTable::EvalRate) + 4, 4));
    };
    clickRate();
    QCOMPARE(cell(0, SweepTable::EvalRate), u"15.0 token/s"_s);
    QCOMPARE(cell(7, SweepTable::EvalRate), u"165.0 token/s"_s);
    clickRate();
    QCOMPARE(cell(0, SweepTable::EvalRate), u"165.0 token/s"_s);
    QCOMPARE(cell(0, SweepTable::Server), second.url());
    // The copy follows what is shown.
    in<QPushButton>(u"btn_compare_copy_table"_s)->click();
    QVERIFY(
        QGuiApplication::clipboard()->text().split(u'\n').value(2).contains(u"165.0 token/s"_s));

    // Per model and variant: the median of its questions' medians, over every question.
    in<QCheckBox>(u"check_compare_by_model"_s)->setChecked(true);
    QCOMPARE(table()->rowCount(), 4);
    clickRate(); // a third click: the plan's order again
    QCOMPARE(cell(0, SweepTable::Question), u"全部问题"_s);
    QCOMPARE(cell(0, SweepTable::EvalRate), u"25.0 token/s"_s);
    QCOMPARE(toolTip(0, SweepTable::EvalRate), u"15.0–35.0 token/s"_s);
    QCOMPARE(cell(0, SweepTable::Completed), u"4"_s);
    QCOMPARE(cell(3, SweepTable::EvalRate), u"155.0 token/s"_s);
    QCOMPARE(toolTip(3, SweepTable::EvalRate), u"145.0–165.0 token/s"_s);
    in<QCheckBox>(u"check_compare_by_model"_s)->setChecked(false);

    // A box per model and variant, over its runs: the least, the quartiles, the greatest.
    QCOMPARE(chart()->boxes().size(), 4);
    QCOMPARE(chart()->boxes().at(0), (QList<double> { 10.0, 17.5, 25.0, 32.5, 40.0 }));
    QCOMPARE(chart()->boxes().at(3), (QList<double> { 140.0, 147.5, 155.0, 162.5, 170.0 }));
    QCOMPARE(chart()->names().at(3), u"c · 参数组 2 @ "_s + second.url());

    // The export and the command line carry the same figures: the CSV of the same replies, but
    // for the client's own timings.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(compare->exportTo(dir.filePath(u"e.csv"_s)));
    QFile exported(dir.filePath(u"e.csv"_s));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray windowCsv = exported.readAll();
    QCOMPARE(windowCsv, SweepTable::csv(compare->sweep()->experiment()));
    queueReplies(*s.fake, 8, 10, 3'200'000'000);
    queueReplies(second, 8, 100, 0);
    const Run run = morvane(
        { u"compare"_s, u"--prompt"_s, u"Why is the sky blue?"_s, u"--prompt"_s, u"How?"_s, u"a"_s,
            second.url() + u"#c"_s, u"--variant"_s, u"参数组 1:temperature=0.2"_s, u"--variant"_s,
            u"参数组 2:temperature=0.8"_s, u"--runs"_s, u"2"_s, u"--format"_s, u"csv"_s },
        s.fake->url());
    QCOMPARE(run.status, 0);
    const auto withoutClientTimes = [](const QByteArray& csv) {
        QList<QByteArray> lines = csv.split('\n');
        for (QByteArray& line : lines) {
            QList<QByteArray> fields = line.split(',');
            if (fields.size() > 17)
                fields.remove(16, 2); // first_chunk_duration, client_duration
            line = fields.join(',');
        }
        return lines;
    };
    QCOMPARE(withoutClientTimes(run.out), withoutClientTimes(windowCsv));
}

// The questions are a list: added, edited, moved, removed, imported from a file; the one that
// the main window's input holds comes in as the window opens. The columns show the cells of one
// question, as the runs go or as chosen.
void TestWindowCompare::questionsAreAList()
{
    QVERIFY(openWith({ u"a"_s }));
    auto* list = in<QListWidget>(u"list_compare_questions"_s);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), u"1. Why is the sky blue?"_s);
    in<QPushButton>(u"btn_compare_question_add"_s)->click();
    QVERIFY(prompt()->toPlainText().isEmpty());
    QTest::keyClicks(prompt(), u"Second"_s);
    QCOMPARE(list->item(1)->text(), u"2. Second"_s);
    in<QPushButton>(u"btn_compare_question_up"_s)->click();
    QCOMPARE(list->item(0)->text(), u"1. Second"_s);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(prompt()->toPlainText(), u"Second"_s);
    list->setCurrentRow(1);
    QCOMPARE(prompt()->toPlainText(), u"Why is the sky blue?"_s);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"q.jsonl"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"prompt\":\"Third\"}\n{\"prompt\":\"Fourth\"}\n");
    file.close();
    QCOMPARE(compare->importQuestions(file.fileName()).value_or(0), 2);
    QCOMPARE(in<QLabel>(u"label_compare_notice"_s)->text(), u"已导入 2 个问题"_s);
    QCOMPARE(list->count(), 4);
    QCOMPARE(prompt()->toPlainText(), u"Third"_s);
    QVERIFY(!compare->importQuestions(dir.filePath(u"none.txt"_s)));
    QVERIFY2(in<QLabel>(u"label_compare_notice"_s)->text().startsWith(u"导入失败: 无法读取 "_s),
        qPrintable(in<QLabel>(u"label_compare_notice"_s)->text()));
    list->setCurrentRow(3);
    in<QPushButton>(u"btn_compare_question_remove"_s)->click();
    QCOMPARE(list->count(), 3);
    // An empty question is none: it is not asked.
    in<QPushButton>(u"btn_compare_question_add"_s)->click();

    // Opened again from the menu, the main window's input joins the questions.
    s.textInput()->setPlainText(u"Fifth"_s);
    s.widget<QAction>(u"action_compare_models"_s)->trigger();
    QCOMPARE(list->count(), 5);
    QCOMPARE(prompt()->toPlainText(), u"Fifth"_s);

    auto* shown = in<QComboBox>(u"combo_compare_question"_s);
    startButton()->click();
    QVERIFY(sweepEnded());
    const QStringList asked { u"Second"_s, u"Why is the sky blue?"_s, u"Third"_s, u"Fifth"_s };
    QStringList prompts;
    for (const FakeOllama::Request& request : s.generated())
        prompts.append(bodyOf(request).value(u"prompt"_s).toString());
    QCOMPARE(prompts, asked);
    // The columns followed the runs to the last question; each can be chosen again.
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->count(), 4);
    QCOMPARE(shown->currentIndex(), 3);
    QCOMPARE(state(0), u"完成"_s);
    QCOMPARE(compare->findChild<CompareColumn*>()->updater()->text(),
        compare->sweep()->runs().at(3).answer);
}

// Closing the window stops every server's running answer at once.
void TestWindowCompare::closingStopsEveryServer()
{
    QVERIFY(openWith({ u"a"_s }));
    FakeOllama second;
    second.serveDefaults();
    second.route("GET", "/api/tags", FakeOllama::Reply::json(modelListOf({ u"c"_s })));
    s.fake->routeModel("a", hangingAnswer());
    second.routeModel("c", hangingAnswer());
    QVERIFY(compare->addServer(second.url()));
    auto* secondList = in<QListWidget>(u"list_compare_models_1"_s);
    QTRY_COMPARE(secondList->count(), 1);
    secondList->item(0)->setCheckState(Qt::Checked);
    // One already listed, or no server at all, is not added again.
    QVERIFY(!compare->addServer(second.url()));
    QCOMPARE(in<QLabel>(u"label_compare_notice"_s)->text(), u"已列出服务器 "_s + second.url());
    QVERIFY(!compare->addServer(u"ftp://box"_s));
    QVERIFY(in<QLabel>(u"label_compare_notice"_s)->text().startsWith(u"服务器地址无法使用"_s));

    startButton()->click();
    QTRY_COMPARE(state(0), u"生成中"_s);
    QTRY_COMPARE(state(1), u"生成中"_s);
    QVERIFY(compare->close());
    QVERIFY(!compare->sweep()->isRunning());
    QTRY_COMPARE(s.fake->openConnections() + second.openConnections(), 0);
    QCOMPARE(state(0), u"已停止"_s);
    QCOMPARE(state(1), u"已停止"_s);
}

// A plan of more than 10,000 runs asks first, and starts only when told so.
void TestWindowCompare::manyRunsAskFirst()
{
    QVERIFY(openWith({ u"a"_s }));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"q.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int question = 0; question < 500; ++question)
        file.write("Question " + QByteArray::number(question) + "\n\n");
    file.close();
    QVERIFY(compare->importQuestions(file.fileName()));
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(20); // 501 questions × 20 runs
    for (const auto button : { QMessageBox::No, QMessageBox::Yes }) {
        QString asked;
        whenModal<QMessageBox>(this, [&](QMessageBox* box) {
            asked = box->text();
            box->button(button)->click();
        });
        startButton()->click();
        QCOMPARE(asked, u"将运行 10020 次，确定吗？"_s);
        QCOMPARE(compare->sweep()->isRunning(), button == QMessageBox::Yes);
    }
    compare->stop();
    QCOMPARE(compare->sweep()->runs().size(), 10020);
}

// Saved once it has ended, an experiment is listed by 打开实验… and reopened as it was: the
// table, the columns, the question chooser and the blind rounds, though another ran meanwhile;
// 再次运行 puts its plan back into the setup and runs it as a new experiment, not saved.
void TestWindowCompare::savedExperimentReopensAndRunsAgain()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    s.fake->routeModel("a", FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(three[0].fixture)));
    s.fake->routeModel("b", FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(three[1].fixture)));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    QTemporaryDir dir;
    QFile file(dir.filePath(u"q.jsonl"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"prompt\":\"Second\"}\n");
    file.close();
    QVERIFY(compare->importQuestions(file.fileName()));
    GenerationSettings brief;
    brief.system = u"be brief"_s;
    compare->findChild<CompareVariants*>()->add(u"简短"_s, brief);
    in<QCheckBox>(u"check_compare_unload_first"_s)->setChecked(true);
    auto* save = in<QPushButton>(u"btn_compare_save"_s);
    QVERIFY(!save->isEnabled()); // nothing to save yet
    startButton()->click();
    QVERIFY(sweepEnded());
    const Experiment ran = compare->sweep()->experiment();

    whenModal<QInputDialog>(this, [](QInputDialog* dialog) {
        QCOMPARE(dialog->textValue(), u"Why is the sky blue?"_s); // the default name
        dialog->setTextValue(u"sky"_s);
        dialog->accept();
    });
    save->click();
    QTRY_VERIFY2(notice()->text().startsWith(u"已保存实验 #"_s), qPrintable(notice()->text()));
    const qint64 id = notice()->text().section(u'#', 1).toLongLong();
    QVERIFY(!save->isEnabled()); // saved: its later runs and votes follow by themselves
    // A round voted on elsewhere (the blind votes' dialog) comes back with the experiment.
    BlindRound round = BlindRound::of(ran, 7);
    QVERIFY(!round.pairs.isEmpty());
    round.vote(BlindVerdict::BetterB);
    {
        auto store = ExperimentStore::open(ExperimentStore::defaultPath());
        QVERIFY(store);
        QVERIFY((*store)->saveRound(id, 0, round));
    }
    // As a reopened experiment shows it: from its first question.
    Q_EMIT in<QComboBox>(u"combo_compare_question"_s)->activated(0);
    const QStringList shown = shownExperiment();

    // Another experiment in the window meanwhile.
    checkOnly({ u"a"_s });
    in<QCheckBox>(u"check_compare_unload_first"_s)->setChecked(false);
    in<QSpinBox>(u"spin_compare_runs"_s)->setValue(3);
    startButton()->click();
    QVERIFY(sweepEnded());
    QVERIFY(save->isEnabled());
    QVERIFY(shownExperiment() != shown);

    ExperimentsDialog* dialog = experimentsListing(1);
    QVERIFY(dialog);
    auto* list = dialog->findChild<QTableWidget*>(u"table_experiments"_s);
    QStringList row;
    for (int column = 1; column < list->columnCount(); ++column)
        row.append(list->item(0, column)->text());
    QCOMPARE(row, (QStringList { u"sky"_s, u"2"_s, u"a, b"_s, u"4"_s, u"1"_s }));
    dialog->findChild<QPushButton*>(u"btn_experiments_open"_s)->click();
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(notice()->text(), u"已打开实验 #%1: sky"_s.arg(id));
    QCOMPARE(compare->sweep()->experiment(), ran);
    QCOMPARE(shownExperiment(), shown);
    QCOMPARE(in<QComboBox>(u"combo_compare_question"_s)->count(), 2);
    QCOMPARE(medians().size(), 2);
    QCOMPARE(compare->rounds(), QList<BlindRound> { round });
    QVERIFY(!save->isEnabled());

    // 再次运行: the plan back in the setup, and run as a new experiment.
    const qsizetype asked = s.generated().size();
    dialog = experimentsListing(1);
    QVERIFY(dialog);
    dialog->findChild<QPushButton*>(u"btn_experiments_rerun"_s)->click();
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(sweepEnded());
    QCOMPARE(compare->sweep()->plan(), ran.plan);
    QVERIFY(compare->sweep()->experiment().startedAt > ran.startedAt);
    QStringList rerunAsked;
    for (const FakeOllama::Request& request : s.generated().mid(asked)) {
        if (bodyOf(request).contains(u"prompt"_s))
            rerunAsked.append(bodyOf(request).value(u"model"_s).toString());
    }
    QCOMPARE(rerunAsked, (QStringList { u"a"_s, u"a"_s, u"b"_s, u"b"_s }));
    QCOMPARE(in<QListWidget>(u"list_compare_questions"_s)->count(), 2);
    QCOMPARE(checked(), (QStringList { u"a"_s, u"b"_s }));
    QCOMPARE(in<QTableWidget>(u"table_compare_variants"_s)->item(0, 0)->text(), u"简短"_s);
    QCOMPARE(in<QSpinBox>(u"spin_compare_runs"_s)->value(), 1);
    QVERIFY(in<QCheckBox>(u"check_compare_unload_first"_s)->isChecked());
    QVERIFY(compare->rounds().isEmpty());
    QVERIFY(save->isEnabled()); // a new experiment, kept only if saved
    QVERIFY(!notice()->text().startsWith(u"已保存"_s));
    auto store = ExperimentStore::open(ExperimentStore::defaultPath());
    QCOMPARE((*store)->list().value_or(QList<ExperimentSummary>()).size(), 1);
}

// Saved while it runs, the experiment gets the runs that end later as they end.
void TestWindowCompare::savingWhileRunningWritesTheLaterRuns()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    s.fake->routeModel("a", heldAnswer(gate));
    s.fake->routeModel("b", FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(three[0].fixture)));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    in<QCheckBox>(u"check_compare_unload"_s)->setChecked(false);
    // Opened on any failure: the server's thread ends only once the held answer has.
    const auto open = qScopeGuard([&] { gate->open = true; });
    startButton()->click();
    QTRY_COMPARE(state(0), u"生成中"_s);
    compare->saveAs(QString());
    QTRY_VERIFY2(notice()->text().startsWith(u"已保存实验 #"_s), qPrintable(notice()->text()));
    const qint64 id = notice()->text().section(u'#', 1).toLongLong();
    gate->open = true;
    QVERIFY(sweepEnded());

    const std::optional<SavedExperiment> saved = savedOnceWritten(id);
    QVERIFY(saved);
    QCOMPARE(saved->name, u"Why is the sky blue?"_s);
    QCOMPARE(saved->experiment.runs, compare->sweep()->runs());
    QVERIFY(saved->experiment.runs[1].is(RunEnd::Completed));
}

// 删除 asks first; only a yes deletes, and the list (filtered as typed) shows what is left.
void TestWindowCompare::deleteAsksFirst()
{
    {
        auto store = ExperimentStore::open(ExperimentStore::defaultPath());
        QVERIFY(store);
        QVERIFY((*store)->save(laidOut(u"first"_s), {}, u"first"_s));
        QVERIFY((*store)->save(laidOut(u"second"_s), {}, u"second"_s));
    }
    QVERIFY(openWith({ u"a"_s }));
    ExperimentsDialog* dialog = experimentsListing(2);
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>(u"edit_experiments_filter"_s)->setText(u"FIR"_s);
    QTRY_COMPARE(dialog->listed().size(), 1);
    QCOMPARE(dialog->listed().first().name, u"first"_s);
    auto* remove = dialog->findChild<QPushButton*>(u"btn_experiments_remove"_s);

    QString asked;
    whenModal<QMessageBox>(this, [&](QMessageBox* box) {
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    remove->click();
    QVERIFY(asked.startsWith(u"删除实验 #1「first」？"_s));
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(dialog->listed().size(), 1);

    whenModal<QMessageBox>(this, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    remove->click();
    QTRY_COMPARE(dialog->listed().size(), 0);
    QCOMPARE(dialog->findChild<QLabel*>(u"label_experiments_notice"_s)->text(), u"已删除实验 #1"_s);
    dialog->findChild<QLineEdit*>(u"edit_experiments_filter"_s)->clear();
    QTRY_COMPARE(dialog->listed().size(), 1);
    QCOMPARE(dialog->listed().first().name, u"second"_s);
}

// A library file that is no database: saving and listing say so with its path, the file stays
// as it was, and the window goes on comparing without it.
void TestWindowCompare::damagedLibraryIsReported()
{
    const QString path = ExperimentStore::defaultPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray damaged = "not a database, written by hand\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    QVERIFY(openWith({ u"a"_s }));
    startButton()->click();
    QVERIFY(sweepEnded());
    compare->saveAs(u"x"_s);
    QTRY_VERIFY(notice()->text().startsWith(u"未能保存实验: "_s));
    QVERIFY2(notice()->text().contains(path), qPrintable(notice()->text()));
    QVERIFY(in<QPushButton>(u"btn_compare_save"_s)->isEnabled());

    ExperimentsDialog* dialog = experimentsListing(0);
    QVERIFY(dialog);
    auto* said = dialog->findChild<QLabel*>(u"label_experiments_notice"_s);
    QTRY_VERIFY(said->text().contains(path));
    dialog->reject();
    QCOMPARE(fileBytes(path), damaged);

    startButton()->click();
    QVERIFY(sweepEnded());
    QCOMPARE(state(0), u"完成"_s);
}

// 盲评 once the experiment has ended: each pair shows its question and two answers, and nothing
// that names a model, a variant or the server, until the round ends; the votes go into the
// window's rounds, the reveal ranks the model and variant chosen every time first, a second round
// stopped early counts too, and the export carries the votes. A new experiment has no rounds.
void TestWindowCompare::blindRoundHidesTheNamesAndCountsTheVotes()
{
    const QStringList models { u"alpha-model:7b"_s, u"beta-model:1b"_s };
    const QStringList variants { u"gentle-variant"_s, u"sharp-variant"_s };
    QVERIFY(openWith(models));
    s.fake->routeModel("alpha-model:7b",
        FakeOllama::Reply::generateStream("m", { "Rayleigh", " scattering." }, {}));
    s.fake->routeModel(
        "beta-model:1b", FakeOllama::Reply::generateStream("m", { "Because", " of the sea." }, {}));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    for (const QString& variant : variants)
        compare->findChild<CompareVariants*>()->add(variant);
    auto* blind = in<QPushButton>(u"btn_compare_blind"_s);
    QVERIFY(!blind->isEnabled()); // nothing to judge yet
    startButton()->click();
    QVERIFY(!blind->isEnabled()); // not while it runs
    QVERIFY(sweepEnded());
    QVERIFY(blind->isEnabled());
    // Saved first: each round and vote is written to the library as it comes.
    compare->saveAs(u"blind"_s);
    QTRY_VERIFY2(notice()->text().startsWith(u"已保存实验 #"_s), qPrintable(notice()->text()));
    const qint64 id = notice()->text().section(u'#', 1).toLongLong();

    QSignalSpy begun(compare, &CompareWindow::roundBegun);
    QSignalSpy voted(compare, &CompareWindow::voted);
    blind->click();
    auto* dialog = compare->findChild<BlindDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(begun.size(), 1);
    QCOMPARE(compare->rounds().size(), 1);
    const Experiment& experiment = compare->sweep()->experiment();
    const BlindRound round = compare->rounds().first();
    QCOMPARE(round.pairs.size(), 6); // every two of four cells

    // The model and variant voted for wherever it is shown; a tie elsewhere.
    const auto isChosen = [&](int run) {
        const SweepCell cell = experiment.cellOf(experiment.runs.at(run));
        return cell.model == 0 && cell.variant == 0;
    };
    QStringList hidden = models + variants;
    hidden.append(QUrl(s.fake->url()).authority());
    auto* answerA = dialog->findChild<QTextEdit*>(u"text_blind_answer_a"_s);
    auto* answerB = dialog->findChild<QTextEdit*>(u"text_blind_answer_b"_s);
    QList<BlindVerdict> cast;
    for (int at = 0; at < round.pairs.size(); ++at) {
        const BlindPair& pair = round.pairs[at];
        const auto [a, b] = BlindAnswer::pair(
            experiment.runs[pair.runA].answer, experiment.runs[pair.runB].answer);
        QTRY_COMPARE(answerA->toPlainText(), a.markdown());
        QTRY_COMPARE(answerB->toPlainText(), b.markdown());
        const QStringList texts = shownTexts(dialog);
        QVERIFY2(texts.contains(u"第 %1 / 6 对"_s.arg(at + 1)), qPrintable(texts.join(u'\n')));
        QVERIFY(texts.contains(u"Why is the sky blue?"_s));
        for (const QString& name : hidden) {
            for (const QString& text : texts)
                QVERIFY2(!text.contains(name), qPrintable(name + u" in "_s + text));
        }
        const BlindVerdict verdict = isChosen(pair.runA) ? BlindVerdict::BetterA
            : isChosen(pair.runB)                        ? BlindVerdict::BetterB
                                                         : BlindVerdict::Tie;
        cast.append(verdict);
        dialog->findChild<QPushButton*>(u"btn_blind_"_s + QLatin1StringView(verdictName(verdict)))
            ->click();
    }
    QCOMPARE(compare->rounds().first().votes, cast);
    QCOMPARE(voted.size(), 6);
    QCOMPARE(voted.last().at(1).toInt(), 5);

    // Revealed: the names, and the model and variant chosen first with its three wins.
    auto* ranking = dialog->findChild<QTableWidget*>(u"table_blind_ranking"_s);
    QTRY_VERIFY(ranking->isVisible());
    QStringList header;
    for (int column = 0; column < ranking->columnCount(); ++column)
        header.append(ranking->horizontalHeaderItem(column)->text());
    QCOMPARE(header,
        (QStringList {
            u"名次"_s, u"模型"_s, u"参数组"_s, u"胜"_s, u"负"_s, u"平"_s, u"胜率"_s, u"强度"_s }));
    QCOMPARE(ranking->rowCount(), 4);
    QCOMPARE(ranking->item(0, 0)->text(), u"1"_s);
    QCOMPARE(ranking->item(0, 1)->text(), models[0]);
    QCOMPARE(ranking->item(0, 2)->text(), variants[0]);
    QCOMPARE(ranking->item(0, 3)->text(), u"3"_s);
    QCOMPARE(ranking->item(0, 6)->text(), u"100.0%"_s);
    QVERIFY(shownTexts(dialog).join(u'\n').contains(models[1]));

    // A second round, stopped after one vote: its vote counts with the first round's.
    dialog->findChild<QPushButton*>(u"btn_blind_again"_s)->click();
    QCOMPARE(compare->rounds().size(), 2);
    QVERIFY(!ranking->isVisible());
    dialog->findChild<QPushButton*>(u"btn_blind_skip"_s)->click();
    dialog->findChild<QPushButton*>(u"btn_blind_stop"_s)->click();
    QTRY_VERIFY(ranking->isVisible());
    QCOMPARE(compare->rounds().at(1).votes, QList { BlindVerdict::Skip });
    QCOMPARE(begun.size(), 2);
    QCOMPARE(begun.last().at(0).toInt(), 1);
    QCOMPARE(dialog->findChild<QTableWidget*>(u"table_blind_pairs"_s)->rowCount(), 1);
    dialog->findChild<QPushButton*>(u"btn_blind_close"_s)->click();
    QTRY_VERIFY(!compare->findChild<BlindDialog*>());
    const std::optional<SavedExperiment> saved = savedOnceWritten(id);
    QVERIFY(saved);
    QCOMPARE(saved->rounds, compare->rounds());

    // The export: the Markdown's votes part, and the JSON's, as the command line writes them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : { u"e.md"_s, u"e.json"_s }) {
        QVERIFY(compare->exportTo(dir.filePath(name)));
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ExperimentExport::exported(experiment, compare->rounds(), name));
    }
    QFile markdown(dir.filePath(u"e.md"_s));
    QVERIFY(markdown.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(markdown.readAll())
                .endsWith(u'\n' + VoteTable::markdown(experiment, compare->rounds())));
    QFile json(dir.filePath(u"e.json"_s));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(json.readAll()).object();
    QCOMPARE(top.value(u"blind"_s)[u"ranking"_s][0][u"model"_s].toString(), models[0]);
    QCOMPARE(top.value(u"blind"_s)[u"rounds"_s].toArray().size(), 2);

    startButton()->click();
    QVERIFY(compare->rounds().isEmpty());
    QVERIFY(sweepEnded());
}

// A pair's answers are read from their beginning: long ones open at their top, not at the end
// that a streaming answer's view follows.
void TestWindowCompare::blindAnswersOpenAtTheirTop()
{
    SweepPlan plan;
    plan.questions = { u"Q"_s };
    plan.models = { { u"a"_s, std::nullopt, u"http://127.0.0.1:1"_s },
        { u"b"_s, std::nullopt, u"http://127.0.0.1:1"_s } };
    Experiment experiment = Experiment::of(plan);
    for (SweepRun& run : experiment.runs) {
        run.state = SweepRun::State::Ended;
        for (int line = 0; line < 400; ++line)
            run.answer += u"Line %1 of the answer of cell %2.\n\n"_s.arg(line).arg(run.cell);
    }
    BlindDialog dialog(experiment, {});
    dialog.resize(800, 500);
    dialog.show();
    dialog.beginRound();
    for (const QString& name : { u"text_blind_answer_a"_s, u"text_blind_answer_b"_s }) {
        auto* view = dialog.findChild<QTextEdit*>(name);
        QVERIFY(view);
        QTRY_VERIFY(view->toPlainText().contains(u"Line 399 of"_s));
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }
}

// The dialogs of 盲评 and 打开实验… on the screen that the test runs on (CTest runs this also on a
// 1024×600 screen): each whole within it, its buttons within reach.
void TestWindowCompare::dialogsFitTheScreen()
{
    QVERIFY(openWith({ u"a"_s, u"b"_s }));
    s.fake->routeModel("a", FakeOllama::Reply::generateStream("a", { "Alpha" }, {}));
    s.fake->routeModel("b", FakeOllama::Reply::generateStream("b", { "Beta" }, {}));
    in<QPushButton>(u"btn_compare_select_all"_s)->click();
    startButton()->click();
    QVERIFY(sweepEnded());
    const QRect available = compare->screen()->availableGeometry();

    in<QPushButton>(u"btn_compare_blind"_s)->click();
    auto* blind = compare->findChild<BlindDialog*>();
    QVERIFY(blind);
    QVERIFY(QTest::qWaitForWindowExposed(blind));
    QVERIFY2(available.contains(blind->frameGeometry()),
        qPrintable(
            u"%1x%2"_s.arg(blind->frameGeometry().width()).arg(blind->frameGeometry().height())));
    for (const char* name :
        { "btn_blind_a", "btn_blind_b", "btn_blind_tie", "btn_blind_skip", "btn_blind_stop" }) {
        const auto* button = blind->findChild<QPushButton*>(QLatin1StringView(name));
        QVERIFY2(button && available.contains(QRect(button->mapToGlobal(QPoint()), button->size())),
            name);
    }
    blind->findChild<QPushButton*>(u"btn_blind_stop"_s)->click();
    blind->findChild<QPushButton*>(u"btn_blind_close"_s)->click();
    QTRY_VERIFY(!compare->findChild<BlindDialog*>());

    ExperimentsDialog* experiments = experimentsListing(0);
    QVERIFY(experiments);
    QVERIFY(available.contains(experiments->frameGeometry()));
    experiments->reject();
}

QTEST_MAIN(TestWindowCompare)
#include "tst_windowcompare.moc"
