/*
 * Lists the library's saved experiments in a filterable table and opens, reruns or deletes the
 * selected one. The constructor asks for no list, so refresh() must be called before anything
 * appears. Each typed filter change goes through refresh() and list() to showListed(), which
 * replaces m_listed and the table rows together, because selected() uses a table row as an index
 * into m_listed. load() and remove() share m_asking, which admits one request at a time, and their
 * callbacks clear it. A load that succeeds closes the dialog and emits a signal, while a delete
 * emits its own and lists again.
 */
#include "compare/experimentsdialog.h"

#include "library/experimentlibrary.h"
#include "text/servertext.h"
#include "window/modelbox.h"
#include "window/rowtable.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order is shared by the header labels and by the texts array in showListed(); ColumnCount
// must stay last, as it sizes both the table and that array.
enum Column { Saved, Name, Questions, Models, Runs, Votes, ColumnCount };

// The models as one line: each name shortened as the model box shortens it, the line as a line.
QString modelsLine(const QStringList& models)
{
    QStringList names;
    // Each name is shortened before joining, so one very long name cannot push the others out of
    // the line.
    for (const QString& model : models)
        names.append(ServerText::line(model, ModelBox::nameChars));
    return ServerText::line(names.join(u", "_s));
}

} // namespace

ExperimentsDialog::ExperimentsDialog(ExperimentLibrary& library, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_filter(new QLineEdit(this))
    , m_table(new QTableWidget(0, ColumnCount, this))
    , m_notice(new QLabel(this))
    , m_open(new QPushButton(u"打开"_s, this))
    , m_rerun(new QPushButton(u"再次运行"_s, this))
    , m_remove(new QPushButton(u"删除"_s, this))
{
    setWindowTitle(u"打开实验"_s);
    setObjectName(u"ExperimentsDialog"_s);
    resize(860, 480);
    m_filter->setObjectName(u"edit_experiments_filter"_s);
    m_filter->setPlaceholderText(u"按名称或模型筛选"_s);
    m_filter->setClearButtonEnabled(true);
    m_table->setObjectName(u"table_experiments"_s);
    RowTable::setUp(*m_table, { u"日期"_s, u"名称"_s, u"问题"_s, u"模型"_s, u"运行"_s, u"评票"_s });
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise set this column back to
    // ResizeToContents.
    m_table->horizontalHeader()->setSectionResizeMode(Models, QHeaderView::Stretch);
    m_notice->setObjectName(u"label_experiments_notice"_s);
    m_notice->setTextFormat(Qt::PlainText);
    // An ignored width keeps a long message, such as one with a path, from widening the dialog; it
    // wraps instead.
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->setWordWrap(true);
    m_open->setObjectName(u"btn_experiments_open"_s);
    m_rerun->setObjectName(u"btn_experiments_rerun"_s);
    m_rerun->setToolTip(u"把它的问题、模型、参数组和运行次数放回设置，作为新实验运行"_s);
    m_remove->setObjectName(u"btn_experiments_remove"_s);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // ActionRole neither accepts nor rejects, so a click leaves the dialog open until load() calls
    // accept().
    buttons->addButton(m_open, QDialogButtonBox::ActionRole);
    buttons->addButton(m_rerun, QDialogButtonBox::ActionRole);
    buttons->addButton(m_remove, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setText(u"关闭"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_notice);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_filter, &QLineEdit::textChanged, this, &ExperimentsDialog::refresh);
    connect(m_open, &QPushButton::clicked, this, [this] { load(Then::Open); });
    connect(m_rerun, &QPushButton::clicked, this, [this] { load(Then::Rerun); });
    connect(m_remove, &QPushButton::clicked, this, &ExperimentsDialog::remove);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { load(Then::Open); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ExperimentsDialog::updateButtons);
    updateButtons();
}

void ExperimentsDialog::refresh() { list(QString()); }

void ExperimentsDialog::list(const QString& notice)
{
    // The lists come back in the order asked: the last one, of the filter as it stands, stays.
    m_library.list(m_filter->text().trimmed(), this,
        [this, notice](
            const Result<QList<ExperimentSummary>>& listed) { showListed(listed, notice); });
}

void ExperimentsDialog::showListed(
    const Result<QList<ExperimentSummary>>& listed, const QString& notice)
{
    // Read before m_listed changes, while row numbers still match the old list; the id then finds
    // the same experiment in the new one.
    const std::optional<ExperimentSummary> before = selected();
    // A failed list empties the table, and the error takes the place of the notice.
    m_listed = listed.value_or(QList<ExperimentSummary>());
    m_notice->setText(listed ? notice : listed.error().message());
    m_table->setRowCount(int(m_listed.size()));
    for (int row = 0; row < m_listed.size(); ++row) {
        const ExperimentSummary& summary = m_listed[row];
        // With 3 of 5 runs ended the cell reads "3/5"; with all 5 ended, just "5".
        const QString runs = summary.ended < summary.runs
            ? u"%1/%2"_s.arg(summary.ended).arg(summary.runs)
            : QString::number(summary.runs);
        const QString texts[ColumnCount] = {
            summary.saved.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s),
            ServerText::line(summary.name, SavedExperiment::nameChars),
            QString::number(summary.questions),
            modelsLine(summary.models),
            runs,
            QString::number(summary.votes),
        };
        for (int column = 0; column < ColumnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // These two cells may be shortened, so the tooltip carries the fuller text, with one
            // model per line.
            if (column == Name || column == Models)
                item->setToolTip(
                    ServerText::block(column == Name ? summary.name : summary.models.join(u'\n')));
            m_table->setItem(row, column, item);
        }
        if (before && before->id == summary.id)
            m_table->selectRow(row);
    }
    // Row 0 is only the fallback, so a selection the table still has is left alone.
    if (!m_table->selectionModel()->hasSelection() && !m_listed.isEmpty())
        m_table->selectRow(0);
    updateButtons();
}

