/*
 * Asks several models the same questions and shows their answers side by side, with a table and a
 * chart of the figures. start gathers the inputs into a plan and begin hands it to the sweep,
 * whose experiment is from then on the source for the columns, the figures, the blind rounds,
 * saving and export. The sweep's signals drive the display: a run's state and text go to its
 * column, its end to the figures, and the end of the sweep gives the inputs back. A new run, a
 * rerun and an opened experiment all meet in showExperiment, after the recorder and the rounds
 * have been set to match. The experiment is replaced only while no sweep is running.
 */
#include "compare/comparewindow.h"

#include "base/atomicfile.h"
#include "blind/experimentexport.h"
#include "compare/blinddialog.h"
#include "compare/comparechart.h"
#include "compare/comparecolumn.h"
#include "compare/comparemodellist.h"
#include "compare/comparequestions.h"
#include "compare/compareservers.h"
#include "compare/comparetablemodel.h"
#include "compare/comparevariants.h"
#include "compare/experimentsdialog.h"
#include "history/historyexport.h"
#include "library/experimentlibrary.h"
#include "library/experimentrecorder.h"
#include "library/savedexperiment.h"
#include "settings/generationsettingstext.h"
#include "sweep/modelsweep.h"
#include "sweep/sweeptable.h"
#include "text/servertext.h"
#include "window/askshortcuts.h"
#include "window/clipboardcopies.h"
#include "window/framepacer.h"
#include "window/splittersizes.h"
#include "window/windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Serves as a mark as well as a message: runChanged and finished compare the notice with it, so
// that they clear this text and leave other notices standing.
QString waitingForTurn() { return u"等待主窗口的回答结束…"_s; }

bool active(const SweepRun& run)
{
    return run.state == SweepRun::State::Loading || run.state == SweepRun::State::Generating;
}

// A cell's state from its runs: the running one's; once all have ended, a stop or a failure
// among them before completion.
QString cellState(const QList<const SweepRun*>& runs)
{
    const SweepRun* last = nullptr; // the latest run that has begun or ended
    bool anyStopped = false, anyNotRun = false, anyRan = false;
    const SweepRun* failed = nullptr;
    for (const SweepRun* run : runs) {
        // A running run decides at once, whatever the earlier ones came to.
        if (active(*run))
            return run->stateText();
        if (run->state != SweepRun::State::Waiting)
            last = run;
        anyStopped |= run->is(RunEnd::Stopped);
        anyNotRun |= run->state == SweepRun::State::NotRun;
        anyRan |= run->state == SweepRun::State::Ended;
        if (run->is(RunEnd::Failed) && !failed)
            failed = run;
    }
    if (!last)
        return u"等待中"_s;
    // Until all have ended, the cell shows the latest run that is past waiting: with the first run
    // ended and the second still waiting, that is the first one's state.
    const bool allEnded
        = std::all_of(runs.cbegin(), runs.cend(), [](const SweepRun* run) { return run->ended(); });
    if (!allEnded)
        return last->stateText();
    // A stop outranks a failure, and a failure outranks completion. One completed run beside one
    // that was not run also reads as stopped, while runs that were all left out read as not run.
    if (anyStopped || (anyNotRun && anyRan))
        return u"已停止"_s;
    if (failed)
        return failed->stateText();
    return anyNotRun ? u"未运行"_s : u"完成"_s;
}

// The entry of a question in the list of those the columns can show.
QString questionEntry(const QString& question, int index)
{
    // The index counts from 0 and the entry from 1. Only the first line of the question is used,
    // shortened for the list.
    return u"%1. "_s.arg(index + 1) + ServerText::line(question.section(u'\n', 0, 0), 80);
}

} // namespace

