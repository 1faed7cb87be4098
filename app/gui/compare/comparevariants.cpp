/*
 * Keeps an editable list of named settings and shows it as a table, with row n of the table
 * standing for m_variants[n]. Changes go into m_variants first and showRow then writes the row's
 * cells from it, so the cells are a view and not the source. Names are typed into the table and
 * checked by renamed; settings come from one reused dialog, whose changes go to the row held in
 * m_editing. m_filling keeps the table's own change signals from being taken for typing.
 */
#include "compare/comparevariants.h"

#include "text/servertext.h"
#include "window/generationsettingsdialog.h"
#include "settings/generationsettingstext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// These are the table's column numbers, so their order must match the header labels and the two
// columns made in the constructor.
enum Column { Name, Settings };

} // namespace

CompareVariants::CompareVariants(OllamaApiManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_table(new QTableWidget(0, 2, this))
    , m_edit(new QPushButton(u"编辑…"_s, this))
    , m_remove(new QPushButton(u"删除"_s, this))
{
    m_table->setObjectName(u"table_compare_variants"_s);
    m_table->setHorizontalHeaderLabels({ u"名称"_s, u"参数"_s });
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, since editing and removing both act on the table's current row.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setToolTip(u"每个参数组在主窗口的生成参数之上，改动其中设置的项；双击名称可改名，"
                        u"双击参数可编辑"_s);
    auto* add = new QPushButton(u"添加…"_s, this);
    add->setObjectName(u"btn_compare_variant_add"_s);
    m_edit->setObjectName(u"btn_compare_variant_edit"_s);
    m_remove->setObjectName(u"btn_compare_variant_remove"_s);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : { add, m_edit, m_remove })
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The number is taken before the new variant is added: with two variants it is 3. If variants
    // 2 and 3 are left after a removal, 3 is proposed again and uniqueName turns it into "参数组 3
    // (2)".
    connect(add, &QPushButton::clicked, this,
        [this] { edit(this->add(u"参数组 %1"_s.arg(m_variants.size() + 1))); });
    connect(m_edit, &QPushButton::clicked, this, [this] { edit(m_table->currentRow()); });
    connect(m_remove, &QPushButton::clicked, this, &CompareVariants::remove);
    // The signal also fires when the code sets a cell. Without the m_filling test, renamed would
    // call showRow, whose setText would call renamed again.
    connect(m_table, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (!m_filling && column == Name)
            renamed(row);
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == Settings)
            edit(row);
    });
    connect(m_table, &QTableWidget::currentCellChanged, this, [this] { setEditable(isEnabled()); });
    setEditable(true);
}

CompareVariants::~CompareVariants() = default;

int CompareVariants::add(const QString& name, const GenerationSettings& settings)
{
    const int row = int(m_variants.size());
    // The variant is stored before its table row exists, so the new row has data behind it from
    // the start. No row is excepted from the name check, as the new one is not in the list yet.
    m_variants.append(SweepVariant { uniqueName(name, -1), settings });
    {
        m_filling = true;
        m_table->insertRow(row);
        auto* named = new QTableWidgetItem;
        auto* asked = new QTableWidgetItem;
        // The settings cell holds a summary made from the variant, so text typed there would have
        // nowhere to go; a double click on it opens the dialog instead.
        asked->setFlags(asked->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, Name, named);
        m_table->setItem(row, Settings, asked);
        m_filling = false;
    }
    // Called after m_filling has been cleared: showRow sets and clears the same plain flag, so the
    // two cannot be nested.
    showRow(row);
    m_table->setCurrentCell(row, Name);
    Q_EMIT changed();
    return row;
}

void CompareVariants::edit(int row)
{
    // With no current row the table gives -1, which ends here. The isEnabled test stops a new
    // variant or a double click from opening the dialog while the widget is disabled.
    if (row < 0 || row >= m_variants.size() || !isEnabled())
        return;
    if (!m_dialog) {
        m_dialog = new GenerationSettingsDialog(m_manager, this);
        m_dialog->setObjectName(u"GenerationSettingsDialog_variant"_s);
        connect(m_dialog, &GenerationSettingsDialog::settingsChanged, this,
            [this](const GenerationSettings& settings) {
                // A negative m_editing means that the dialog is being filled, so what it reports
                // then is dropped.
                if (m_editing < 0 || m_editing >= m_variants.size())
                    return;
                m_variants[m_editing].settings = settings;
                showRow(m_editing);
                Q_EMIT changed();
            });
    }
    m_editing = -1; // what the dialog shows now is not typed
    // Filled while m_editing is -1; otherwise a change reported during the filling would be
    // written into the variant edited before.
    m_dialog->setSettings(m_variants[row].settings);
    m_editing = row;
    m_dialog->setWindowTitle(u"参数组: "_s + m_variants[row].name);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

// Besides following the caller's wish, this is run with isEnabled() whenever the current cell
// changes, so the two buttons are live only while a row is selected.
void CompareVariants::setEditable(bool editable)
{
    m_table->setEditTriggers(editable
            ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
            : QAbstractItemView::NoEditTriggers);
    const bool selected = m_table->currentRow() >= 0;
    m_edit->setEnabled(editable && selected);
    m_remove->setEnabled(editable && selected);
    // An open dialog would go on changing its variant, so it is hidden along with the other ways
    // to edit.
    if (!editable && m_dialog)
        m_dialog->hide();
}

void CompareVariants::remove()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_variants.size())
        return;
    // Removing a row moves those after it up by one. With the dialog on row 2 and row 0 removed,
    // m_editing would point at the wrong variant, so the dialog closes. A dialog on an earlier row
    // keeps its number and stays open.
    if (m_dialog && m_editing >= row) {
        m_dialog->hide();
        m_editing = -1;
    }
    m_variants.removeAt(row);
    m_table->removeRow(row);
    setEditable(isEnabled());
    Q_EMIT changed();
}

void CompareVariants::renamed(int row)
{
    const QString typed = m_table->item(row, Name)->text().trimmed();
    // A name that is empty, or another variant's, is not taken: the variants stay apart in the
    // table and the exports.
    if (!typed.isEmpty() && uniqueName(typed, row) == typed)
        m_variants[row].name = typed;
    // Also puts the kept name back in the cell when the typed one was refused, and the trimmed one
    // when it was taken.
    showRow(row);
    if (m_dialog && m_editing == row)
        m_dialog->setWindowTitle(u"参数组: "_s + m_variants[row].name);
    Q_EMIT changed();
}

void CompareVariants::showRow(int row)
{
    m_filling = true;
    const SweepVariant& variant = m_variants[row];
    m_table->item(row, Name)->setText(variant.name);
    const QString summary = GenerationSettingsText::summary(variant.settings);
    m_table->item(row, Settings)->setText(summary.isEmpty() ? u"同主窗口"_s : summary);
    m_table->item(row, Settings)->setToolTip(GenerationSettingsText::details(variant.settings));
    m_filling = false;
}

// The numbers start at 2 and go up until a name is free: with "A" and "A (2)" present, "A" becomes
// "A (3)". The row in except is passed over, so a variant may keep its own name when it is
// renamed.
QString CompareVariants::uniqueName(const QString& name, int except) const
{
    const auto taken = [&](const QString& candidate) {
        for (int row = 0; row < m_variants.size(); ++row) {
            if (row != except && m_variants[row].name == candidate)
                return true;
        }
        return false;
    };
    QString unique = name;
    for (int number = 2; taken(unique); ++number)
        unique = name + u" (%1)"_s.arg(number);
    return unique;
}
