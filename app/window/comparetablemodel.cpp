#include "window/comparetablemodel.h"

using namespace Qt::StringLiterals;

void CompareTableModel::setRows(const QList<SweepRow>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int CompareTableModel::rowCount(const QModelIndex& parent) const
{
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
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    const auto column = SweepTable::Column(section);
    if (role == Qt::DisplayRole)
        return SweepTable::header(column);
    // The two loads differ in what they measure, which their headers alone do not say.
    if (role == Qt::ToolTipRole && column == SweepTable::FirstLoad)
        return u"每个模型第一次运行的加载时间：模型此前未加载时为冷加载，已加载时接近 0"_s;
    if (role == Qt::ToolTipRole && column == SweepTable::Load)
        return u"第一次之后各次运行的加载时间的中位数：模型已经加载，通常接近 0"_s;
    return {};
}