// The widgets are made here as children of the window, apart from m_columnsHolder, which gets its
// owner when layOut puts it into the scroll area. The layout comes first, then the connections,
// and setRunning(false) last, as it sets the first state of all the inputs.
CompareWindow::CompareWindow(
    ClipboardCopies* copies, OllamaApiManager* manager, ExperimentLibrary& library, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_copies(copies)
    , m_sweep(new ModelSweep(this))
    , m_setup(new QWidget(this))
    , m_setupShown(new QToolButton(this))
    , m_questions(new CompareQuestions(this))
    , m_servers(new CompareServers(this))
    , m_variants(new CompareVariants(manager, this))
    , m_runs(new QSpinBox(this))
    , m_unloadFirst(new QCheckBox(u"首次运行前卸载"_s, this))
    , m_unload(new QCheckBox(u"运行后卸载"_s, this))
    , m_discardFirst(new QCheckBox(u"不计首次运行"_s, this))
    , m_start(new QPushButton(u"开始"_s, this))
    , m_export(new QPushButton(u"导出…"_s, this))
    , m_blind(new QPushButton(u"盲评"_s, this))
    , m_copyTable(new QPushButton(u"复制表格"_s, this))
    , m_save(new QPushButton(u"保存实验"_s, this))
    , m_open(new QPushButton(u"打开实验…"_s, this))
    , m_notice(new QLabel(this))
    , m_question(new QComboBox(this))
    , m_questionLabel(new QLabel(u"显示问题"_s, this))
    , m_columnsHolder(new QWidget)
    , m_columnsLayout(new QHBoxLayout(m_columnsHolder))
    , m_table(new CompareTableModel(this))
    , m_sorted(new QSortFilterProxyModel(this))
    , m_tableView(new QTableView(this))
    , m_byModel(new QCheckBox(u"按模型汇总"_s, this))
    , m_tableSettings(new QLabel(this))
    , m_chart(new CompareChart(this))
    , m_chartFigure(new QComboBox(this))
    , m_library(library)
    , m_recorder(new ExperimentRecorder(library, this))
{
    setWindowTitle(u"比较模型"_s);
    setObjectName(u"CompareWindow"_s);
    // The main window alone decides when the program ends; this one closes with it.
    setAttribute(Qt::WA_QuitOnClose, false);
    layOut();

    // The answers are taken once a display frame at most, as every window that shows answers
    // takes them (paceAnswers), from every server's worker at once.
    m_sweep->setPaced(true);
    auto* pacer = new FramePacer(this);
    // The sweep only announces that text is waiting; the pacer chooses the moment and deliver then
    // hands the text over.
    connect(m_sweep, &ModelSweep::answerWaiting, pacer, &FramePacer::request);
    connect(pacer, &FramePacer::due, m_sweep, &ModelSweep::deliver);

    // A run waits while the main window's answer runs: one answer at a time against the server.
    connect(m_sweep, &ModelSweep::waitingForTurn, m_notice,
        [this] { m_notice->setText(waitingForTurn()); });
    connect(m_sweep, &ModelSweep::runChanged, this, &CompareWindow::runChanged);
    // Text for a cell that is not on screen is passed over here: showQuestion takes it from the
    // experiment when its question is shown.
    connect(m_sweep, &ModelSweep::answerShown, this, [this](int run, const QString& answer) {
        if (CompareColumn* column = columnShowing(m_sweep->runs().at(run).cell))
            column->showAnswer(answer);
    });
    // With an interval of 0 the timer fires when control is back in the event loop, so several
    // runs that end in one go cause a single redraw.
    m_figuresDue.setSingleShot(true);
    m_figuresDue.setInterval(0);
    connect(&m_figuresDue, &QTimer::timeout, this, &CompareWindow::showFigures);
    // Takes the outcome of a run for the history, apart from runEnded, which is about the display.
    connect(m_sweep, &ModelSweep::runOutcome, this, &CompareWindow::record);
    connect(m_sweep, &ModelSweep::runEnded, this, &CompareWindow::runEnded);
    connect(m_sweep, &ModelSweep::finished, this, &CompareWindow::finished);

    connect(m_start, &QPushButton::clicked, this, &CompareWindow::startOrStop);
    connect(m_export, &QPushButton::clicked, this, &CompareWindow::exportWithDialog);
    connect(m_blind, &QPushButton::clicked, this, &CompareWindow::openBlindVotes);
    connect(m_copyTable, &QPushButton::clicked, this, &CompareWindow::copyTable);
    connect(m_save, &QPushButton::clicked, this, &CompareWindow::saveWithDialog);
    connect(m_open, &QPushButton::clicked, this, &CompareWindow::openExperiments);
    m_recorder->follow(*m_sweep);
    connect(m_recorder, &ExperimentRecorder::saved, this, [this](qint64 id) {
        m_notice->setText(u"已保存实验 #%1"_s.arg(id));
        updateSave();
    });
    // Nothing more is written; what the window shows stays, and can be saved again.
    connect(m_recorder, &ExperimentRecorder::failed, this, [this](const Failure& failure) {
        m_notice->setText(u"未能保存实验: "_s + ServerText::line(failure.message()));
        updateSave();
    });
    connect(
        m_servers, &CompareServers::checkedCountChanged, this, &CompareWindow::checkedCountChanged);
    connect(m_questions, &CompareQuestions::changed, this, &CompareWindow::updateStart);
    connect(m_questions, &CompareQuestions::importAsked, this, &CompareWindow::importWithDialog);
    // Set by the user (a click), it stays as they set it.
    connect(m_unload, &QCheckBox::clicked, this, [this] { m_unloadChosen = true; });
    // A single run would leave nothing to count.
    connect(m_runs, &QSpinBox::valueChanged, this,
        [this](int runs) { m_discardFirst->setEnabled(runs > 1 && !m_sweep->isRunning()); });
    // Index 0 is the evaluation rate and 1 the time to the first chunk, in the order in which
    // layOut fills the box.
    connect(m_chartFigure, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_chart->setFigure(
            index == 0 ? CompareChart::Figure::EvalRate : CompareChart::Figure::FirstChunk);
    });
    connect(m_byModel, &QCheckBox::toggled, this, &CompareWindow::showFigures);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // showQuestion can move the box without this counting as a choice. Once set, m_questionChosen
    // keeps followQuestion from changing the question.
    connect(m_question, &QComboBox::activated, this, [this](int question) {
        m_questionChosen = true;
        showQuestion(question);
    });
    // A row of the table shows its question's answers.
    connect(m_tableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The clicked index belongs to the sorted view and has to be mapped back before it can be
        // used on the table's rows. A row with a negative question belongs to no single one and
        // changes nothing.
        const int question = m_table->rows().value(m_sorted->mapToSource(index).row()).question;
        if (question >= 0 && question != m_shownQuestion) {
            m_questionChosen = true;
            showQuestion(question);
        }
    });
    // As in the main window: Ctrl+Return in the question starts, Escape stops.
    auto* keys = new AskShortcuts(m_questions->editor(), this);
    // The shortcut does not pass through the start button, so start tests for itself whether it
    // may run.
    connect(keys, &AskShortcuts::ask, this, &CompareWindow::start);
    connect(keys, &AskShortcuts::stop, this, &CompareWindow::stop);
    setRunning(false);
    resize(1180, 800);
}

CompareWindow::~CompareWindow() = default; // the sweep, a child, stops its threads

