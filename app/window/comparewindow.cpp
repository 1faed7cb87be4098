/*
 * Asks one question of several models in turn through a ModelSweep and shows the answers and
 * figures as they come. start() turns the inputs into a SweepPlan; from then on the sweep's plan
 * and runs are what the columns, table, chart, export and history entries are made from. The
 * sweep's signals drive the display: a changed run updates its column, an ended one also the
 * figures and the history, and the end of the sweep unlocks the inputs. Runs are known by their
 * index in the sweep, and a run's `model` is the index of both its model in the plan and its
 * column.
 */
#include "window/comparewindow.h"

#include "generation/modelsweep.h"
#include "generation/sweeptable.h"
#include "generation/worker.h"
#include "history/historyexport.h"
#include "settings/settings.h"
#include "window/clipboardcopies.h"
#include "window/comparechart.h"
#include "window/comparecolumn.h"
#include "window/comparemodellist.h"
#include "window/comparetablemodel.h"
#include "window/framepacer.h"
#include "window/splittersizes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Also serves as a marker: the constructor clears the notice only while it equals this text, so
// setting and comparing must use the same string.
QString waitingForTurn() { return u"等待主窗口的回答结束…"_s; }

bool active(const SweepRun& run)
{
    return run.state == SweepRun::State::Loading || run.state == SweepRun::State::Generating;
}

// A model's state from its runs: the running one's; once all have ended, a stop or a failure
// among them before completion.
QString modelState(const QList<const SweepRun*>& runs)
{
    const SweepRun* last = nullptr; // the latest run that has begun or ended
    bool anyStopped = false, anyNotRun = false, anyRan = false;
    const SweepRun* failed = nullptr;
    for (const SweepRun* run : runs) {
        // Past this loop no run is loading or generating: each is waiting or over.
        if (active(*run))
            return run->stateText();
        // A run that was not run counts here too, so `last` stays null only while all runs wait.
        if (run->state != SweepRun::State::Waiting)
            last = run;
        anyStopped |= run->state == SweepRun::State::Stopped;
        anyNotRun |= run->state == SweepRun::State::NotRun;
        anyRan |= run->state == SweepRun::State::Completed || run->state == SweepRun::State::Failed
            || run->state == SweepRun::State::Stopped;
        // The first failure is kept, so later ones do not change the text shown.
        if (run->state == SweepRun::State::Failed && !failed)
            failed = run;
    }
    // An empty list leaves here as well; all_of below would call it ended.
    if (!last)
        return u"等待中"_s;
    const bool allEnded
        = std::all_of(runs.cbegin(), runs.cend(), [](const SweepRun* run) { return run->ended(); });
    // Between two runs: with the first completed and the second waiting, the column shows the
    // first one's state.
    if (!allEnded)
        return last->stateText();
    // A stop outranks a failure: failed and then not run gives 已停止, as does completed and then not
    // run. Not run throughout does not match and falls to the last line.
    if (anyStopped || (anyNotRun && anyRan))
        return u"已停止"_s;
    if (failed)
        return failed->stateText();
    // A run not run can only be found here if none ran at all, since the mixed case has returned
    // above.
    return anyNotRun ? u"未运行"_s : u"完成"_s;
}

} // namespace

