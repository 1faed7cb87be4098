/*
 * Keeps a conversation's turns and derives from them what the model is told and what is shown as
 * Markdown. Replaced turns stay in the list, marked, and nearly everything here works on
 * followed(), which leaves them out. Positions and counts therefore refer to the turns followed,
 * not to indices in m_turns.
 */
#include "window/shownconversation.h"

#include "generation/question.h"
#include "history/historyexport.h"
#include "history/markdownfences.h"
#include "window/answerpreparation.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Between two turns: a rule after a blank line, which ends whatever block the answer ended in.
const QString rule = u"\n\n---\n\n"_s;

// A turn's answer as the view shows it.
QString preparedAnswer(const HistoryEntry& turn)
{
    return prepareAnswer(turn.answer(), !turn.settings.format.is_null());
}

} // namespace

ShownConversation::ShownConversation(QList<HistoryEntry> turns)
    : m_turns(std::move(turns))
{
}

const HistoryEntry* ShownConversation::last() const
{
    return m_turns.isEmpty() ? nullptr : &m_turns.constLast();
}

bool ShownConversation::holdsPictures() const
{
    const QList<HistoryEntry> turns = followed();
    return std::any_of(turns.cbegin(), turns.cend(),
        [](const HistoryEntry& turn) { return !turn.images.isEmpty(); });
}

Conversation ShownConversation::of(const QList<HistoryEntry>& turns)
{
    // The model gets each turn's `prompt`, whereas the Markdown below quotes its `question`.
    QList<ChatTurn> chat;
    chat.reserve(turns.size());
    for (const HistoryEntry& turn : turns)
        chat.append(ChatTurn { turn.prompt, turn.images, turn.answer() });
    return Conversation(std::move(chat));
}

Conversation ShownConversation::ongoing() const
{
    QList<HistoryEntry> turns = followed();
    // Dropped from the copy alone; the failed turn stays in m_turns until take marks it replaced.
    if (!turns.isEmpty() && turns.constLast().ending == RunEnd::Failed)
        turns.removeLast();
    return of(turns);
}

Conversation ShownConversation::beforeLast() const
{
    QList<HistoryEntry> turns = followed();
    if (!turns.isEmpty())
        turns.removeLast();
    return of(turns);
}

void ShownConversation::take(const HistoryEntry& turn, const Question& asked)
{
    // A question outside the chat endpoint carries no earlier turns, so it starts over, with no
    // history entry yet.
    if (asked.endpoint != Endpoint::Chat) {
        m_turns = { turn };
        m_historyEntry = 0;
        return;
    }
    // The turns followed after those the follow-up was asked after are replaced by it.
    qsizetype before = asked.history.size();
    // Skips the first `before` turns not yet replaced and marks the rest. With A, B and C followed
    // and a history of 2, A and B are kept and C is replaced; a history of 0 replaces all three.
    for (HistoryEntry& kept : m_turns) {
        if (kept.replaced)
            continue;
        if (before > 0)
            --before;
        else
            kept.replaced = true;
    }
    m_turns.append(turn);
}

void ShownConversation::clear()
{
    m_turns.clear();
    m_historyEntry = 0;
}

QList<HistoryEntry> ShownConversation::firstFollowed(qsizetype count) const
{
    const QList<HistoryEntry> turns = followed();
    // Clamped, since first() requires a count within the list: 5 of 3 turns gives 3, a negative
    // count none.
    return turns.first(qBound<qsizetype>(0, count, turns.size()));
}

// Closed where it was cut off in a code block, so that the rule after it is one.
QString ShownConversation::turnMarkdown(const QString& question, const QString& answer)
{
    return u"> 问：\n>\n"_s + HistoryExport::quoted(question) + u'\n'
        + MarkdownFences::closed(answer);
}

QString ShownConversation::earlierMarkdown(qsizetype count) const
{
    QString text;
    // Uses the prepared answers, as the view does; markdown() below takes them unprepared.
    for (const HistoryEntry& turn : firstFollowed(count))
        text += turnMarkdown(turn.question, preparedAnswer(turn)) + rule;
    return text;
}

QString ShownConversation::lastAnswerMarkdown() const
{
    // The newest turn is never a replaced one, as take marks the older turns before appending it.
    return m_turns.isEmpty() ? QString() : preparedAnswer(m_turns.constLast());
}

QString ShownConversation::markdown(
    qsizetype count, const QString& question, const QString& answer) const
{
    QString text;
    for (const HistoryEntry& turn : firstFollowed(count))
        text += turnMarkdown(turn.question, turn.answer()) + rule;
    // The closing turn comes from the arguments, not from m_turns, and has no rule after it.
    return text + turnMarkdown(question, answer);
}