// Called from layOut once the fold button has been set up. The three buttons made here are not
// kept as members; setRunning finds them again by their object names.
void CompareWindow::layOutSetup()
{
    auto* selectAll = new QPushButton(u"全选"_s, this);
    selectAll->setObjectName(u"btn_compare_select_all"_s);
    auto* selectNone = new QPushButton(u"全不选"_s, this);
    selectNone->setObjectName(u"btn_compare_select_none"_s);
    auto* addServer = new QPushButton(u"添加服务器…"_s, this);
    addServer->setObjectName(u"btn_compare_add_server"_s);
    addServer->setToolTip(u"再比较另一台服务器上的模型；各服务器同时运行，每台一次一个"_s);
    connect(selectAll, &QPushButton::clicked, this, [this] { m_servers->setAllChecked(true); });
    connect(selectNone, &QPushButton::clicked, this, [this] { m_servers->setAllChecked(false); });
    connect(addServer, &QPushButton::clicked, this, &CompareWindow::addServerWithDialog);

    auto* servers = new QScrollArea(this);
    servers->setObjectName(u"scroll_compare_servers"_s);
    servers->setWidgetResizable(true);
    servers->setFrameShape(QFrame::NoFrame);
    // The scroll area takes over m_servers, so a long row of servers scrolls inside the setup's
    // limited height.
    servers->setWidget(m_servers);
    auto* modelButtons = new QHBoxLayout;
    modelButtons->addWidget(selectAll);
    modelButtons->addWidget(selectNone);
    modelButtons->addWidget(addServer);
    modelButtons->addStretch();
    auto* modelsBox = new QVBoxLayout;
    modelsBox->addWidget(new QLabel(u"模型"_s, this));
    modelsBox->addWidget(servers, 1);
    modelsBox->addLayout(modelButtons);
    auto* questionsBox = new QVBoxLayout;
    questionsBox->addWidget(new QLabel(u"问题"_s, this));
    questionsBox->addWidget(m_questions, 1);
    auto* variantsBox = new QVBoxLayout;
    variantsBox->addWidget(new QLabel(u"参数组"_s, this));
    variantsBox->addWidget(m_variants, 1);
    m_variants->setObjectName(u"widget_compare_variants"_s);
    auto* setupLayout = new QHBoxLayout(m_setup);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    // The stretches share the width 3 to 2 to 2: of 700 pixels the questions get about 300, the
    // models and the variants about 200 each.
    setupLayout->addLayout(questionsBox, 3);
    setupLayout->addLayout(modelsBox, 2);
    setupLayout->addLayout(variantsBox, 2);
    // A few lines of each: the setup folds away while the answers are read.
    m_setup->setMaximumHeight(240);

    // Tab leaves the question, as in a form: the question, the models, their buttons, the fold,
    // the runs, 开始.
    QWidget* order[] = { m_questions->editor(), m_servers->mainList(), selectAll, selectNone,
        addServer, m_setupShown, m_runs, m_unloadFirst, m_unload, m_discardFirst, m_start, m_save,
        m_open, m_export, m_copyTable };
    // setTabOrder links two widgets at a time, so the chain is built from neighbours, starting
    // with the editor and the main model list.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Sets up the widgets that the constructor made and puts them together: the setup on top, the
// controls under it, then the answers over the table and the chart.
void CompareWindow::layOut()
{
    m_runs->setObjectName(u"spin_compare_runs"_s);
    m_runs->setRange(1, SweepPlan::maxRuns);
    m_runs->setValue(1);
    m_unloadFirst->setObjectName(u"check_compare_unload_first"_s);
    m_unloadFirst->setToolTip(
        u"每个模型第一次运行前将其卸载（keep_alive 0），第一次运行便是冷加载"_s);
    m_unload->setObjectName(u"check_compare_unload"_s);
    m_unload->setToolTip(u"每个模型最后一次运行后将其卸载（keep_alive 0），下一个模型的加载时间"
                         u"便是它自己的"_s);
    m_discardFirst->setObjectName(u"check_compare_discard_first"_s);
    m_discardFirst->setToolTip(u"每组的第一次运行不计入统计（仍然显示），如同预热"_s);
    m_start->setObjectName(u"btn_compare_start"_s);
    m_export->setObjectName(u"btn_compare_export"_s);
    m_blind->setObjectName(u"btn_compare_blind"_s);
    m_blind->setToolTip(u"两两比较同一问题的回答，不显示模型，评出优劣；实验结束后可用"_s);
    m_copyTable->setObjectName(u"btn_compare_copy_table"_s);
    m_save->setObjectName(u"btn_compare_save"_s);
    m_save->setToolTip(u"把实验保存到实验库；之后每次运行结束都随即写入"_s);
    m_open->setObjectName(u"btn_compare_open"_s);
    m_open->setToolTip(u"打开、再次运行或删除实验库中保存的实验"_s);
    m_notice->setObjectName(u"label_compare_notice"_s);
    // Holds paths and server texts, never markup.
    m_notice->setTextFormat(Qt::PlainText);
    m_question->setObjectName(u"combo_compare_question"_s);
    // The width follows the minimum length set below and not the longest entry, so a long question
    // does not widen the window.
    m_question->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_question->setMinimumContentsLength(40);
    m_sorted->setSourceModel(m_table);
    // Sorting compares what the model gives for this role, not the text shown in the cell.
    m_sorted->setSortRole(CompareTableModel::SortRole);
    m_tableView->setObjectName(u"table_compare"_s);
    m_tableView->setModel(m_sorted);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In the plan's order until a header is clicked; a third click gives that order back.
    m_tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_tableView->horizontalHeader()->setSortIndicatorClearable(true);
    m_tableView->setSortingEnabled(true);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // On a wide screen the table fills its width, its last column (the done reasons, a failure's
    // text) taking what the figures leave.
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    m_byModel->setObjectName(u"check_compare_by_model"_s);
    m_byModel->setToolTip(u"每个模型和参数组一行：各问题中位数的中位数"_s);
    m_tableSettings->setObjectName(u"label_compare_settings"_s);
    m_tableSettings->setTextFormat(Qt::PlainText);
    // The label's own width is ignored, so a long line of settings is cut off and does not force
    // the table wider; the tooltip holds the details.
    m_tableSettings->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tableSettings->hide();
    m_chart->setObjectName(u"chart_compare"_s);
    m_chartFigure->setObjectName(u"combo_compare_chart"_s);
    // The order matters: the constructor's handler picks the figure by the entry's index.
    m_chartFigure->addItems(
        { SweepTable::header(SweepTable::EvalRate), SweepTable::header(SweepTable::FirstChunk) });

    m_setupShown->setObjectName(u"btn_compare_setup"_s);
    m_setupShown->setText(u"问题和模型"_s);
    m_setupShown->setToolTip(
        u"显示或收起问题、模型和参数组；开始比较时收起，把高度留给回答和表格"_s);
    m_setupShown->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_setupShown->setCheckable(true);
    // Connected before the button is checked: it starts unchecked, so setChecked(true) fires
    // toggled, and showSetup then shows the setup and sets the arrow.
    connect(m_setupShown, &QToolButton::toggled, this, &CompareWindow::showSetup);
    m_setupShown->setChecked(true);
    layOutSetup();

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_setupShown);
    auto* runsLabel = new QLabel(u"每组运行次数"_s, this);
    runsLabel->setBuddy(m_runs);
    controls->addWidget(runsLabel);
    controls->addWidget(m_runs);
    controls->addWidget(m_unloadFirst);
    controls->addWidget(m_unload);
    controls->addWidget(m_discardFirst);
    controls->addWidget(m_start);
    controls->addWidget(m_notice, 1);
    controls->addWidget(m_save);
    controls->addWidget(m_open);
    controls->addWidget(m_blind);
    controls->addWidget(m_export);
    controls->addWidget(m_copyTable);

    m_columnsLayout->setContentsMargins(0, 0, 0, 0);
    // Beyond the columns that fit at their least readable width, the row scrolls sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"scroll_compare_columns"_s);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_columnsHolder);
    auto* answers = new QWidget(this);
    auto* questionRow = new QHBoxLayout;
    m_questionLabel->setObjectName(u"label_compare_question"_s);
    m_questionLabel->setBuddy(m_question);
    questionRow->addWidget(m_questionLabel);
    questionRow->addWidget(m_question);
    questionRow->addStretch();
    auto* answersLayout = new QVBoxLayout(answers);
    answersLayout->setContentsMargins(0, 0, 0, 0);
    answersLayout->addLayout(questionRow);
    answersLayout->addWidget(scroll, 1);
    // The question box and its label stay hidden until showColumns finds more than one question in
    // the plan.
    m_questionLabel->hide();
    m_question->hide();

    auto* chartBox = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(m_chartFigure);
    chartLayout->addWidget(m_chart, 1);
    auto* tableBox = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto* tableHeading = new QHBoxLayout;
    tableHeading->addWidget(m_byModel);
    tableHeading->addWidget(m_tableSettings, 1);
    tableLayout->addLayout(tableHeading);
    tableLayout->addWidget(m_tableView, 1);
    auto* figures = new QSplitter(Qt::Horizontal, this);
    figures->addWidget(tableBox);
    figures->addWidget(chartBox);
    // The table's many figures need the width more than the chart's few boxes.
    new SplitterSizes(figures, { 900, 300 });
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(u"splitter_compare"_s);
    split->addWidget(answers);
    split->addWidget(figures);
    // The answers take the greater part of the height; the table and the chart need a few rows.
    new SplitterSizes(split, { 480, 320 });

    auto* layout = new QVBoxLayout(this);
    // Only the splitter is given stretch, so the height that folding the setup frees goes to the
    // answers and the figures.
    layout->addWidget(m_setup);
    layout->addLayout(controls);
    layout->addWidget(split, 1);
}

