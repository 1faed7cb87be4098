// One reply of the generate stream, cut into lines at each line feed as the client cuts it, read
// line after line by both scanners of the reply line reader. Every line must give a chunk, the
// end, or a failure, and the quick scanner must agree with the JSON library on every line, in
// kind, chunk and reason, the thinking state included.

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
    ReplyLineReader quick(ReplyLineReader::Scanner::Fast);
    ReplyLineReader library(ReplyLineReader::Scanner::Library);
    qsizetype begin = 0;
    while (begin < reply.size()) {
        qsizetype end = reply.indexOf('\n', begin);
        if (end < 0)
            end = reply.size();
        const QByteArrayView line = reply.sliced(begin, end - begin);
        const ReplyLineReader::Result a = quick.read(line);
        const ReplyLineReader::Result b = library.read(line);
        checkShape(a);
        FUZZ_CHECK(a.kind == b.kind);
        FUZZ_CHECK(a.chunk == b.chunk);
        FUZZ_CHECK(a.reason == b.reason);
        // The client reads no further once a line has ended the reply or failed.
        if (a.kind != ReplyLineReader::Result::Kind::Chunk)
            break;
        begin = end + 1;
    }
    return 0;
}