// m_columnsLayout is built on m_columnsHolder, so the holder must stay declared before it. The
// holder has no parent until layOut() gives it to the scroll area.
CompareWindow::CompareWindow(ClipboardCopies* copies, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_copies(copies)
    , m_sweep(new ModelSweep(this))
    , m_prompt(new QPlainTextEdit(this))
    , m_models(new CompareModelList(this))
    , m_runs(new QSpinBox(this))
    , m_unload(new QCheckBox(u"运行后卸载"_s, this))
    , m_start(new QPushButton(u"开始"_s, this))
    , m_export(new QPushButton(u"导出…"_s, this))
    , m_copyTable(new QPushButton(u"复制表格"_s, this))
    , m_notice(new QLabel(this))
    , m_columnsHolder(new QWidget)
    , m_columnsLayout(new QHBoxLayout(m_columnsHolder))
    , m_table(new CompareTableModel(this))
    , m_tableView(new QTableView(this))
    , m_tableSettings(new QLabel(this))
    , m_chart(new CompareChart(this))
    , m_chartFigure(new QComboBox(this))
{
    setWindowTitle(u"比较模型"_s);
    setObjectName(u"CompareWindow"_s);
    // The main window alone decides when the program ends; this one closes with it.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Comes before the connections: the first entry added to the chart's combo box moves its index
    // from -1 to 0, and the handler below is not called for that.
    layOut();

    // The answers are taken once a display frame at most, as in the main window; the final one
    // at once.
    Worker* worker = m_sweep->worker();
    worker->setPaced(true);
    auto* pacer = new FramePacer(this);
    connect(worker, &Worker::answerWaiting, pacer, &FramePacer::request);
    connect(pacer, &FramePacer::due, worker, &Worker::deliver);

    // A run waits while the main window's answer runs: one answer at a time against the server.
    connect(
        worker, &Worker::waitingForTurn, m_notice, [this] { m_notice->setText(waitingForTurn()); });
    // Clears only the waiting text, so that another message, such as where an export went, is not
    // lost.
    const auto waited = [this] {
        if (m_notice->text() == waitingForTurn())
            m_notice->clear();
    };
    connect(worker, &Worker::textBegan, m_notice, waited);
    // Needed beside textBegan: a sweep that ends before any text arrives would otherwise leave the
    // waiting text standing.
    connect(m_sweep, &ModelSweep::finished, m_notice, waited);
    connect(m_sweep, &ModelSweep::runChanged, this, &CompareWindow::runChanged);
    // The signal gives a run's index, not a column's; the runs of one model share a column.
    connect(m_sweep, &ModelSweep::answerShown, this, [this](int run, const QString& answer) {
        const int model = m_sweep->runs().at(run).model;
        // start() rebuilds the columns only after the sweep has started, so a signal sent in
        // between could name a model that has no column yet.
        if (model < m_columns.size())
            m_columns[model]->showAnswer(answer);
    });
    connect(m_sweep, &ModelSweep::runEnded, this, &CompareWindow::runEnded);
    connect(m_sweep, &ModelSweep::finished, this, &CompareWindow::finished);

    connect(m_start, &QPushButton::clicked, this, &CompareWindow::startOrStop);
    connect(m_export, &QPushButton::clicked, this, &CompareWindow::exportWithDialog);
    connect(m_copyTable, &QPushButton::clicked, this, &CompareWindow::copyTable);
    connect(m_models, &CompareModelList::checkedCountChanged, this,
        &CompareWindow::checkedCountChanged);
    // Set by the user (a click), it stays as they set it.
    connect(m_unload, &QCheckBox::clicked, this, [this] { m_unloadChosen = true; });
    // Index 0 is the eval rate because layOut() adds that entry first; the two places must change
    // together.
    connect(m_chartFigure, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_chart->setFigure(
            index == 0 ? CompareChart::Figure::EvalRate : CompareChart::Figure::FirstChunk);
    });
    // As in the main window: Ctrl+Return in the question starts, Escape stops.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) })
        new QShortcut(keys, m_prompt, this, &CompareWindow::start, Qt::WidgetShortcut);
    // Works wherever the focus is in the window; stop() does nothing when no sweep runs.
    new QShortcut(
        QKeySequence(Qt::Key_Escape), this, this, &CompareWindow::stop, Qt::WindowShortcut);
    // Brings the start button in line with the list: disabled until a model is checked.
    setRunning(false);
    resize(1180, 800);
}

CompareWindow::~CompareWindow() = default; // the sweep, a child, stops its thread

