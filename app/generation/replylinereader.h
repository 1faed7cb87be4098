#pragma once

#include "generation/replyfault.h"
#include "generation/serverstats.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Turns one line of a streamed generate reply into what it means for the answer: the next chunk,
// the end of the reply, or a failure. Pure apart from the thinking state of the current reply,
// so one instance serves one reply and every line of it, in order.
//
// A line is read as Ollama's stream defines it: its bytes are decoded as UTF-8 with every invalid
// sequence dropped, parsed as one JSON object, its "response" taken before its "done" is looked
// at, and a "done" that is set ends the reply without its "response" being delivered.
//
// Thinking models on newer servers send their reasoning in "thinking" instead of inside
// "response". Such text becomes the line's chunk, the first one preceded by "<think>", and the
// first answer text after it is preceded by "</think>": the answer then reads the same as from a
// server that puts the tags inline.
class ReplyLineReader {
public:
    struct Result {
        enum class Kind { Chunk, Done, Failure };
        Kind kind = Kind::Done;
        std::optional<QString> chunk; // Kind::Chunk: nullopt when "response" holds no text
        std::optional<ReplyFault> fault; // Kind::Failure: what was wrong
        ServerStats stats; // Kind::Done: the server's figures on the final line
    };

    // `line` without its line feed; a carriage return before it is dropped.
    Result read(QByteArrayView line);

    // Deepest nesting of arrays and objects read; a deeper line fails. No real line comes near
    // it, and writing a server's value out again recurses once per level.
    static constexpr int maxDepth = 512;

private:
    bool m_thinkingBegan = false; // "<think>" has been given for this reply
    bool m_thinkingOpen = false; // ... and no answer text has closed it yet
};
