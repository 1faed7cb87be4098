/*
 * Keeps past answers, newest first, as a read-only table bounded by a number of entries and a
 * number of bytes. add() puts a conversation into row 0, in place of an earlier entry if asked,
 * then cuts the oldest rows off the end. m_bytes is the sum of the entries' stored sizes and has
 * to change with each insertion and removal, inside the begin and end calls that keep attached
 * views in step.
 */
#include "history/answerhistory.h"

#include "text/servertext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

AnswerHistory::AnswerHistory(QObject* parent)
    : AnswerHistory(defaultMaxEntries, defaultMaxBytes, parent)
{
}

AnswerHistory::AnswerHistory(qsizetype maxEntries, qsizetype maxBytes, QObject* parent)
    : QAbstractTableModel(parent)
    , m_maxEntries(qMax<qsizetype>(1, maxEntries))
    , m_maxBytes(maxBytes)
{
}

quint64 AnswerHistory::add(const QList<HistoryEntry>& turns, quint64 replacing)
{
    Q_ASSERT(!turns.isEmpty());
    if (replacing != 0) {
        const auto kept = std::find_if(m_entries.cbegin(), m_entries.cend(),
            [&](const Entry& entry) { return entry.id == replacing; });
        // The old entry goes first, so its bytes do not count towards the limit; one already cut
        // off is simply not found, and the turns go in as new.
        if (kept != m_entries.cend())
            remove(std::size_t(kept - m_entries.cbegin()));
    }
    qsizetype size = 0;
    for (const HistoryEntry& turn : turns)
        size += turn.bytes();
    const quint64 id = ++m_ids;
    beginInsertRows({}, 0, 0);
    m_entries.push_front(Entry { id, turns, size });
    m_bytes += size;
    endInsertRows();

    qsizetype keep = qsizetype(m_entries.size());
    qsizetype bytes = m_bytes;
    // Counts from the oldest without removing yet: sizes 60, 30, 40 under a limit of 100 drop the
    // 40 and keep two. The newest stays even when it alone exceeds the limit.
    while (keep > 1 && (keep > m_maxEntries || bytes > m_maxBytes))
        bytes -= m_entries[std::size_t(--keep)].bytes;
    if (keep < qsizetype(m_entries.size())) {
        beginRemoveRows({}, int(keep), int(m_entries.size()) - 1);
        m_entries.resize(std::size_t(keep));
        m_bytes = bytes;
        endRemoveRows();
    }
    return id;
}

void AnswerHistory::remove(std::size_t row)
{
    beginRemoveRows({}, int(row), int(row));
    // Subtracted before the erase, after which this row no longer names the same entry.
    m_bytes -= m_entries[row].bytes;
    m_entries.erase(m_entries.begin() + qsizetype(row));
    endRemoveRows();
}

int AnswerHistory::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int AnswerHistory::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AnswerHistory::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const HistoryEntry& e = entry(index.row());
    const QList<HistoryEntry>& turns = this->turns(index.row());
    switch (index.column()) {
    case Time:
        return e.askedAt.toString(u"HH:mm:ss"_s);
    case Model:
        return ServerText::line(e.model, modelLength);
    case Question: {
        if (turns.size() == 1)
            return e.greeting ? u"【问候】"_s + e.firstLine() : e.firstLine();
        // A conversation is named by its first question that somebody asked.
        const QList<HistoryEntry> followed = followedTurns(turns);
        const auto asked = std::find_if(followed.cbegin(), followed.cend(),
            [](const HistoryEntry& turn) { return !turn.greeting; });
        // When every turn is a greeting, the first one names the conversation. The number counts
        // the followed turns, not all that are stored.
        return QString(u"【对话 %1 轮】"_s.arg(followed.size())
            + (asked != followed.cend() ? *asked : followed.constFirst()).firstLine());
    }
    case Rate:
        return e.rateText();
    }
    return {};
}

QVariant AnswerHistory::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Time:
        return u"时间"_s;
    case Model:
        return u"模型"_s;
    case Question:
        return u"问题"_s;
    case Rate:
        return u"速度"_s;
    }
    return {};
}