// Stacks the question and the models above the row of controls, and below them a vertical
// splitter: the answer columns on top, the table and the chart side by side underneath.
void CompareWindow::layOut()
{
    m_prompt->setObjectName(u"edit_compare_prompt"_s);
    m_prompt->setPlaceholderText(u"问题"_s);
    m_models->setObjectName(u"list_compare_models"_s);
    auto* selectAll = new QPushButton(u"全选"_s, this);
    // setRunning() finds this button and the next by the prefix btn_compare_select; under another
    // name they would stay enabled during a sweep.
    selectAll->setObjectName(u"btn_compare_select_all"_s);
    auto* selectNone = new QPushButton(u"全不选"_s, this);
    selectNone->setObjectName(u"btn_compare_select_none"_s);
    connect(selectAll, &QPushButton::clicked, this, [this] { m_models->setAllChecked(true); });
    connect(selectNone, &QPushButton::clicked, this, [this] { m_models->setAllChecked(false); });
    m_runs->setObjectName(u"spin_compare_runs"_s);
    m_runs->setRange(1, SweepPlan::maxRuns);
    m_runs->setValue(1);
    m_unload->setObjectName(u"check_compare_unload"_s);
    m_unload->setToolTip(u"每个模型最后一次运行后将其卸载（keep_alive 0），下一个模型的加载时间"
                         u"便是它自己的"_s);
    m_start->setObjectName(u"btn_compare_start"_s);
    m_export->setObjectName(u"btn_compare_export"_s);
    m_copyTable->setObjectName(u"btn_compare_copy_table"_s);
    m_notice->setObjectName(u"label_compare_notice"_s);
    m_tableView->setObjectName(u"table_compare"_s);
    m_tableView->setModel(m_table);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tableView->verticalHeader()->hide();
    m_tableSettings->setObjectName(u"label_compare_settings"_s);
    // Left to itself a QLabel guesses the format, and settings that look like HTML would be
    // rendered as markup.
    m_tableSettings->setTextFormat(Qt::PlainText);
    // An ignored width keeps a long line of settings from widening the window; the tooltip set in
    // start() has the details.
    m_tableSettings->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tableSettings->hide();
    m_chart->setObjectName(u"chart_compare"_s);
    m_chartFigure->setObjectName(u"combo_compare_chart"_s);
    m_chartFigure->addItems(
        { SweepTable::header(SweepTable::EvalRate), SweepTable::header(SweepTable::FirstChunk) });

    auto* modelButtons = new QHBoxLayout;
    modelButtons->addWidget(selectAll);
    modelButtons->addWidget(selectNone);
    modelButtons->addStretch();
    auto* modelsBox = new QVBoxLayout;
    modelsBox->addWidget(new QLabel(u"模型"_s, this));
    modelsBox->addWidget(m_models, 1);
    modelsBox->addLayout(modelButtons);
    auto* promptBox = new QVBoxLayout;
    promptBox->addWidget(new QLabel(u"问题"_s, this));
    promptBox->addWidget(m_prompt, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(promptBox, 3);
    top->addLayout(modelsBox, 2);

    auto* controls = new QHBoxLayout;
    auto* runsLabel = new QLabel(u"每个模型运行次数"_s, this);
    runsLabel->setBuddy(m_runs);
    controls->addWidget(runsLabel);
    controls->addWidget(m_runs);
    controls->addWidget(m_unload);
    controls->addWidget(m_start);
    controls->addWidget(m_notice, 1);
    controls->addWidget(m_export);
    controls->addWidget(m_copyTable);

    m_columnsLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"scroll_compare_columns"_s);
    // The holder follows the size of the area and becomes wider than it only when the columns need
    // more room, which then scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the holder, and with it of the columns inside.
    scroll->setWidget(m_columnsHolder);

    auto* chartBox = new QWidget(this);
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(m_chartFigure);
    chartLayout->addWidget(m_chart, 1);
    auto* tableBox = new QWidget(this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_tableSettings);
    tableLayout->addWidget(m_tableView, 1);
    auto* figures = new QSplitter(Qt::Horizontal, this);
    figures->addWidget(tableBox);
    figures->addWidget(chartBox);
    new SplitterSizes(figures, { 740, 380 });
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(u"splitter_compare"_s);
    split->addWidget(scroll);
    split->addWidget(figures);
    // The answers take most of the height; the table and the chart need a few rows.
    new SplitterSizes(split, { 480, 260 });
    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addLayout(top);
    upperLayout->addLayout(controls);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(upper);
    // Spare height goes to the splitter; the question and the list are capped at 100 pixels just
    // below.
    layout->addWidget(split, 1);
    m_prompt->setMaximumHeight(100);
    m_models->setMaximumHeight(100);
    // Tab leaves the question, as in a form: prompt, models, their buttons, the settings, 开始.
    m_prompt->setTabChangesFocus(true);
    QWidget* order[] = { m_prompt, m_models, selectAll, selectNone, m_runs, m_unload, m_start,
        m_export, m_copyTable };
    // setTabOrder() links one pair at a time, so the pairs must be chained in sequence: first to
    // second, then second to third.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void CompareWindow::prepare(
    const QString& prompt, const QList<Tags::Model>& models, const QString& current)
{
    if (m_sweep->isRunning())
        return;
    m_prompt->setPlainText(prompt);
    // The last argument is what differs from setModels(): true starts afresh with `current`
    // checked, false keeps the checks already made.
    m_models->setModels(models, current, true);
    m_prompt->setFocus();
}

void CompareWindow::setModels(const QList<Tags::Model>& models, const QString& current)
{
    if (!m_sweep->isRunning())
        m_models->setModels(models, current, false);
}