void CompareWindow::prepare(
    const QString& prompt, const QList<Tags::Model>& models, const QString& current)
{
    // Opening the window again during a sweep leaves the inputs as they are; they describe the
    // plan being run.
    if (m_sweep->isRunning())
        return;
    m_questions->offer(prompt);
    m_servers->mainList()->setModels(models, current, true);
    m_setupShown->setChecked(true);
    m_questions->editor()->setFocus();
}

// Takes a new model list from outside without touching the questions, the fold or the focus, which
// prepare does set. A list that arrives during a sweep is dropped.
void CompareWindow::setModels(const QList<Tags::Model>& models, const QString& current)
{
    if (!m_sweep->isRunning())
        m_servers->mainList()->setModels(models, current, false);
}

void CompareWindow::checkedCountChanged(int count)
{
    // Until the user has clicked the box or a plan has been run again, it follows the count: a
    // second checked model turns it on, going back to one turns it off. setChecked does not emit
    // clicked, so this does not count as the user's choice.
    if (!m_unloadChosen)
        m_unload->setChecked(count > 1);
    updateStart();
}

void CompareWindow::updateStart()
{
    // While a sweep runs the button means stop and must stay enabled, whatever the inputs hold.
    m_start->setEnabled(
        m_sweep->isRunning() || (m_questions->hasQuestion() && m_servers->checkedCount() > 0));
}

void CompareWindow::startOrStop()
{
    if (m_sweep->isRunning())
        stop();
    else
        start();
}

