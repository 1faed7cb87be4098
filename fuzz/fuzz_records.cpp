// Each response record built from an arbitrary JSON tree: from the input as JSON text, or, when
// it is no JSON text, as CBOR, which reaches trees that no reply text gives (strings that are not
// UTF-8, binary values, NaN). Building either succeeds, keeping the whole tree, or throws
// RecordError; any other exception escapes and libFuzzer reports it.

#include "fuzzcheck.h"
#include "ps.h"
#include "readtree.h"
#include "recorderror.h"
#include "show.h"
#include "tags.h"
#include "version.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A text that stands for the tree whatever it holds: NaN, invalid UTF-8 and all.
std::string print(const ordered_json& tree)
{
    return tree.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

template <typename Record, typename Check> void build(const ordered_json& tree, Check check)
{
    try {
        const Record record(tree);
        FUZZ_CHECK(print(record.getOrginal()) == print(tree));
        check(record);
    } catch (const RecordError& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool fromText = false;
    const ordered_json tree = readTree(data, size, fromText);
    if (tree.is_discarded())
        return 0;

    build<Version>(tree, [&](const Version& record) {
        FUZZ_CHECK(tree.is_object() && tree.at("version").is_string());
        FUZZ_CHECK(
            record.version.isEmpty() == tree.at("version").get_ref<const std::string&>().empty());
    });
    build<Tags>(tree, [&](const Tags& record) {
        FUZZ_CHECK(record.models.size() == qsizetype(tree.at("models").size()));
    });
    build<Show>(tree, [&](const Show& record) {
        FUZZ_CHECK(record.system.has_value() == tree.contains("system"));
    });
    try {
        const Ps record(tree);
        FUZZ_CHECK(tree.is_object() && print(record.members()) == print(tree));
    } catch (const RecordError&) {
        FUZZ_CHECK(!tree.is_object());
    }
    return 0;
}
