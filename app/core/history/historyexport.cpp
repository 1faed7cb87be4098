#include "history/historyexport.h"

#include "base/atomicfile.h"
#include "history/exportedanswer.h"
#include "text/terminaltext.h"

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
    return ExportedAnswer::markdown(answer, answerLevels);
}

QString markdown(const QList<HistoryEntry>& entries, SettingsLine settingsLine)
{
    QString text = u"# Morvane 回答历史\n"_s;
    for (const HistoryEntry& entry : entries) {
        text += u"\n## "_s + oneLine(entry.model) + u" · "_s
            + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s + entry.figures()
            + u"\n\n"_s;
        if (const QString settings = settingsLine(entry.settings); !settings.isEmpty())
            text += oneLine(settings) + u"\n\n"_s;
        if (!entry.server.isEmpty())
            text += u"服务器: "_s + oneLine(entry.server) + u"\n\n"_s;
        // A quote line by line; an empty line stays inside the quote.
        for (const QString& line : entry.question.split(u'\n'))
            text += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
        text += u'\n' + answerMarkdown(entry.answer);
    }
    return text;
}

Result<void> write(const QString& path, const QString& text)
{
    return AtomicFile::write(path, text.toUtf8());
}

QString notExported(const QString& shown, const Failure& failure)
{
    if (failure.kind() == Failure::Kind::NotRegularFile)
        return shown + u": "_s + failure.message();
    return u"导出失败: "_s + shown + u": "_s + failure.message();
}

} // namespace HistoryExport