// Reached from the button and from the keyboard. The plan is a copy of the inputs as they stand,
// so later changes to the widgets do not reach a sweep that has begun.
void CompareWindow::start()
{
    if (m_sweep->isRunning() || !m_questions->hasQuestion())
        return;
    SweepPlan plan;
    plan.questions = m_questions->questions();
    plan.models = m_servers->checkedModels();
    plan.variants = m_variants->variants();
    plan.settings = m_settings;
    plan.runsPerCell = m_runs->value();
    plan.unloadFirst = m_unloadFirst->isChecked();
    plan.unload = m_unload->isChecked();
    // The box can keep its tick while it is disabled. With one run per cell the tick is ignored,
    // as discarding that run would leave no figures.
    plan.discardFirst = m_discardFirst->isChecked() && plan.runsPerCell > 1;
    // The button is disabled while no model is checked, but the shortcut still gets here, so the
    // reason is shown instead of nothing happening.
    if (plan.models.isEmpty()) {
        m_notice->setText(u"请选择要比较的模型"_s);
        return;
    }
    begin(plan);
}

void CompareWindow::begin(const SweepPlan& plan)
{
    // Asked before anything is dropped: whoever declines keeps the experiment shown, its rounds
    // and its recording.
    if (plan.runCount() > SweepPlan::confirmedRuns && !confirmed(plan.runCount()))
        return;
    m_notice->clear();
    // A new experiment: kept only once the user saves it.
    recordNothing();
    // The rounds judged the answers of the experiment before, and their indexes have to start at 0
    // again for the new one.
    m_rounds.clear();
    showTableSettings(plan.settings);
    // Comes before showExperiment, which reads the plan and the runs from the sweep and would
    // otherwise build the columns of the previous experiment.
    m_sweep->start(plan);
    setRunning(true);
    // The answers and the figures get the height; the setup stays folded after the run, so that
    // what is being read does not move, until it is opened again.
    m_setupShown->setChecked(false);
    // Comes last, since it also sets the save button, which depends on the sweep's new runs and on
    // the recorder having let go of the old experiment.
    showExperiment();
}

void CompareWindow::showExperiment()
{
    // A new experiment begins with the columns following the runs again, until the user picks a
    // question.
    m_questionChosen = false;
    m_shownQuestion = 0;
    showColumns();
    showFigures();
    updateSave();
}

// The table names how its models were asked, as its export does.
void CompareWindow::showTableSettings(const GenerationSettings& settings)
{
    m_tableSettings->setText(GenerationSettingsText::line(settings));
    m_tableSettings->setToolTip(GenerationSettingsText::details(settings));
    // Default settings add nothing to the table, so the line is shown only when something differs
    // from them.
    m_tableSettings->setVisible(!settings.isDefault());
}

bool CompareWindow::confirmed(qint64 runs)
{
    // Closing the box without an answer does not give Yes and so counts as a refusal.
    return QMessageBox::question(this, u"比较模型"_s, u"将运行 %1 次，确定吗？"_s.arg(runs))
        == QMessageBox::Yes;
}

// Only asks the sweep to stop. The inputs come back when the sweep reports its end and finished
// runs, so nothing is reset here.
void CompareWindow::stop()
{
    if (m_sweep->isRunning())
        m_sweep->stop();
}

Result<void> CompareWindow::addServer(const QString& address)
{
    const Result<void> added = m_servers->addServer(address);
    // Success clears the notice, so the reason for an earlier refusal does not stay beside a
    // server that was accepted.
    m_notice->setText(added ? QString() : added.error().message());
    return added;
}

Result<qsizetype> CompareWindow::importQuestions(const QString& path)
{
    // The notice tells the user the outcome, and the result is returned as well for callers that
    // need the count or the failure.
    const Result<qsizetype> imported = m_questions->importFrom(path);
    m_notice->setText(imported ? u"已导入 %1 个问题"_s.arg(*imported)
                               : u"导入失败: "_s + ServerText::line(imported.error().message()));
    return imported;
}

// Folding only hides the setup; its questions, models and variants keep their state and are still
// what start reads.
void CompareWindow::showSetup(bool shown)
{
    m_setup->setVisible(shown);
    m_setupShown->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
}

// Switches the window between setting up and running. The caller must have started or ended the
// sweep already, as updateStart, updateSave and updateBlind ask the sweep itself and not this
// argument.
void CompareWindow::setRunning(bool running)
{
    m_start->setText(running ? u"停止"_s : u"开始"_s);
    updateStart();
    for (QWidget* input : std::initializer_list<QWidget*> {
             m_questions, m_servers, m_runs, m_unloadFirst, m_unload, m_variants })
        input->setEnabled(!running);
    // The same condition as in the handler of the run count: one run per cell leaves nothing to
    // discard.
    m_discardFirst->setEnabled(!running && m_runs->value() > 1);
    // Beyond disabling the table, this hides a variant's settings dialog that is still open.
    m_variants->setEditable(!running);
    // Another experiment is shown or started only once this one has ended.
    m_open->setEnabled(!running);
    updateSave();
    // The select and add buttons lie outside m_servers, so disabling that widget does not reach
    // them. They are matched by object name, the prefix covering both "all" and "none"; renaming
    // them in layOutSetup must be matched here.
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(u"btn_compare_select"_s)
            || button->objectName() == u"btn_compare_add_server"_s)
            button->setEnabled(!running);
    }
    updateBlind();
}

// Rounds are over an experiment that has ended: the pairs of one still running would change
// under the votes.
void CompareWindow::updateBlind()
{
    // Makes a trial round just to see whether it holds a pair; without one there is nothing to
    // judge.
    m_blind->setEnabled(
        !m_sweep->isRunning() && !BlindRound::of(m_sweep->experiment(), 0).pairs.isEmpty());
}

