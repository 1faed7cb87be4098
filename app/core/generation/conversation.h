#pragma once

#include "base/failure.h"
#include "generation/chatturn.h"
#include "generation/question.h"

#include <QList>

struct RunOutcome;

// A conversation with a model: its answered turns, oldest first, which every follow-up sends
// again, since the chat endpoint keeps nothing between requests. The window and the command line
// hold one each; what a turn was asked of and how it was shown stays with them.
class Conversation {
public:
    // The most that the texts of a conversation may hold, in bytes of UTF-8: the system prompt,
    // each turn's prompt and answer as sent, and the new prompt. Four answers at the answer cap
    // (Worker::defaultMaxAnswerBytes), four times what the largest context (1,048,576 tokens)
    // holds: a conversation past it no longer fits any model, and each follow-up would send it
    // whole. Pictures count against their own bounds.
    static constexpr qsizetype maxBytes = qsizetype(16) << 20;

    Conversation() = default;
    explicit Conversation(QList<ChatTurn> turns);

    const QList<ChatTurn>& turns() const { return m_turns; }
    bool isEmpty() const { return m_turns.isEmpty(); }

    void append(const ChatTurn& turn);
    // The turn that `outcome` asked, with the answer it showed.
    void append(const RunOutcome& outcome);
    // Drops the last turn, to ask it again or in other words.
    void removeLast();
    void clear();

    // `question` as the next turn: asked of the chat endpoint, with every turn so far. Refused
    // (Kind::TooLarge, in the window's and the command line's words) when its texts and the
    // conversation's would be longer than maxBytes.
    Result<Question> followUp(Question question) const;

private:
    QList<ChatTurn> m_turns;
};
