#pragma once

#include "generation/sweeptable.h"

#include <QAbstractTableModel>

// The comparison's table for a view: one row per cell (or per model and variant) with the
// medians of its runs, each cell as the experiment's table writes it, the min–max of several runs
// as its tooltip, and what a sorting proxy orders it by.
class CompareTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A figure's median as a number (none where it is empty, which sorts after every figure),
    // the texts as shown, the question by its number.
    static constexpr int SortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const QList<SweepRow>& rows);
    const QList<SweepRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<SweepRow> m_rows;
};