void CompareWindow::checkedCountChanged(int count)
{
    // Until the user clicks the box it follows the count: off for one model, on from two.
    // setChecked() does not emit clicked, so this change is not taken for the user's own.
    if (!m_unloadChosen)
        m_unload->setChecked(count > 1);
    // During a sweep the same button stops it, so it must stay enabled whatever the count.
    m_start->setEnabled(m_sweep->isRunning() || count > 0);
}

void CompareWindow::startOrStop()
{
    if (m_sweep->isRunning())
        stop();
    else
        start();
}

void CompareWindow::start()
{
    // Ctrl+Return comes here directly, past the check in startOrStop().
    if (m_sweep->isRunning())
        return;
    // A snapshot of the inputs: settings that arrive during the sweep apply from the next start.
    SweepPlan plan;
    plan.prompt = m_prompt->toPlainText();
    plan.models = m_models->checkedModels();
    plan.runsPerModel = m_runs->value();
    plan.unload = m_unload->isChecked();
    plan.settings = m_settings;
    // The button is disabled without a checked model, but the shortcut is not.
    if (plan.models.isEmpty()) {
        m_notice->setText(u"请选择要比较的模型"_s);
        return;
    }
    m_notice->clear();
    // The table names how its models were asked, as its export does.
    m_tableSettings->setText(u"参数: "_s + plan.settings.summary());
    m_tableSettings->setToolTip(plan.settings.details());
    m_tableSettings->setVisible(!plan.settings.isDefault());
    // One null time for each run, so 3 models with 2 runs each give 6. It must be ready before the
    // sweep starts, as runChanged() fills it, and a time left from the last sweep would make
    // record() keep a run that never began.
    m_askedAt = QList<QDateTime>(plan.models.size() * plan.runsPerModel);
    m_sweep->start(plan);
    setRunning(true);
    // Reads the plan and the runs back from the sweep, as showFigures() does, so both must follow
    // its start.
    showColumns();
    showFigures();
}

// Only asks the sweep to end. The inputs stay locked until its finished signal reaches finished().
void CompareWindow::stop()
{
    if (m_sweep->isRunning())
        m_sweep->stop();
}

void CompareWindow::setRunning(bool running)
{
    m_start->setText(running ? u"停止"_s : u"开始"_s);
    m_start->setEnabled(running || m_models->checkedCount() > 0);
    // The list's type is spelled out because the four pointers differ in type and none could be
    // deduced. Export and copy are left out, so they stay usable during a sweep.
    for (QWidget* input : std::initializer_list<QWidget*> { m_prompt, m_models, m_runs, m_unload })
        input->setEnabled(!running);
    for (auto* button : findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(u"btn_compare_select"_s))
            button->setEnabled(!running);
    }
}

void CompareWindow::showColumns()
{
    // Deleting a column also takes it out of the layout; clearing the list then drops the dangling
    // pointers.
    qDeleteAll(m_columns);
    m_columns.clear();
    const SweepPlan& plan = m_sweep->plan();
    for (int i = 0; i < plan.models.size(); ++i) {
        auto* column = new CompareColumn(i, plan.models[i].name, m_columnsHolder);
        m_columnsLayout->insertWidget(i, column);
        // Must come before updateColumn(), which ignores a model that has no column in the list.
        m_columns.append(column);
        updateColumn(i);
    }
}

void CompareWindow::updateColumn(int model)
{
    if (model >= m_columns.size())
        return;
    // Pointers into the sweep's runs, good only while that list does not change; they are not kept
    // beyond this call.
    QList<const SweepRun*> runs;
    int latest = 0;
    for (const SweepRun& run : m_sweep->runs()) {
        if (run.model != model)
            continue;
        runs.append(&run);
        // With the states completed, generating, waiting, the second run's index is kept. Before
        // any run has begun it stays 0.
        if (run.state != SweepRun::State::Waiting && run.state != SweepRun::State::NotRun)
            latest = run.index;
    }
    m_columns[model]->setState(modelState(runs));
    m_columns[model]->setRun(latest, m_sweep->plan().runsPerModel);
}

void CompareWindow::runChanged(int run)
{
    const SweepRun& changed = m_sweep->runs().at(run);
    // Loading marks the moment a run is asked. The time noted is also how record() tells a run
    // that began from one that did not.
    if (changed.state == SweepRun::State::Loading && run < m_askedAt.size())
        m_askedAt[run] = QDateTime::currentDateTime();
    updateColumn(changed.model);
}

