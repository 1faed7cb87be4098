#pragma once

#include "generation/conversation.h"
#include "history/historyentry.h"

#include <QList>
#include <QString>

struct Question;

// The conversation that the main window holds: its turns as they were asked and shown, oldest
// first, those replaced among them (asked again, edited, or failed and followed by the next),
// which the history keeps with the rest; the model is told of the others. A question asked on
// its own (发送, the quick actions, the greeting, …) starts a new one, its answer the first turn;
// a follow-up goes on from the turns it was asked after.
//
// The answer view shows the turns followed: each but the last as its question, a block quote
// headed "问：", and its answer, then a rule; the last one's answer (or the answer streaming) after
// them, as the view shows a single answer.
class ShownConversation {
public:
    ShownConversation() = default;
    explicit ShownConversation(QList<HistoryEntry> turns); // as the history kept them

    const QList<HistoryEntry>& turns() const { return m_turns; }
    // The newest turn (the last followed), or null while there is none.
    const HistoryEntry* last() const;
    qsizetype followedCount() const { return followed().size(); }
    bool holdsPictures() const; // a turn followed was asked with a picture

    // What the next turn goes on from: the turns followed, but a last one that failed, whose
    // answer is no model's.
    Conversation ongoing() const;
    // What the last turn was asked after, to ask it again.
    Conversation beforeLast() const;

    // The turn that `asked` asked: the first of a new conversation for a question on its own;
    // for a follow-up, the turn after those that it went on from, any turn followed after them
    // replaced.
    void take(const HistoryEntry& turn, const Question& asked);
    void clear();

    // The answer view's Markdown for the first `count` turns followed, each closed by its rule.
    QString earlierMarkdown(qsizetype count) const;
    // The answer view's Markdown for the last turn's answer (empty without one).
    QString lastAnswerMarkdown() const;
    // The first `count` turns followed, then the turn of `question` and `answer`, as Markdown,
    // the answers as the models wrote them.
    QString markdown(qsizetype count, const QString& question, const QString& answer) const;

    // The history's entry that holds this conversation (0: none yet, or one put back, whose
    // continuation is an entry of its own).
    quint64 historyEntry() const { return m_historyEntry; }
    void setHistoryEntry(quint64 id) { m_historyEntry = id; }

private:
    QList<HistoryEntry> followed() const { return followedTurns(m_turns); }
    QList<HistoryEntry> firstFollowed(qsizetype count) const;
    static Conversation of(const QList<HistoryEntry>& turns);
    static QString turnMarkdown(const QString& question, const QString& answer);

    QList<HistoryEntry> m_turns;
    quint64 m_historyEntry = 0;
};
