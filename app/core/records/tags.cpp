/*
 * Reads the list of installed models strictly: each entry must be an object with a name and a
 * numeric size, and the first that is not ends the reading with its failure. The entries are
 * converted in order by model(), and the tree they came from is then kept whole beside them.
 */
#include "records/tags.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

namespace {

// One entry of "models": the name and size it must have, and what it may say of the model.
Result<Tags::Model> model(const nlohmann::ordered_json& entry)
{
    if (auto object = JsonMembers::requireObject(entry, "an entry of \"models\""); !object)
        return std::unexpected(object.error());
    const auto name = JsonMembers::requireString(entry, "name");
    if (!name)
        return std::unexpected(name.error());
    // Only the type is required: a number that is no byte count keeps the entry, with a size of
    // nullopt.
    const auto size = JsonMembers::requireFigure(entry, "size");
    if (!size)
        return std::unexpected(size.error());
    Tags::Model model;
    model.name = *name;
    model.size = *size;
    model.modifiedAt = JsonMembers::optionalString(entry, "modified_at");
    // Without a "details" object these four members keep their defaults and the entry still
    // counts.
    if (const auto details = entry.find("details");
        details != entry.end() && details->is_object()) {
        model.parameterSize = JsonMembers::optionalString(*details, "parameter_size");
        model.quantizationLevel = JsonMembers::optionalString(*details, "quantization_level");
        model.family = JsonMembers::optionalString(*details, "family");
        model.contextLength = JsonMembers::optionalFigure(*details, "context_length");
    }
    model.capabilities = JsonMembers::optionalStrings(entry, "capabilities");
    model.digest = JsonMembers::optionalString(entry, "digest");
    model.remoteModel = JsonMembers::optionalString(entry, "remote_model");
    return model;
}

} // namespace

Result<Tags> Tags::from(nlohmann::ordered_json orginal)
{
    if (const auto object = JsonMembers::requireObject(orginal, "the reply"); !object)
        return std::unexpected(object.error());
    const auto list = JsonMembers::requireArray(orginal, "models");
    if (!list)
        return std::unexpected(list.error());
    Tags record;
    for (const auto& entry : **list) {
        const auto read = model(entry);
        // No partial list is returned, even when earlier entries were read well.
        if (!read)
            return std::unexpected(read.error());
        record.models.append(*read);
    }
    // Moved only after the loop, whose entries are references into this tree.
    record.keep(std::move(orginal));
    return record;
}
