/*
 * Builds the Markdown text in memory and, as a separate call, saves a text to disk. Blank lines
 * are what separate the parts of an entry, so each part must end with its own line feeds. An empty
 * list gives the title alone.
 */
#include "history/historyexport.h"

#include "display/thinkingrewrite.h"
#include "history/markdownheadings.h"
#include "json/terminaltext.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// Server text in a heading or a line of its own: a line feed would end it.
QString oneLine(const QString& text)
{
    return QString::fromUtf8(TerminalText::escaped(text.toUtf8()));
}

} // namespace

namespace HistoryExport {

QString answerMarkdown(const QString& answer)
{
    return MarkdownHeadings::lowered(rewriteThinking(answer), answerLevels);
}

QString markdown(const QList<HistoryEntry>& entries)
{
    QString text = u"# Morvane 回答历史\n"_s;
    for (const HistoryEntry& entry : entries) {
        text += u"\n## "_s + oneLine(entry.model) + u" · "_s
            + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s + entry.figures()
            + u"\n\n"_s;
        if (const QString settings = entry.settingsLine(); !settings.isEmpty())
            text += oneLine(settings) + u"\n\n"_s;
        if (!entry.server.isEmpty())
            text += u"服务器: "_s + oneLine(entry.server) + u"\n\n"_s;
        // A quote line by line; an empty line stays inside the quote.
        for (const QString& line : entry.question.split(u'\n'))
            text += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
        const QString answer = answerMarkdown(entry.answer());
        // The blank line ends the quote; without it Markdown would read the answer's first
        // paragraph as a continuation of the question.
        text += u'\n' + answer;
        // The next entry starts with a single line feed, which makes a blank line only after a
        // finished line.
        if (!answer.endsWith(u'\n'))
            text += u'\n';
    }
    return text;
}

std::optional<QString> write(const QString& path, const QString& text)
{
    // Writes go to a temporary file that replaces `path` on commit(); a return before that leaves
    // an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace HistoryExport
