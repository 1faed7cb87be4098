/*
 * Serves rows of sweep results to a Qt view as a flat, read-only table. setRows() replaces the
 * whole content; after that the view pulls cells through data() and titles through headerData().
 * Texts, tooltips and headers come from SweepTable, so this code decides only the sort keys, the
 * alignment and the tooltips of the two load columns. Column numbers are cast straight to
 * SweepTable::Column, so the enumerators must run from 0 to ColumnCount - 1.
 */
#include "window/comparetablemodel.h"

using namespace Qt::StringLiterals;

namespace {

// Numbers stay numeric here, since as text "10" would sort before "9".
QVariant sortValue(const SweepRow& row, SweepTable::Column column)
{
    switch (column) {
    case SweepTable::Question:
        return row.question;
    case SweepTable::Size:
        return row.size ? QVariant(double(*row.size)) : QVariant();
    case SweepTable::Completed:
        return row.completed;
    case SweepTable::Failed:
        return row.failed;
    default:
        break;
    }
    // A null figure means the column holds no figure, and its cell text becomes the key. A row
    // with no completed run gets an empty key even if a median is present.
    if (const SweepFigure* figure = SweepTable::figure(row, column))
        return figure->median && row.completed > 0 ? QVariant(*figure->median) : QVariant();
    return SweepTable::cell(row, column);
}

} // namespace

void CompareTableModel::setRows(const QList<SweepRow>& rows)
{
    // The reset makes views drop their indexes and selection, so m_rows must change only between
    // these two calls.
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
    case SortRole:
        return sortValue(row, column);
    case Qt::ToolTipRole: {
        const QString tip = SweepTable::toolTip(row, column);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole: {
        // Figures line up at their right, names and texts at their left.
        const bool text = column == SweepTable::Model || column == SweepTable::Server
            || column == SweepTable::Variant || column == SweepTable::Question
            || column == SweepTable::DoneReason;
        return text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                    : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    const auto column = SweepTable::Column(section);
    if (role == Qt::DisplayRole)
        return SweepTable::header(column);
    // The two loads differ in what they measure, which their headers alone do not say.
    if (role == Qt::ToolTipRole && column == SweepTable::ColdLoad)
        return u"模型未加载时那次运行的加载时间：此前未加载，或在首次运行前卸载；已加载的模型没有冷加载"_s;
    if (role == Qt::ToolTipRole && column == SweepTable::Load)
        return u"模型已加载时各次运行的加载时间的中位数，通常接近 0"_s;
    return {};
}
