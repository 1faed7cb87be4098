// One reply of the generate stream, cut into lines at each line feed as the client cuts it, read
// line after line by the reply line reader. Every line must give a chunk, the end, or a failure.

#include "fuzzcheck.h"
#include "replylinereader.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

void checkShape(const ReplyLineReader::Result& result)
{
    using Kind = ReplyLineReader::Result::Kind;
    switch (result.kind) {
    case Kind::Chunk:
        FUZZ_CHECK(result.reason.isEmpty());
        break;
    case Kind::Done:
        FUZZ_CHECK(!result.chunk && result.reason.isEmpty());
        break;
    case Kind::Failure:
        // The reason may be empty: it is the server's own text when a line reports an error.
        FUZZ_CHECK(!result.chunk);
        break;
    default:
        FUZZ_CHECK(!"a kind that is none of chunk, done and failure");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char*>(data), qsizetype(size));
    ReplyLineReader reader;
    qsizetype begin = 0;
    while (begin < reply.size()) {
        qsizetype end = reply.indexOf('\n', begin);
        if (end < 0)
            end = reply.size();
        const QByteArrayView line = reply.sliced(begin, end - begin);
        const ReplyLineReader::Result result = reader.read(line);
        checkShape(result);
        // The client reads no further once a line has ended the reply or failed.
        if (result.kind != ReplyLineReader::Result::Kind::Chunk)
            break;
        begin = end + 1;
    }
    return 0;
}
