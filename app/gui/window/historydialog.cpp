#include "window/historydialog.h"

#include "base/atomicfile.h"
#include "display/answertophold.h"
#include "display/answerview.h"
#include "display/markdownupdater.h"
#include "history/answerhistory.h"
#include "history/historyexport.h"
#include "library/experimentlibrary.h"
#include "settings/generationsettingstext.h"
#include "sweep/historyexperiment.h"
#include "text/servertext.h"
#include "text/thinkingrewrite.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

HistoryDialog::HistoryDialog(AnswerHistory* history, ExperimentLibrary& library, QWidget* parent)
    : QDialog(parent)
    , m_history(history)
    , m_library(library)
    , m_list(new QTreeView(this))
    , m_question(new QPlainTextEdit(this))
    , m_answer(new AnswerView(this))
    , m_answerUpdater(new MarkdownUpdater(m_answer))
    , m_answerTop(new AnswerTopHold(m_answer, m_answerUpdater))
    , m_figures(new QLabel(this))
    , m_settings(new QLabel(this))
    , m_exported(new QLabel(this))
    , m_restore(new QPushButton(u"放回窗口"_s, this))
    , m_useSettings(new QPushButton(u"使用这些参数"_s, this))
{
    setWindowTitle(u"回答历史"_s);
    // Shrunk to the screen as the window first shows it (OllamaWindow::openHistory).
    resize(900, 640);

    m_list->setObjectName(u"view_history"_s);
    m_list->setModel(history);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Time, model and state as wide as they are; the question takes the rest.
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(AnswerHistory::Question, QHeaderView::Stretch);
    m_question->setObjectName(u"text_history_question"_s);
    m_question->setReadOnly(true);
    m_answer->setObjectName(u"text_history_answer"_s);
    m_answer->setReadOnly(true);
    m_figures->setObjectName(u"label_history_figures"_s);
    m_settings->setObjectName(u"label_history_settings"_s);
    m_exported->setObjectName(u"label_history_export"_s);
    // Their texts follow the entry and the path, and hold server text: cut at the dialog's edge
    // rather than widening it.
    for (QLabel* label : { m_figures, m_settings, m_exported }) {
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Hidden for an answer asked without settings, its line kept: the panes above do not move by
    // a line from one entry to the next.
    QSizePolicy settingsLine = m_settings->sizePolicy();
    settingsLine.setRetainSizeWhenHidden(true);
    m_settings->setSizePolicy(settingsLine);
    // An empty label is lower than one with a line of text: it keeps a line's height.
    m_settings->setText(u"参数"_s);
    m_settings->setMinimumHeight(m_settings->sizeHint().height());
    m_restore->setObjectName(u"btn_history_restore"_s);
    m_useSettings->setObjectName(u"btn_use_settings"_s);
    auto* exportButton = new QPushButton(u"导出…"_s, this);
    exportButton->setObjectName(u"btn_history_export"_s);
    auto* saveButton = new QPushButton(u"保存到实验库"_s, this);
    saveButton->setObjectName(u"btn_history_save"_s);
    saveButton->setToolTip(u"把选中的回答（未选中时为全部）作为一个实验保存到实验库，"
                           u"可在比较窗口中用“打开实验…”打开"_s);

    // The list across the whole width, for its columns; the entry below it, question beside
    // answer.
    auto* entry = new QSplitter(Qt::Horizontal, this);
    entry->addWidget(m_question);
    entry->addWidget(m_answer);
    entry->setSizes({ 300, 600 });
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_list);
    splitter->addWidget(entry);
    splitter->setSizes({ 250, 350 });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_restore, QDialogButtonBox::ActionRole);
    buttons->addButton(m_useSettings, QDialogButtonBox::ActionRole);
    buttons->addButton(exportButton, QDialogButtonBox::ActionRole);
    buttons->addButton(saveButton, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setText(u"关闭"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_figures);
    layout->addWidget(m_settings);
    layout->addWidget(m_exported);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (const int row = currentRow(); row >= 0)
            Q_EMIT restoreRequested(m_history->turns(row));
    });
    connect(m_useSettings, &QPushButton::clicked, this, [this] {
        if (const int row = currentRow(); row >= 0)
            Q_EMIT useSettingsRequested(m_history->entry(row).settings);
    });
    connect(exportButton, &QPushButton::clicked, this, &HistoryDialog::exportEntries);
    connect(saveButton, &QPushButton::clicked, this, &HistoryDialog::saveToLibrary);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &HistoryDialog::showCurrent);
    // What the last export did belongs to the entries it wrote.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, m_exported,
        &QLabel::clear);
    // Rows come and go while the dialog is open (a new answer, the oldest dropped).
    connect(history, &QAbstractItemModel::rowsRemoved, this, &HistoryDialog::showCurrent);
    showCurrent();
}

