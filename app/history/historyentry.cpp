/*
 * Turns one recorded answer into the short texts that lists, the status line and the export show.
 * The longer texts build on the shorter ones: figures() extends outcome(), which extends timing(),
 * so a change of wording in one carries through.
 */
#include "history/historyentry.h"

#include "json/terminaltext.h"

using namespace Qt::StringLiterals;

namespace {

QString perSecond(double rate) { return u"%1 token/s"_s.arg(rate, 0, 'f', 1); }

} // namespace

QString HistoryEntry::timing() const
{
    return u"耗时：%1s (%2)"_s.arg(elapsed, 0, 'f', 2).arg(perSecond(rate));
}

QString HistoryEntry::outcome() const
{
    switch (ending) {
    case Ending::Stopped:
        return timing() + u" · 已停止"_s;
    case Ending::Failed:
        // The reason may carry the server's own text: one line, its controls escaped.
        return u"失败: "_s + QString::fromUtf8(TerminalText::escaped(failure.toUtf8()));
    case Ending::Finished:
        break;
    }
    return timing();
}

QString HistoryEntry::rateText() const
{
    // An answer that did not finish shows a word here, even though it has a rate of its own.
    switch (ending) {
    case Ending::Stopped:
        return u"已停止"_s;
    case Ending::Failed:
        return u"失败"_s;
    case Ending::Finished:
        break;
    }
    return perSecond(stats.evalRate().value_or(rate));
}

QString HistoryEntry::figures() const
{
    const QString server = serverFigures();
    return server.isEmpty() ? outcome() : outcome() + u" · "_s + server;
}

QString HistoryEntry::settingsLine() const
{
    return settings.isDefault() ? QString() : u"参数: "_s + settings.summary();
}

QString HistoryEntry::firstLine() const
{
    // Trimmed before the cut, so that leading blank lines do not give an empty result:
    // "\n\nWhy?\nMore" gives "Why?". Without a line feed indexOf gives -1, and left(-1) keeps the
    // whole text.
    const QString trimmed = question.trimmed();
    return trimmed.left(trimmed.indexOf(u'\n')).trimmed();
}

void HistoryEntry::setAnswer(QStringView text)
{
    answerUtf8 = text.toUtf8();
    answerUtf8.squeeze(); // the conversion reserves three bytes a character
}

qsizetype HistoryEntry::bytes() const
{
    // These are held in UTF-16 at two bytes a character, while the answer is counted in bytes
    // already: 10 characters and an answer of 30 bytes add 50.
    const qsizetype characters = question.size() + input.size() + model.size() + server.size()
        + failure.size() + settings.system.size();
    return qsizetype(sizeof(HistoryEntry)) + characters * qsizetype(sizeof(QChar))
        + answerUtf8.size();
}