// A stopped run that had received some text still shows it; one that ended without text, other
// than by completing, leaves the column's answer as it was.
void CompareWindow::runEnded(int run)
{
    const SweepRun& ended = m_sweep->runs().at(run);
    updateColumn(ended.model);
    // A failed request shows no answer of its own; the column says why in its state line.
    if (ended.state == SweepRun::State::Completed || !ended.answer.isEmpty())
        m_columns.value(ended.model)->showAnswer(ended.answer);
    showFigures();
    record(run);
}

void CompareWindow::record(int run)
{
    const SweepRun& ended = m_sweep->runs().at(run);
    // A run that never began (not run, or failed with the server gone) has nothing to keep.
    if (run >= m_askedAt.size() || m_askedAt[run].isNull())
        return;
    HistoryEntry entry;
    // Question and input are the same here, since this window adds no instruction to what was
    // typed.
    entry.question = m_sweep->plan().prompt;
    entry.input = m_sweep->plan().prompt;
    entry.setAnswer(ended.answer);
    entry.model = m_sweep->plan().models.at(ended.model).name;
    entry.server = server.get();
    entry.settings = m_sweep->plan().settings;
    entry.askedAt = m_askedAt[run];
    entry.elapsed = ended.total.value_or(0);
    // The rate comes from the worker, which goes from run to run, so it is read as this run ends.
    entry.rate = m_sweep->worker()->token_in_sec.load();
    switch (ended.state) {
    case SweepRun::State::Completed:
        entry.ending = HistoryEntry::Ending::Finished;
        // Only a completed run carries the server's figures over; a stopped or failed entry keeps
        // its defaults.
        entry.stats = ended.stats.value_or(ServerStats());
        break;
    case SweepRun::State::Stopped:
        entry.ending = HistoryEntry::Ending::Stopped;
        break;
    default:
        entry.ending = HistoryEntry::Ending::Failed;
        entry.failure = ended.failure.message();
        break;
    }
    Q_EMIT runRecorded(entry);
}

void CompareWindow::finished()
{
    setRunning(false);
    // A model's state depends on all its runs taken together, so every column is worked out again
    // once the sweep is over.
    for (int i = 0; i < m_columns.size(); ++i)
        updateColumn(i);
    showFigures();
}

// Table and chart get the same rows, so they cannot disagree, and copyTable() takes them back from
// the table.
void CompareWindow::showFigures()
{
    const QList<SweepRow> rows = SweepTable::rows(m_sweep->plan(), m_sweep->runs());
    m_table->setRows(rows);
    m_chart->setRows(rows);
}

// Returns nothing on success, else the reason for the failure.
std::optional<QString> CompareWindow::exportTo(const QString& path) const
{
    // Only the last suffix counts, in either case: a.CSV is written as CSV, a.csv.txt as the
    // Markdown report.
    const bool csv = QFileInfo(path).suffix().compare(u"csv"_s, Qt::CaseInsensitive) == 0;
    const QString text = csv ? QString::fromUtf8(SweepTable::csv(m_sweep->plan(), m_sweep->runs()))
                             : SweepTable::report(m_sweep->plan(), m_sweep->runs());
    return HistoryExport::write(path, text);
}

void CompareWindow::exportWithDialog()
{
    const QString markdown = u"Markdown (*.md)"_s;
    const QString csv = u"CSV (*.csv)"_s;
    // Goes in as the filter first selected and comes back as the one the user chose.
    QString filter = markdown;
    QString path = QFileDialog::getSaveFileName(
        this, u"导出比较"_s, u"比较.md"_s, markdown + u";;"_s + csv, &filter);
    if (path.isEmpty())
        return;
    // A name typed without its type gets the one of the filter chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter == csv ? u".csv"_s : u".md"_s;
    // A value here means failure. The format follows the suffix, not the filter: 比较.txt saved
    // under the CSV filter still becomes Markdown.
    if (const std::optional<QString> failure = exportTo(path))
        m_notice->setText(u"导出失败: "_s + *failure);
    else
        m_notice->setText(u"已导出到 "_s + QFileInfo(path).fileName());
}

// Goes through m_copies so that the main window's clipboard watcher knows the text as the
// program's own and does not ask a model about it.
void CompareWindow::copyTable()
{
    m_copies->putText(QApplication::clipboard(), SweepTable::markdown(m_table->rows()));
    m_notice->setText(u"已复制表格"_s);
}

// The main window keeps this one and shows it again later, so finished() can still unlock the
// inputs after the close.
void CompareWindow::closeEvent(QCloseEvent* event)
{
    stop();
    QWidget::closeEvent(event);
}
