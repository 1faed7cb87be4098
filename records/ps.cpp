/*
 * Builds the list of loaded models leniently: a missing or mistyped "models" leaves it empty,
 * though a reply that is no object throws.
 */
#include "records/ps.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Ps::Ps(nlohmann::ordered_json members)
{
    JsonMembers::requireObject(members, "the reply");
    if (const auto list = members.find("models"); list != members.end() && list->is_array()) {
        for (const auto& entry : *list) {
            // contains must come before [], which on a const object requires the key to exist.
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
                continue;
            models.append({ JsonMembers::optionalString(entry, "name"),
                JsonMembers::optionalFigure(entry, "size"),
                JsonMembers::optionalFigure(entry, "size_vram"),
                JsonMembers::optionalString(entry, "expires_at") });
        }
    }
    serverError = JsonMembers::optionalString(members, "error");
    keep(std::move(members));
}