std::optional<ExperimentSummary> ExperimentsDialog::selected() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // While showListed() shrinks the table, a selection signal can arrive with m_listed already
    // shorter: row 4 of a list now holding 2 gives nullopt.
    if (rows.isEmpty() || rows.first().row() >= m_listed.size())
        return std::nullopt;
    return m_listed[rows.first().row()];
}

void ExperimentsDialog::updateButtons()
{
    const bool one = selected().has_value() && !m_asking;
    for (QPushButton* button : { m_open, m_rerun, m_remove })
        button->setEnabled(one);
}

void ExperimentsDialog::load(Then then)
{
    // A double click gets here even with the buttons disabled, hence the check of m_asking.
    const std::optional<ExperimentSummary> chosen = selected();
    if (!chosen || m_asking)
        return;
    m_asking = true;
    updateButtons();
    m_library.load(chosen->id, this, [this, then](const Result<SavedExperiment>& saved) {
        m_asking = false;
        updateButtons();
        if (!saved) {
            m_notice->setText(saved.error().message());
            return;
        }
        // Closes before emitting, so receivers run with the dialog already hidden; on failure it
        // stays open with the message.
        accept();
        if (then == Then::Open)
            Q_EMIT openRequested(*saved);
        else
            Q_EMIT rerunRequested(*saved);
    });
}

void ExperimentsDialog::remove()
{
    const std::optional<ExperimentSummary> chosen = selected();
    if (!chosen || m_asking)
        return;
    // Both values go in through one arg() call, so a "%1" inside the name stays literal.
    const QString question = u"删除实验 #%1「%2」？它的运行和评票都会删除，无法恢复。"_s.arg(
        QString::number(chosen->id), ServerText::line(chosen->name, SavedExperiment::nameChars));
    if (QMessageBox::question(this, u"删除实验"_s, question) != QMessageBox::Yes)
        return;
    m_asking = true;
    updateButtons();
    // Taken from the copy made before the question, so the id deleted is the one the user
    // confirmed.
    const qint64 id = chosen->id;
    m_library.remove(id, this, [this, id](const Result<void>& removed) {
        m_asking = false;
        if (!removed) {
            updateButtons();
            m_notice->setText(removed.error().message());
            return;
        }
        // The lambda's parameter hides the signal of the same name, hence this->.
        Q_EMIT this->removed(id);
        // The notice travels with the list because showListed() overwrites the label; it also
        // updates the buttons.
        list(u"已删除实验 #%1"_s.arg(id));
    });
}
