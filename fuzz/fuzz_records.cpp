// The reading of a query reply as the query client does it: the body, as a server might send
// it, goes through QueryReply::record for each record (the bounded reading, the record's
// constructor and the composition of the failure), and what would reach the terminal through
// TerminalText. Nothing escapes: a failure is a value; any other exception, a crash or a broken
// property is reported by libFuzzer.
//
// The library's own reading of the same text is the reference. It is done into nlohmann::json,
// whose objects insert in logarithmic time, so that inputs with many keys stay quick; it treats
// a duplicate key as ours does (the later value wins) but does not keep the order.

#include "fuzzcheck.h"
#include "json/jsonreader.h"
#include "query/queryreply.h"
#include "records/ps.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"
#include "text/terminaltext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The deepest nesting of containers in a JSON text, and its number of values, by the library's
// grammar.
struct ShapeCount {
    int depth = 0;
    int deepest = 0;
    qsizetype values = 0;
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool key(std::string&) { return true; }
    bool end_object() { return --depth, true; }
    bool end_array() { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }
    bool value() { return ++values, true; }
    bool open()
    {
        deepest = std::max(deepest, ++depth);
        return value();
    }
};

// A byte that a terminal would act on, but the line feeds that a caller asked to keep.
bool inert(const QByteArray& text, bool lineFeeds)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = uchar(text[i]);
        if ((c < 0x20 && !(lineFeeds && c == '\n')) || c == 0x7f)
            return false;
        if (c == 0xc2 && i + 1 < text.size() && uchar(text[i + 1]) >= 0x80
            && uchar(text[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

// The record's text as the command line writes it: JSON again, the server's value, inert.
// Inputs up to this size are also compared with the library's reading, and each is read as every
// record. Larger ones are there to find slowness and deep nesting: each is read as one record,
// chosen by its length, so that a run stays well within libFuzzer's time limit.
constexpr size_t compared = 64 << 10;

// The record's text as the command line writes it: JSON again, the server's value, inert.
void checkPrinted(const ordered_json& value, const json& reference)
{
    const QByteArray printed = TerminalText::json(value);
    FUZZ_CHECK(inert(printed, true));
    FUZZ_CHECK(json::parse(printed.constBegin(), printed.constEnd()) == reference);
}

// `reference`: the library's tree when the input is compared and ours succeeded, else null.
template <typename Record, typename Check>
void build(const QueryReply& reply, bool compare, const json* reference, Check check)
{
    const Result<Record> record = reply.record<Record>();
    if (!record) {
        const QByteArray line = TerminalText::escaped(record.error().message().toUtf8());
        FUZZ_CHECK(!line.isEmpty() && inert(line, false));
        return;
    }
    FUZZ_CHECK(!compare || reference);
    if (reference)
        check(*record, *reference);
}

// The library's tree of a text that ours reads, or null; checks that both agree on the text.
std::optional<json> compareWithLibrary(const uint8_t* data, size_t size)
{
    json library = json::parse(data, data + size, nullptr, false);
    const Result<ordered_json> tree = JsonReader::read(QByteArrayView(data, qsizetype(size)));
    if (!tree) {
        // Only too deep or too large a text fails that the library reads.
        ShapeCount count;
        json::sax_parse(data, data + size, &count);
        FUZZ_CHECK(library.is_discarded()
            || (tree.error().kind() == Failure::Kind::TooDeep
                && count.deepest > JsonReader::maxDepth)
            || (tree.error().kind() == Failure::Kind::TooMany
                && count.values > JsonReader::maxValues));
        return std::nullopt;
    }
    FUZZ_CHECK(!library.is_discarded());
    FUZZ_CHECK(json(*tree) == library);
    checkPrinted(*tree, library);
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool compare = size <= compared;
    const std::optional<json> library = compare ? compareWithLibrary(data, size) : std::nullopt;
    const json* reference = library ? &*library : nullptr;
    const QueryReply reply { "http://127.0.0.1:11434/api/fuzz", 200,
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) };

    if (compare || size % 4 == 0)
        build<Version>(reply, compare, reference, [](const Version& record, const json& tree) {
            FUZZ_CHECK(record.version.toStdString() == tree.at("version").get<std::string>());
            FUZZ_CHECK(json(record.getOrginal()) == tree);
        });
    if (compare || size % 4 == 1)
        build<Tags>(reply, compare, reference, [](const Tags& record, const json& tree) {
            FUZZ_CHECK(record.models.size() == qsizetype(tree.at("models").size()));
            FUZZ_CHECK(json(record.getOrginal()) == tree);
        });
    if (compare || size % 4 == 2)
        build<Show>(reply, compare, reference, [](const Show& record, const json& tree) {
            FUZZ_CHECK(record.system.has_value() == tree.contains("system"));
            FUZZ_CHECK(json(record.getOrginal()) == tree);
        });
    if (compare || size % 4 == 3)
        build<Ps>(reply, compare, reference, [](const Ps& record, const json& tree) {
            FUZZ_CHECK(tree.is_object() && json(record.members()) == tree);
        });
    return 0;
}
