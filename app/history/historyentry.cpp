#include "history/historyentry.h"

using namespace Qt::StringLiterals;

QString HistoryEntry::timing() const
{
    return u"耗时：%1s (%2 token/s)"_s.arg(elapsed, 0, 'f', 2).arg(rate, 0, 'f', 1);
}

QString HistoryEntry::firstLine() const
{
    const QString trimmed = question.trimmed();
    return trimmed.left(trimmed.indexOf(u'\n')).trimmed();
}

qsizetype HistoryEntry::bytes() const
{
    const qsizetype characters = question.size() + input.size() + answer.size() + model.size()
        + server.size() + serverFigures.size();
    return qsizetype(sizeof(HistoryEntry)) + characters * qsizetype(sizeof(QChar));
}