void CompareWindow::openBlindVotes()
{
    // The button's state already holds the conditions that updateBlind worked out, so it is tested
    // here in their place.
    if (!m_blind->isEnabled())
        return;
    auto* dialog = new BlindDialog(m_sweep->experiment(), m_rounds, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The experiment stays as the rounds judge it: no new one starts while the dialog is open.
    dialog->setWindowModality(Qt::WindowModal);
    // Both signals are connected before beginRound is called below, so that the first round
    // reaches m_rounds and the votes that follow find it there.
    connect(dialog, &BlindDialog::roundBegun, this, &CompareWindow::beginRound);
    connect(dialog, &BlindDialog::voted, this, &CompareWindow::vote);
    dialog->beginRound();
    // Its verdicts' buttons within reach on a small screen or at a large scale.
    showCentred(*dialog);
}

void CompareWindow::beginRound(int round, const BlindRound& blind)
{
    // Only the next round in order is taken: with two rounds held, that is number 2. This keeps
    // the position in m_rounds equal to the number passed to the recorder and the signal.
    if (round != m_rounds.size())
        return;
    m_rounds.append(blind);
    m_recorder->recordRound(round, blind);
    Q_EMIT roundBegun(round, blind);
}

void CompareWindow::vote(int round, int pair, BlindVerdict verdict)
{
    // Votes are taken in the order of the pairs, one for each. After three votes only pair 3 is
    // accepted; a repeat of pair 2, or a vote in a round not begun, is dropped.
    if (round >= m_rounds.size() || pair != m_rounds[round].votes.size())
        return;
    m_rounds[round].vote(verdict);
    m_recorder->recordVote(round, pair, verdict);
    Q_EMIT voted(round, pair, verdict);
}

void CompareWindow::showColumns()
{
    // The old columns belong to the previous plan. Their pointers are cleared together with them,
    // as columnShowing and updateColumn look columns up in this list.
    qDeleteAll(m_columns);
    m_columns.clear();
    const SweepPlan& plan = m_sweep->plan();
    // The server's address is put under a model's name only when the plan has more than one, where
    // the same name may occur twice.
    const bool servers = plan.servers().size() > 1;
    for (int model = 0; model < plan.models.size(); ++model) {
        // Columns run by model and then by variant, so the index is model times variantCount plus
        // variant. With 3 variants, model 1 and variant 2 give column 5; 5 / 3 = 1 and 5 % 3 = 2
        // lead back. These divisions need variantCount to be at least 1 even for a plan without
        // variants.
        for (int variant = 0; variant < plan.variantCount(); ++variant) {
            QStringList detail;
            if (!plan.variants.isEmpty())
                detail.append(plan.variantName(variant));
            if (servers)
                detail.append(plan.models[model].server);
            const int index = int(m_columns.size());
            auto* column = new CompareColumn(
                index, plan.models[model].name, detail.join(u" · "_s), m_columnsHolder);
            m_columnsLayout->insertWidget(index, column);
            m_columns.append(column);
        }
    }
    {
        const QSignalBlocker quiet(m_question);
        m_question->clear();
        for (int question = 0; question < plan.questions.size(); ++question)
            m_question->addItem(questionEntry(plan.questions[question], question));
    }
    const bool several = plan.questions.size() > 1;
    m_question->setVisible(several);
    m_questionLabel->setVisible(several);
    // Fills the new columns from the experiment, which for one that was opened already holds all
    // its answers.
    showQuestion(0);
}

void CompareWindow::showQuestion(int question)
{
    // Set before the loop, because updateColumn works out its cell from m_shownQuestion.
    m_shownQuestion = question;
    {
        const QSignalBlocker quiet(m_question);
        m_question->setCurrentIndex(question);
    }
    const Experiment& experiment = m_sweep->experiment();
    for (int column = 0; column < m_columns.size(); ++column) {
        updateColumn(column);
        // The answer of the cell's latest run that has begun, or none yet.
        const int cell = experiment.plan.cellIndex({ question,
            column / experiment.plan.variantCount(), column % experiment.plan.variantCount() });
        QString answer;
        // Later runs overwrite earlier ones: with the first ended, the second generating and the
        // third waiting, the second one's text is left. If none has begun, the empty answer clears
        // the column.
        for (auto run = experiment.cellBegin(cell); run != experiment.cellEnd(cell); ++run) {
            if (run->began())
                answer = run->answer;
        }
        m_columns[column]->showAnswer(answer);
    }
}

// Moves the columns to the question of a run that has begun to load, unless the user has picked a
// question to read.
void CompareWindow::followQuestion(int run)
{
    const Experiment& experiment = m_sweep->experiment();
    const int question = experiment.cellOf(experiment.runs.at(run)).question;
    if (m_questionChosen || question == m_shownQuestion)
        return;
    // Another server may still be answering the question shown: the columns stay with it.
    const bool shownRuns
        = std::any_of(experiment.runs.cbegin(), experiment.runs.cend(), [&](const SweepRun& other) {
              return active(other) && experiment.cellOf(other).question == m_shownQuestion;
          });
    // The move comes when a run starts loading after the last active run of the shown question has
    // ended, so with several servers the slowest one holds the columns.
    if (!shownRuns)
        showQuestion(question);
}

// Gives null when the cell's question is not the one on screen, and also when no such column
// exists, as value does not fail on an index out of range. Callers have to test for it.
CompareColumn* CompareWindow::columnShowing(int cell) const
{
    const SweepPlan& plan = m_sweep->plan();
    const SweepCell shown = plan.cell(cell);
    if (shown.question != m_shownQuestion)
        return nullptr;
    return m_columns.value(shown.model * plan.variantCount() + shown.variant);
}

void CompareWindow::updateColumn(int column)
{
    // begin starts the sweep before it builds the new columns, so a change reported in between may
    // name a column that is not there.
    if (column >= m_columns.size())
        return;
    const Experiment& experiment = m_sweep->experiment();
    const int variants = experiment.plan.variantCount();
    const int cell
        = experiment.plan.cellIndex({ m_shownQuestion, column / variants, column % variants });
    QList<const SweepRun*> runs;
    // Stays 0 while no run of the cell has begun; otherwise it ends as the index of the last one
    // that has.
    int latest = 0;
    for (auto run = experiment.cellBegin(cell); run != experiment.cellEnd(cell); ++run) {
        runs.append(&*run);
        if (run->began())
            latest = run->index;
    }
    m_columns[column]->setState(cellState(runs));
    m_columns[column]->setRun(latest, experiment.plan.runsPerCell);
}

void CompareWindow::runChanged(int run)
{
    const SweepRun& changed = m_sweep->runs().at(run);
    // Done before the column is updated below: if the columns move to this run's question, the
    // test there already sees the new one.
    if (changed.state == SweepRun::State::Loading)
        followQuestion(run);
    // Generating shows that the turn has come, so the waiting text goes; any other notice is left
    // for the user to read.
    if (changed.state == SweepRun::State::Generating && m_notice->text() == waitingForTurn())
        m_notice->clear();
    const SweepPlan& plan = m_sweep->plan();
    const SweepCell cell = plan.cell(changed.cell);
    if (cell.question == m_shownQuestion)
        updateColumn(cell.model * plan.variantCount() + cell.variant);
}

void CompareWindow::runEnded(int run)
{
    const SweepRun& ended = m_sweep->runs().at(run);
    // A failed request shows no answer of its own; the column says why in its state line.
    if (CompareColumn* column = columnShowing(ended.cell);
        column && (ended.is(RunEnd::Completed) || !ended.answer.isEmpty()))
        column->showAnswer(ended.answer);
    // Put off rather than drawn at once, because the table and the chart are worked out from the
    // whole experiment each time.
    showFiguresSoon();
}

// Every run that began, as the comparison showed it: timed by its client, and ended as its row
// says (a reply cut short failed), in the experiment's words.
void CompareWindow::record(int run, const RunOutcome& outcome)
{
    const SweepRun& ended = m_sweep->runs().at(run);
    // The entry starts from the outcome, and its time, ending and failure are then replaced by
    // those of the run. The run must therefore already hold its end when the sweep emits
    // runOutcome.
    HistoryEntry entry = HistoryEntry::of(outcome);
    // A run without a measured total is recorded with 0.
    entry.elapsed = ended.total.value_or(0);
    entry.ending = ended.end;
    entry.failure = ended.is(RunEnd::Failed) ? ended.failure.message() : QString();
    Q_EMIT runRecorded(entry);
}

void CompareWindow::finished()
{
    // A sweep stopped while it waited for its turn never came to Generating, so runChanged did not
    // clear this text.
    if (m_notice->text() == waitingForTurn())
        m_notice->clear();
    setRunning(false);
    // All columns are read again, as the end of the sweep can settle the state of cells that no
    // longer got a run.
    for (int column = 0; column < m_columns.size(); ++column)
        updateColumn(column);
    showFigures();
}

void CompareWindow::showFiguresSoon()
{
    // A redraw already pending will include this run as well, so the timer is not started a second
    // time.
    if (!m_figuresDue.isActive())
        m_figuresDue.start();
}

void CompareWindow::showFigures()
{
    // This is also called directly, by the summary box and at the end of a sweep. Stopping the
    // timer saves drawing the same figures again right after.
    m_figuresDue.stop(); // drawn now, with every run that ended so far
    const Experiment& experiment = m_sweep->experiment();
    m_table->setRows(
        m_byModel->isChecked() ? SweepTable::summary(experiment) : SweepTable::rows(experiment));
    // The chart is given the spreads of the whole experiment, whichever way the table is summed
    // up.
    m_chart->setRows(SweepTable::spreads(experiment));
}

// Walks the sorted view from the top and maps each line back to its row, so the result is in the
// order on screen and not in the plan's.
QList<SweepRow> CompareWindow::shownRows() const
{
    QList<SweepRow> rows;
    for (int row = 0; row < m_sorted->rowCount(); ++row)
        rows.append(m_table->rows().at(m_sorted->mapToSource(m_sorted->index(row, 0)).row()));
    return rows;
}

Result<void> CompareWindow::exportTo(const QString& path)
{
    // Writes the experiment as the sweep holds it, with the rounds judged so far; neither the
    // table's sorting nor its summary has a part in it.
    const Result<void> written = AtomicFile::write(
        path, ExperimentExport::exported(m_sweep->experiment(), m_rounds, path));
    const QString name = QFileInfo(path).fileName();
    m_notice->setText(
        written ? u"已导出到 "_s + name : HistoryExport::notExported(name, written.error()));
    return written;
}

void CompareWindow::exportWithDialog()
{
    const QString markdown = u"Markdown (*.md)"_s;
    const QString csv = u"CSV (*.csv)"_s;
    const QString json = u"JSON (*.json)"_s;
    // Preset to the first type; the dialog writes the filter that was chosen back into it, and the
    // suffix below depends on that.
    QString filter = markdown;
    QString path = QFileDialog::getSaveFileName(this, u"导出比较"_s, u"比较.md"_s,
        QStringList { markdown, csv, json }.join(u";;"_s), &filter);
    // An empty path means that the dialog was cancelled, so the notice stays as it is.
    if (path.isEmpty())
        return;
    // A name typed without its type gets the one of the filter chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == csv ? u".csv"_s : filter == json ? u".json"_s : u".md"_s;
    (void)exportTo(path);
}

void CompareWindow::importWithDialog()
{
    const QString path = QFileDialog::getOpenFileName(
        this, u"导入问题"_s, QString(), u"问题 (*.txt *.md *.jsonl);;所有文件 (*)"_s);
    if (!path.isEmpty())
        (void)importQuestions(path);
}

void CompareWindow::addServerWithDialog()
{
    // Tells a cancelled dialog from one confirmed with an empty box. Both end without a notice, as
    // does an address of white space alone.
    bool ok = false;
    const QString address = QInputDialog::getText(this, u"添加服务器"_s,
        u"服务器地址（如 gpu-box、192.168.1.20:11434）:"_s, QLineEdit::Normal, QString(), &ok);
    if (ok && !address.trimmed().isEmpty())
        (void)addServer(address);
}

// Unties the recorder from the experiment it was writing and has it follow the sweep again. Used
// for a new experiment and when the one shown has been deleted from the library.
void CompareWindow::recordNothing()
{
    m_recorder->forget();
    m_recorder->follow(*m_sweep); // for when the user saves
}

// Has to be run after each change of the sweep's runs or of the recorder's state, since the button
// learns of neither by itself.
void CompareWindow::updateSave()
{
    // Saved once: its later runs and votes follow by themselves. Saving again (after a write
    // failed) makes a new saved experiment.
    m_save->setEnabled(!m_sweep->runs().isEmpty() && !m_recorder->isRecording());
}

void CompareWindow::saveAs(const QString& name)
{
    // Tested again here because the name dialog, and callers other than the button, can arrive
    // after the state has changed.
    if (m_sweep->runs().isEmpty() || m_recorder->isRecording())
        return;
    const Experiment& experiment = m_sweep->experiment();
    // The outcome comes later through the recorder's saved or failed signal, which replaces the
    // notice set below. A blank name falls back to one made from the plan.
    m_recorder->save(experiment, m_rounds,
        name.trimmed().isEmpty() ? SavedExperiment::defaultName(experiment.plan) : name.trimmed());
    m_notice->setText(u"正在保存实验…"_s);
    updateSave();
}

void CompareWindow::saveWithDialog()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, u"保存实验"_s, u"实验名称:"_s,
        QLineEdit::Normal, SavedExperiment::defaultName(m_sweep->plan()), &ok);
    if (ok)
        saveAs(name);
}

