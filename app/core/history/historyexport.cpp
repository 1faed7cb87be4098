#include "history/historyexport.h"

#include "history/exportedanswer.h"
#include "text/terminaltext.h"

using namespace Qt::StringLiterals;

namespace {

// Server text in a heading or a line of its own: a line feed would end it.
QString oneLine(const QString& text)
{
    return QString::fromUtf8(TerminalText::escaped(text.toUtf8()));
}

// The figures, settings, server, question and answer of one answer, after its heading's title.
QString entryMarkdown(const HistoryEntry& entry, SettingsLine settingsLine, int levels)
{
    QString text = u" · "_s + entry.askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" · "_s
        + entry.figures() + u"\n\n"_s;
    if (const QString settings = settingsLine(entry.settings); !settings.isEmpty())
        text += oneLine(settings) + u"\n\n"_s;
    if (!entry.server.isEmpty())
        text += u"服务器: "_s + oneLine(entry.server) + u"\n\n"_s;
    return text + HistoryExport::quoted(entry.question) + u'\n'
        + ExportedAnswer::markdown(entry.answer(), levels);
}

} // namespace

namespace HistoryExport {

QString quoted(const QString& text)
{
    QString quote;
    for (const QString& line : text.split(u'\n'))
        quote += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
    return quote;
}

QString turnsMarkdown(const QList<HistoryEntry>& turns, SettingsLine settingsLine)
{
    QString text;
    // A turn is numbered by its place in the conversation: one replaced and the one that took
    // its place have the same.
    int followed = 0;
    for (const HistoryEntry& turn : turns) {
        text += u"\n### 第 %1 轮 · "_s.arg(followed + 1) + oneLine(turn.model)
            + (turn.replaced ? u" · 已替换"_s : QString())
            + entryMarkdown(turn, settingsLine, answerLevels + 1);
        if (!turn.replaced)
            ++followed;
    }
    return text;
}

QString answerMarkdown(const QString& answer)
{
    return ExportedAnswer::markdown(answer, answerLevels);
}

QString markdown(const QList<QList<HistoryEntry>>& entries, SettingsLine settingsLine)
{
    QString text = u"# Morvane 回答历史\n"_s;
    for (const QList<HistoryEntry>& turns : entries) {
        if (turns.size() == 1) {
            const HistoryEntry& entry = turns.constFirst();
            text += u"\n## "_s + oneLine(entry.model)
                + entryMarkdown(entry, settingsLine, answerLevels);
            continue;
        }
        text += u"\n## 对话 · "_s + turns.constFirst().askedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s)
            + u" · %1 轮\n"_s.arg(followedTurns(turns).size()) + turnsMarkdown(turns, settingsLine);
    }
    return text;
}

QString notExported(const QString& shown, const Failure& failure)
{
    if (failure.kind() == Failure::Kind::NotRegularFile)
        return shown + u": "_s + failure.message();
    return u"导出失败: "_s + shown + u": "_s + failure.message();
}

} // namespace HistoryExport
