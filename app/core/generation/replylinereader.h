#pragma once

#include "generation/endpoint.h"
#include "generation/replyfault.h"
#include "generation/serverstats.h"

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>

// Turns one line of a streamed generate or chat reply into what it means for the answer: the next
// chunk, the end of the reply, or a failure. Pure apart from the thinking state of the current
// reply, so one instance serves one reply and every line of it, in order.
//
// A line is read as Ollama's stream defines it: its bytes are decoded as UTF-8 with every invalid
// sequence dropped and parsed as one JSON object. A generate line's "response" is taken before its
// "done" is looked at, and a "done" that is set ends the reply without its "response" being
// delivered. A chat line carries its text in "message": {"role": "assistant", "content": "...",
// "thinking": "..."}; a line without a message object, or whose content is not text, fails unless
// its "done" is set. The final chat line's own text, which a server's output parser may flush
// there, is delivered with its end; Ollama's documentation shows final lines without "message".
//
// Thinking models on newer servers send their reasoning in "thinking" instead of inside the
// answer's text. Such text becomes the line's chunk, the first one preceded by "<think>", and the
// first answer text after it is preceded by "</think>": the answer then reads the same as from a
// server that puts the tags inline.
class ReplyLineReader {
public:
    struct Result {
        enum class Kind { Chunk, Done, Failure };
        Kind kind = Kind::Done;
        // Kind::Chunk: nullopt when "response" holds no text. Kind::Done: a chat reply's text on
        // its final line, if there is some.
        std::optional<QString> chunk;
        std::optional<ReplyFault> fault; // Kind::Failure: what was wrong
        ServerStats stats; // Kind::Done: the server's figures on the final line
    };

    explicit ReplyLineReader(Endpoint endpoint = Endpoint::Generate)
        : m_endpoint(endpoint)
    {
    }

    // `line` without its line feed; a carriage return before it is dropped.
    Result read(QByteArrayView line);

    // Deepest nesting of arrays and objects read; a deeper line fails. No real line comes near
    // it, and writing a server's value out again recurses once per level.
    static constexpr int maxDepth = 512;

private:
    // The chunk of a line's thinking and answer text (each null when it is not text), tagged as
    // above; nullopt when neither is text.
    std::optional<QString> chunk(const std::string* thinking, const std::string* answer);

    const Endpoint m_endpoint;
    bool m_thinkingBegan = false; // "<think>" has been given for this reply
    bool m_thinkingOpen = false; // ... and no answer text has closed it yet
};
