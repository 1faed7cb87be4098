#pragma once

#include "history/historyentry.h"

#include <QAbstractTableModel>
#include <QList>

#include <deque>

// The session's answers, newest first, as a table for a view: time, model (a long name cut to
// `modelLength` characters), the question's first line (a greeting's tagged "【问候】", a
// conversation's "【对话 N 轮】" and its first question), the rate or how the answer failed. An
// entry is one question asked on its own, or a conversation: its turns, oldest first, those
// replaced among them; its columns are those of its last turn. Held in memory only, and bounded:
// the newest `maxEntries` entries that together hold at most `maxBytes` of text (a conversation
// counts all its turns); the oldest go first. The newest entry is always kept, even one larger
// than the bound alone (an answer is capped well below it).
class AnswerHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr qsizetype defaultMaxEntries = 200;
    static constexpr qsizetype defaultMaxBytes = qsizetype(64) << 20;

    static constexpr qsizetype modelLength = 32;

    enum Column { Time, Model, Question, Rate, ColumnCount };

    explicit AnswerHistory(QObject* parent = nullptr);
    AnswerHistory(qsizetype maxEntries, qsizetype maxBytes, QObject* parent = nullptr);

    // Becomes row 0; returns the entry's id.
    quint64 add(const HistoryEntry& entry) { return add(QList { entry }); }
    // A conversation's `turns` (not empty), oldest first, become row 0, in place of the entry
    // that `replacing` names where it is still kept: a conversation that goes on moves to the top.
    quint64 add(const QList<HistoryEntry>& turns, quint64 replacing = 0);
    // The entry's last turn: the whole of a single question's entry.
    const HistoryEntry& entry(int row) const { return turns(row).constLast(); }
    const QList<HistoryEntry>& turns(int row) const { return m_entries.at(std::size_t(row)).turns; }
    qsizetype bytes() const { return m_bytes; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Entry {
        quint64 id = 0;
        QList<HistoryEntry> turns;
        qsizetype bytes = 0;
    };

    void remove(std::size_t row);

    const qsizetype m_maxEntries;
    const qsizetype m_maxBytes;
    std::deque<Entry> m_entries; // newest first
    qsizetype m_bytes = 0;
    quint64 m_ids = 0;
};
