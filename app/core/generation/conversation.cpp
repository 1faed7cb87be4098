/*
 * Keeps the answered turns and turns a new question into a chat request that carries them. The
 * size bound is checked in followUp alone: append can take the list past it, after which
 * follow-ups fail until removeLast or clear makes room.
 */
#include "generation/conversation.h"

#include "base/utf8size.h"
#include "generation/runoutcome.h"
#include "generation/worker.h"

using namespace Qt::StringLiterals;

static_assert(Conversation::maxBytes == 4 * Worker::defaultMaxAnswerBytes);

Conversation::Conversation(QList<ChatTurn> turns)
    : m_turns(std::move(turns))
{
}

void Conversation::append(const ChatTurn& turn) { m_turns.append(turn); }

void Conversation::append(const RunOutcome& outcome)
{
    append(ChatTurn { outcome.question.prompt, outcome.question.images, outcome.answer });
}

void Conversation::removeLast()
{
    if (!m_turns.isEmpty())
        m_turns.removeLast();
}

void Conversation::clear() { m_turns.clear(); }

Result<Question> Conversation::followUp(Question question) const
{
    qsizetype bytes = utf8Size(question.settings.system) + utf8Size(question.prompt);
    // Counts sentAnswer, not the answer as shown, so long thinking does not use up the bound.
    for (const ChatTurn& turn : m_turns)
        bytes += utf8Size(turn.prompt) + utf8Size(turn.sentAnswer());
    if (bytes > maxBytes) {
        // Shifting 16 << 20 bytes back by 20 gives the 16 that both wordings show.
        const qsizetype mebibytes = maxBytes >> 20;
        return std::unexpected(Failure::inWords(Failure::Kind::TooLarge,
            u"对话已超过 %1 MiB，无法继续追问，请用“新对话”重新开始。"_s.arg(mebibytes),
            u"the conversation is longer than %1 MiB: /clear starts a new one"_s.arg(mebibytes)));
    }
    question.endpoint = Endpoint::Chat;
    question.history = m_turns;
    return question;
}
