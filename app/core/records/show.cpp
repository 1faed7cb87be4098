/*
 * Builds the record of one model in two steps: first the members whose wrong type fails the reply,
 * then the descriptive ones, which fall back to empty. The tree is read in place through iterators
 * and pointers and handed to keep() only at the end.
 */
#include "records/show.h"

#include "records/jsonmembers.h"
#include "records/modelparameters.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

Result<Show> Show::from(nlohmann::ordered_json orginal)
{
    if (const auto object = JsonMembers::requireObject(orginal, "the reply"); !object)
        return std::unexpected(object.error());
    const auto modelfile = JsonMembers::requireString(orginal, "modelfile");
    if (!modelfile)
        return std::unexpected(modelfile.error());
    Show record;
    record.modelfile = *modelfile;
    // Absent leaves nullopt, but a present "system" of another type, null included, fails the
    // whole record.
    if (orginal.contains("system")) {
        const auto system = JsonMembers::requireString(orginal, "system");
        if (!system)
            return std::unexpected(system.error());
        record.system = *system;
    }
    // Elements that are not strings compare unequal to `name`, so a mixed list does no harm.
    const auto names = [&](const nlohmann::ordered_json& list, const char* name) {
        return list.is_array() && std::find(list.begin(), list.end(), name) != list.end();
    };
    const auto found = orginal.find("details");
    const nlohmann::ordered_json* details
        = found != orginal.end() && found->is_object() ? &*found : nullptr;
    // The presence of "capabilities" decides, not its content: an empty list means no vision, and
    // "families" is then not consulted.
    if (const auto capabilities = orginal.find("capabilities"); capabilities != orginal.end())
        record.vision = names(*capabilities, "vision");
    else if (details && details->contains("families"))
        record.vision = names(details->at("families"), "clip");
    if (details) {
        record.parameterSize = JsonMembers::optionalString(*details, "parameter_size");
        record.quantizationLevel = JsonMembers::optionalString(*details, "quantization_level");
        record.family = JsonMembers::optionalString(*details, "family");
    }
    record.capabilities = JsonMembers::optionalStrings(orginal, "capabilities");
    if (const auto info = orginal.find("model_info"); info != orginal.end() && info->is_object()) {
        const QString architecture = JsonMembers::optionalString(*info, "general.architecture");
        if (!architecture.isEmpty()) {
            // The key depends on the architecture: "qwen3" leads to "qwen3.context_length".
            const std::string member = architecture.toStdString() + ".context_length";
            record.contextLength = JsonMembers::optionalFigure(*info, member.c_str());
        }
    }
    record.parameters = ModelParameters::read(JsonMembers::optionalString(orginal, "parameters"));
    // `details`, `found` and `info` point into this tree, so nothing may read through them after
    // the move.
    record.keep(std::move(orginal));
    return record;
}
