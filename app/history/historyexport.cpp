#include "history/historyexport.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace HistoryExport {

QString markdown(const QList<HistoryEntry>& entries)
{
    QString text = u"# Morvane 回答历史\n"_s;
    for (const HistoryEntry& entry : entries) {
        QString heading = entry.model + u" · "_s + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s)
            + u" · "_s + entry.timing();
        if (!entry.serverFigures.isEmpty())
            heading += u" · "_s + entry.serverFigures;
        text += u"\n## "_s + heading + u"\n\n"_s;
        if (!entry.server.isEmpty())
            text += u"服务器: "_s + entry.server + u"\n\n"_s;
        // A quote line by line; an empty line stays inside the quote.
        for (const QString& line : entry.question.split(u'\n'))
            text += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
        text += u'\n' + entry.answer;
        if (!entry.answer.endsWith(u'\n'))
            text += u'\n';
    }
    return text;
}

std::optional<QString> write(const QString& path, const QString& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace HistoryExport