void CompareWindow::openExperiments()
{
    if (m_sweep->isRunning())
        return;
    // The dialog is made once and kept, so its signals are connected a single time; refresh brings
    // its list up to date at each opening.
    if (!m_experiments) {
        m_experiments = new ExperimentsDialog(m_library, this);
        m_experiments->setWindowModality(Qt::WindowModal);
        connect(m_experiments, &ExperimentsDialog::openRequested, this, &CompareWindow::showSaved);
        connect(m_experiments, &ExperimentsDialog::rerunRequested, this, &CompareWindow::rerun);
        // The experiment shown, deleted, is no longer written to.
        connect(m_experiments, &ExperimentsDialog::removed, this, [this](qint64 id) {
            // Deleting any other experiment does not concern this window. For the one being shown
            // the save button comes back, as it is no longer recorded anywhere.
            if (m_recorder->id() == id) {
                recordNothing();
                updateSave();
                m_notice->setText(u"实验 #%1 已从实验库删除"_s.arg(id));
            }
        });
    }
    m_experiments->refresh();
    showCentred(*m_experiments);
}

void CompareWindow::showSaved(const SavedExperiment& saved)
{
    if (m_sweep->isRunning())
        return;
    // The sweep takes the saved experiment first, because the columns, the figures and the buttons
    // below all read from it. The rounds and the recorder follow, so that further votes continue
    // the saved numbering.
    m_sweep->restore(saved.experiment);
    m_rounds = saved.rounds;
    m_recorder->attach(saved.id);
    showTableSettings(saved.experiment.plan.settings);
    showExperiment();
    // setRunning is not called on this path, so the blind button has to be brought into line here.
    updateBlind();
    // Set after showExperiment so that it is the last word in the notice.
    m_notice->setText(u"已打开实验 #%1: "_s.arg(saved.id)
        + ServerText::line(saved.name, SavedExperiment::nameChars));
}