int HistoryDialog::currentRow() const
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void HistoryDialog::showCurrent()
{
    const int row = currentRow();
    m_restore->setEnabled(row >= 0);
    m_useSettings->setEnabled(row >= 0);
    if (row < 0) {
        m_question->clear();
        m_answerUpdater->show(QString());
        m_figures->clear();
        m_settings->clear();
        m_settings->hide();
        return;
    }
    const HistoryEntry& entry = m_history->entry(row);
    const QList<HistoryEntry>& turns = m_history->turns(row);
    m_question->setPlainText(entry.question);
    m_answerUpdater->show(turns.size() == 1
            ? rewriteThinking(entry.answer())
            : HistoryExport::turnsMarkdown(turns, GenerationSettingsText::line));
    m_answerTop->hold();
    const QString figures = ServerText::line(entry.model) + u" · "_s
        + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s + entry.figures() + u" · "_s
        + ServerText::line(entry.server);
    m_figures->setText(figures);
    m_figures->setToolTip(figures);
    // Without settings, the model's own: nothing to say.
    m_settings->setText(GenerationSettingsText::line(entry.settings));
    m_settings->setToolTip(GenerationSettingsText::details(entry.settings));
    m_settings->setVisible(!entry.settings.isDefault());
}

// The answer is read from its start. The view, made for a streaming answer, follows its end, also
// while an answer shown as plain text goes in over several turns of the event loop: until it is
// all in, it is taken back to the top after each.
QList<QList<HistoryEntry>> HistoryDialog::entriesToExport() const
{
    QList<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    // All of them are the answers to what was asked: the greetings only where chosen.
    if (rows.isEmpty()) {
        for (int row = 0; row < m_history->rowCount(); ++row) {
            if (!m_history->entry(row).greeting)
                rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end());
    QList<QList<HistoryEntry>> entries;
    for (int row : rows)
        entries.append(m_history->turns(row));
    return entries;
}

void HistoryDialog::exportEntries()
{
    const QList<QList<HistoryEntry>> entries = entriesToExport();
    if (entries.isEmpty()) {
        m_exported->setText(u"还没有回答可以导出"_s);
        return;
    }
    const QString suggested = QDir::home().filePath(
        u"morvane-%1.md"_s.arg(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s)));
    const QString path = QFileDialog::getSaveFileName(
        this, u"导出回答历史"_s, suggested, u"Markdown (*.md);;所有文件 (*)"_s);
    if (!path.isEmpty())
        (void)exportTo(path);
}

Result<void> HistoryDialog::exportTo(const QString& path)
{
    const QList<QList<HistoryEntry>> entries = entriesToExport();
    const QString shown = QDir::toNativeSeparators(path);
    const Result<void> written = AtomicFile::write(
        path, HistoryExport::markdown(entries, GenerationSettingsText::line).toUtf8());
    if (!written)
        m_exported->setText(HistoryExport::notExported(shown, written.error()));
    else
        m_exported->setText(u"已导出 %1 条回答到 %2"_s.arg(entries.size()).arg(shown));
    return written;
}

void HistoryDialog::saveToLibrary()
{
    const QList<QList<HistoryEntry>> entries = entriesToExport(); // newest first
    QList<HistoryEntry> answers; // oldest first, as they were asked
    for (auto turns = entries.crbegin(); turns != entries.crend(); ++turns)
        answers.append(*turns);
    if (answers.isEmpty()) {
        m_exported->setText(u"还没有回答可以保存"_s);
        return;
    }
    const QString name
        = u"回答历史 "_s + QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_s);
    m_exported->setText(u"正在保存到实验库…"_s);
    const Experiment experiment = HistoryExperiment::of(answers);
    // Those that the experiment holds: a cell asked more often than an experiment runs one leaves
    // its latest out.
    const auto count = std::count_if(experiment.runs.cbegin(), experiment.runs.cend(),
        [](const SweepRun& run) { return run.state == SweepRun::State::Ended; });
    m_library.save(experiment, {}, name, this, [this, count](const Result<qint64>& id) {
        const QString path = QDir::toNativeSeparators(m_library.path());
        m_exported->setText(id
                ? u"已将 %1 条回答保存为实验 #%2，在实验库 %3"_s.arg(count).arg(*id).arg(path)
                : u"未能保存到实验库: "_s + id.error().message());
    });
}
