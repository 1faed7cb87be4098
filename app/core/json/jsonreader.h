#pragma once

#include "base/failure.h"

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>

// Reads the JSON text that a server sends into a tree that keeps each object's members in the
// order received. The time taken grows with the text's length only, whatever its shape, the
// nesting is bounded, and another thread can end a reading in progress.
//
// Our own reading on top of the library's grammar (its SAX interface), for three reasons that
// its own reading does not meet: with a callback to bound the depth it looks through the parent
// container at every object's end, ordered objects find a key by a linear search on every
// insert, and neither can be stopped half way. Here members are appended, a key is looked up in
// a hash only once an object has more than a few members, and the depth and the abort flag are
// checked as the text is read.
//
// A duplicate key keeps the library's meaning: the later value replaces the earlier one, at the
// earlier one's position.
class JsonReader {
public:
    // A tree nested deeper than this fails; writing out, copying or comparing a tree recurses
    // once per level, and no real reply comes near this depth.
    static constexpr int maxDepth = 512;
    // A tree of more values than this fails: each takes memory many times its length in the
    // text (an empty object, three bytes of text, takes about sixty), and Ollama's largest reply,
    // a model's details, holds some thousands.
    static constexpr qsizetype maxValues = qsizetype(1) << 22;

    // The tree of `text`, or why it is none: NotJson, OutOfRange, TooDeep, TooMany, or Cancelled
    // once `abort`, when given and polled as the text is read, is set.
    static Result<nlohmann::ordered_json> read(
        QByteArrayView text, const std::atomic<bool>* abort = nullptr);

    // The text of Ollama's {"error": "..."} in `body`, or an empty one when the body is no such
    // object: what a server says of a refused request.
    static QString serverError(QByteArrayView body);
};