// Puts the saved plan into the inputs so that the user sees what is being run, then runs the plan
// itself. If the user declines the number of runs in begin, the inputs keep the plan's values.
void CompareWindow::rerun(const SavedExperiment& saved)
{
    if (m_sweep->isRunning())
        return;
    const SweepPlan& plan = saved.experiment.plan;
    m_questions->setQuestions(plan.questions);
    // The plan's choice holds, whatever the number of models checked.
    m_unloadChosen = true;
    // The unload choice has to be marked as made before this call: checking models reports new
    // counts, at once or when a server's list has been read later, and checkedCountChanged would
    // otherwise set the unload box by them.
    m_servers->checkOnly(plan.models);
    m_variants->setVariants(plan.variants);
    // Only fills the boxes. Through its handler the run count also decides whether the discard box
    // is enabled, while begin disables it for the sweep.
    m_runs->setValue(plan.runsPerCell);
    m_unloadFirst->setChecked(plan.unloadFirst);
    m_unload->setChecked(plan.unload);
    m_discardFirst->setChecked(plan.discardFirst);
    // The plan as it was, its settings and its servers' models too, whether or not the lists
    // hold them now.
    begin(plan);
}

void CompareWindow::copyTable()
{
    // Copies the rows in the order they are sorted on screen, and the summary rows if the table
    // shows the summary.
    m_copies->putText(QApplication::clipboard(), SweepTable::markdown(shownRows()));
    m_notice->setText(u"已复制表格"_s);
}

void CompareWindow::closeEvent(QCloseEvent* event)
{
    // No sweep is left running behind a closed window; when none is running this does nothing.
    stop();
    QWidget::closeEvent(event);
}
