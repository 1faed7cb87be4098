// One reply of the generate or the chat stream, framed and read as the client does: its bytes
// arrive in reads of varying size (chosen from the input itself) at the line splitter, and every
// line it gives is read by a reply line reader of each endpoint until one ends its reply or fails.
//
// The splitter must give exactly the lines of the input cut at each line feed (the last one also
// without a line feed), in order, and stop at the first line longer than its bound, before giving
// it. Every line must read as a chunk, the end (with text only for a chat line), or a failure.

#include "fuzzcheck.h"
#include "generation/replylinereader.h"
#include "generation/replylinesplitter.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

// Small, so that long lines are among the inputs; the client's is 16 MiB.
constexpr qsizetype maxLineLength = 256 * 1024;

void checkShape(const ReplyLineReader::Result& result, Endpoint endpoint)
{
    using Kind = ReplyLineReader::Result::Kind;
    switch (result.kind) {
    case Kind::Chunk:
        FUZZ_CHECK(!result.fault);
        break;
    case Kind::Done:
        FUZZ_CHECK(!result.fault);
        FUZZ_CHECK(!result.chunk || (endpoint == Endpoint::Chat && !result.chunk->isEmpty()));
        break;
    case Kind::Failure:
        FUZZ_CHECK(!result.chunk && result.fault);
        break;
    default:
        FUZZ_CHECK(!"a kind that is none of chunk, done and failure");
    }
}

// The lines of the whole reply, cut at once: what the splitter must give.
class ExpectedLines {
public:
    explicit ExpectedLines(QByteArrayView reply)
        : m_reply(reply)
    {
    }
    // The next line, or nullopt after the last.
    std::optional<QByteArrayView> next()
    {
        if (m_at >= m_reply.size())
            return std::nullopt;
        qsizetype end = m_reply.indexOf('\n', m_at);
        if (end < 0)
            end = m_reply.size();
        const QByteArrayView line = m_reply.sliced(m_at, end - m_at);
        m_at = end + 1;
        return line;
    }

private:
    QByteArrayView m_reply;
    qsizetype m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char*>(data), qsizetype(size));
    ExpectedLines expected(reply);
    ReplyLineSplitter lines(maxLineLength);
    struct Reading {
        Endpoint endpoint;
        ReplyLineReader reader { endpoint };
        bool going = true; // no line has ended the reply or failed yet
    };
    Reading readings[] = { { Endpoint::Generate }, { Endpoint::Chat } };

    const auto take = [&](QByteArrayView line) {
        const std::optional<QByteArrayView> want = expected.next();
        FUZZ_CHECK(want && *want == line);
        FUZZ_CHECK(line.size() <= maxLineLength);
        for (Reading& reading : readings) {
            if (!reading.going)
                continue;
            const ReplyLineReader::Result result = reading.reader.read(line);
            checkShape(result, reading.endpoint);
            reading.going = result.kind == ReplyLineReader::Result::Kind::Chunk;
        }
    };

    // Read sizes from 1 byte to 64 KiB, from a generator seeded with the input's first bytes.
    quint32 state = 2166136261u;
    for (size_t i = 0; i < size && i < 8; ++i)
        state = (state ^ data[i]) * 16777619u;
    qsizetype at = 0;
    while (!lines.tooLong()) {
        std::optional<QByteArrayView> line;
        while ((line = lines.next()))
            take(*line);
        if (lines.tooLong() || at == reply.size())
            break;
        state = state * 1664525u + 1013904223u;
        const qsizetype read = qMin(reply.size() - at, qsizetype(1 + (state >> 8) % 65536));
        lines.buffer().append(reply.sliced(at, read));
        at += read;
    }
    if (lines.tooLong()) {
        // The current line is longer than the bound, and every line before it has been given.
        const std::optional<QByteArrayView> want = expected.next();
        FUZZ_CHECK(want && want->size() > maxLineLength);
    } else {
        if (const std::optional<QByteArrayView> line = lines.last())
            take(*line);
        FUZZ_CHECK(!expected.next());
    }
    return 0;
}
