// The indented JSON writer on an arbitrary tree. What it writes is pure ASCII and reads back; for a
// tree read from JSON text it reads back to the same tree, and writing that again gives the same
// text. A tree from CBOR may hold what JSON text cannot (strings that are not UTF-8, NaN, binary
// values), which the writer replaces: its text must still read back and be written again as is.

#include "fuzzcheck.h"
#include "json/jsonwriter.h"
#include "readtree.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
constexpr int maxDepth = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool fromText = false;
    const ordered_json tree = readTree(data, size, fromText);
    // The writer recurses once per level and its text grows with the square of the depth (each
    // line is indented by its level): a tree some ten thousand levels deep exhausts the stack
    // under AddressSanitizer. Replies are a few levels deep; the fuzzing stays with those.
    if (tree.is_discarded() || depth(tree) > maxDepth)
        return 0;

    const QString text = JsonWriter::indented(tree);
    for (const QChar ch : text)
        FUZZ_CHECK(ch.unicode() < 0x80);
    const QByteArray bytes = text.toLatin1();
    const ordered_json again = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    FUZZ_CHECK(!again.is_discarded());
    if (fromText)
        FUZZ_CHECK(again.dump() == tree.dump());
    FUZZ_CHECK(JsonWriter::indented(again) == text);
    return 0;
}
