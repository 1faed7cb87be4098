#pragma once

#include <QString>
#include <QStringView>

// Splits a streamed answer into its thinking section and the answer proper, chunk by chunk. The
// thinking is what stands between a "<think>" at the answer's very first character and the first
// "</think>" after it, as the window reads a thinking section; it reaches the client so in either
// form a server sends it (inline in "response", or in "thinking", which ReplyLineReader turns into
// the same tags). Any other text is the answer, a "<think>" further on too.
//
// A tag may be split across chunks: the end of a chunk that may begin a tag is held back until
// the next chunk tells, so what is given out never holds a piece of a tag. The white space right
// after either tag is dropped, as Ollama's own reader of thinking tags drops it, so that the two
// forms read the same.
class ThinkingSplitter {
public:
    // What a chunk gave: the thinking comes before the answer within one chunk, since the
    // section only ever goes from thinking to answer.
    struct Parts {
        QString thinking;
        QString answer;
        bool thinkingBegan = false; // the chunk opened the thinking section
        bool thinkingEnded = false; // ... closed it
    };

    Parts feed(QStringView chunk);
    // What was held back, once the answer has ended.
    Parts finish();

private:
    enum class State {
        Start, // nothing told yet whether the answer begins with "<think>"
        Thinking,
        Answer,
    };
    State m_state = State::Start;
    QString m_held; // the end of what was fed that may begin a tag
    bool m_skipSpace = false; // right after a tag
};
