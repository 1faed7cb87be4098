#pragma once

#include "history/historyentry.h"

#include <QAbstractTableModel>

#include <deque>

// The session's answers, newest first, as a table for a view: time, model (a long name cut to
// `modelLength` characters), the question's first line (a greeting's tagged "【问候】"), the rate
// or how the answer failed. Held in
// memory only, and bounded: the newest `maxEntries` answers that together hold at most `maxBytes`
// of text; the oldest go first. The newest answer is always kept, even one larger than the bound
// alone (an answer is capped well below it).
class AnswerHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr qsizetype defaultMaxEntries = 200;
    static constexpr qsizetype defaultMaxBytes = qsizetype(64) << 20;

    static constexpr qsizetype modelLength = 32;

    enum Column { Time, Model, Question, Rate, ColumnCount };

    explicit AnswerHistory(QObject* parent = nullptr);
    AnswerHistory(qsizetype maxEntries, qsizetype maxBytes, QObject* parent = nullptr);

    void add(const HistoryEntry& entry); // becomes row 0
    const HistoryEntry& entry(int row) const { return m_entries.at(std::size_t(row)); }
    qsizetype bytes() const { return m_bytes; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const qsizetype m_maxEntries;
    const qsizetype m_maxBytes;
    std::deque<HistoryEntry> m_entries; // newest first
    qsizetype m_bytes = 0;
};
