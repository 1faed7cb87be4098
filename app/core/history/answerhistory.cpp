#include "history/answerhistory.h"

#include "text/servertext.h"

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

void AnswerHistory::add(const HistoryEntry& entry)
{
    beginInsertRows({}, 0, 0);
    m_entries.push_front(entry);
    m_bytes += entry.bytes();
    endInsertRows();

    qsizetype keep = qsizetype(m_entries.size());
    qsizetype bytes = m_bytes;
    while (keep > 1 && (keep > m_maxEntries || bytes > m_maxBytes))
        bytes -= m_entries[std::size_t(--keep)].bytes();
    if (keep == qsizetype(m_entries.size()))
        return;
    beginRemoveRows({}, int(keep), int(m_entries.size()) - 1);
    m_entries.resize(std::size_t(keep));
    m_bytes = bytes;
    endRemoveRows();
}

int AnswerHistory::rowCount(const QModelIndex& parent) const
{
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
    switch (index.column()) {
    case Time:
        return e.askedAt.toString(u"HH:mm:ss"_s);
    case Model:
        return ServerText::line(e.model, modelLength);
    case Question:
        return e.greeting ? u"【问候】"_s + e.firstLine() : e.firstLine();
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
