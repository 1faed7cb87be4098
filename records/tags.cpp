/*
 * Builds the model list strictly: one entry without a string name or a numeric size throws, and
 * the whole record fails with it.
 */
#include "records/tags.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Tags::Tags(nlohmann::ordered_json orginal)
{
    JsonMembers::requireObject(orginal, "the reply");
    for (const auto& entry : JsonMembers::requireArray(orginal, "models")) {
        JsonMembers::requireObject(entry, "an entry of \"models\"");
        // The three empty fields are filled below when the entry has an object "details".
        Model model { JsonMembers::requireString(entry, "name"),
            JsonMembers::requireFigure(entry, "size"), {}, {}, {},
            JsonMembers::optionalString(entry, "modified_at") };
        if (const auto details = entry.find("details");
            details != entry.end() && details->is_object()) {
            model.parameterSize = JsonMembers::optionalString(*details, "parameter_size");
            model.quantizationLevel = JsonMembers::optionalString(*details, "quantization_level");
            model.family = JsonMembers::optionalString(*details, "family");
        }
        models.append(model);
    }
    // Only after the loop, whose entries refer into `orginal`.
    keep(std::move(orginal));
}
