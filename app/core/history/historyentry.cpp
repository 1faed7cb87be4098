/*
 * Builds a history entry from a run that has ended and words it for lists, the status bar and
 * exports. `of` copies the question and the outcome into the entry's fields once; the text methods
 * work from those fields alone and compose a new string on every call. They build on each other:
 * `timing` is the core of `outcome`, and `outcome` with the server's figures makes `figures`.
 * `ending` chooses the wording, so a failed entry gives its reason and no timing.
 */
#include "history/historyentry.h"

#include "text/terminaltext.h"

using namespace Qt::StringLiterals;

namespace {

QString perSecond(double rate) { return u"%1 token/s"_s.arg(rate, 0, 'f', 1); }

} // namespace

HistoryEntry HistoryEntry::of(const RunOutcome& outcome)
{
    const Question& asked = outcome.question;
    HistoryEntry entry;
    entry.question = questionOf(asked);
    entry.input = asked.shown;
    entry.prompt = asked.prompt;
    entry.images = asked.images;
    entry.setAnswer(outcome.answer);
    entry.model = asked.model;
    entry.server = asked.server;
    entry.settings = asked.settings;
    entry.greeting = asked.greeting;
    entry.askedAt = outcome.askedAt;
    entry.elapsed = outcome.elapsed;
    entry.rate = outcome.rate;
    entry.ending = outcome.end;
    if (outcome.failure)
        entry.failure = outcome.interrupted() ? u"回答中断: "_s + outcome.failure->message()
                                              : outcome.failure->message();
    entry.stats = outcome.stats.value_or(ServerStats());
    return entry;
}

QString HistoryEntry::questionOf(const Question& asked)
{
    if (asked.images.isEmpty())
        return asked.prompt;
    // The picture's label is the first line of how the question was shown; the prompt follows
    // it, on a line of its own unless it begins with one.
    const QString label = asked.shown.section(u'\n', 0, 0);
    // Label "[图片 2×3]" with prompt "Why?" gives two lines; "\nWhy?" brings its own line feed, so
    // no blank line appears between them, and an empty prompt leaves the label without a trailing
    // line feed.
    if (asked.prompt.isEmpty() || asked.prompt.startsWith(u'\n'))
        return label + asked.prompt;
    return label + u'\n' + asked.prompt;
}

QString HistoryEntry::timing() const
{
    return u"耗时：%1s (%2)"_s.arg(elapsed, 0, 'f', 2).arg(perSecond(rate));
}

QString HistoryEntry::outcome() const
{
    switch (ending) {
    case RunEnd::Stopped:
        return timing() + u" · 已停止"_s;
    case RunEnd::Failed:
        // The reason may carry the server's own text: one line, its controls escaped.
        return u"失败: "_s + QString::fromUtf8(TerminalText::escaped(failure.toUtf8()));
    case RunEnd::Completed:
        break;
    }
    return timing();
}

QString HistoryEntry::rateText() const
{
    switch (ending) {
    case RunEnd::Stopped:
        return u"已停止"_s;
    case RunEnd::Failed:
        return u"失败"_s;
    case RunEnd::Completed:
        break;
    }
    return perSecond(stats.evalRate().value_or(rate));
}

QString HistoryEntry::figures() const
{
    const QString server = serverFigures();
    return server.isEmpty() ? outcome() : outcome() + u" · "_s + server;
}

QString HistoryEntry::firstLine() const
{
    const QString trimmed = question.trimmed();
    // Trimmed first, so that blank lines before the text do not make the result empty. Without a
    // line feed `indexOf` gives -1, for which `left` returns the whole text.
    return trimmed.left(trimmed.indexOf(u'\n')).trimmed();
}

void HistoryEntry::setAnswer(QStringView text)
{
    answerUtf8 = text.toUtf8();
    answerUtf8.squeeze(); // the conversion reserves three bytes a character
}

qsizetype HistoryEntry::bytes() const
{
    // Counted in UTF-16 units and doubled at the end; the pictures and the answer are bytes
    // already and are added as they are.
    qsizetype characters = question.size() + input.size() + model.size() + server.size()
        + failure.size() + settings.system.size();
    qsizetype pictures = 0;
    // A text question's prompt is its question, the same text shared.
    if (!images.isEmpty())
        characters += prompt.size();
    for (const QByteArray& image : images)
        pictures += image.size();
    return qsizetype(sizeof(HistoryEntry)) + characters * qsizetype(sizeof(QChar)) + pictures
        + answerUtf8.size();
}

QList<HistoryEntry> followedTurns(const QList<HistoryEntry>& turns)
{
    QList<HistoryEntry> followed;
    for (const HistoryEntry& turn : turns) {
        if (!turn.replaced)
            followed.append(turn);
    }
    return followed;
}
