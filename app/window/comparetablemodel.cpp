/*
 * Serves the sweep's rows to a view: it keeps a copy of the rows, leaves cell texts, tooltips and
 * headings to SweepTable, and adds only the alignment.
 */
#include "window/comparetablemodel.h"

void CompareTableModel::setRows(const QList<SweepRow>& rows)
{
    // The reset makes views drop their old indexes, as the number of rows may change.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int CompareTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : SweepTable::ColumnCount;
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SweepRow& row = m_rows[index.row()];
    const auto column = SweepTable::Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return SweepTable::cell(row, column);
    case Qt::ToolTipRole: {
        const QString tip = SweepTable::toolTip(row, column);
        // An invalid value, not an empty string, tells the view that there is no tooltip.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole:
        // Figures line up at their right, names and texts at their left.
        return column == SweepTable::Model || column == SweepTable::DoneReason
            ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1 for the reader.
    if (orientation == Qt::Vertical)
        return section + 1;
    return SweepTable::header(SweepTable::Column(section));
}
