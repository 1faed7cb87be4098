/*
 * Turns the reply of loaded models into a record, leniently: only a reply that is no object fails.
 */
#include "records/ps.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Result<Ps> Ps::from(nlohmann::ordered_json members)
{
    if (auto object = JsonMembers::requireObject(members, "the reply"); !object)
        return std::unexpected(object.error());
    Ps record;
    if (const auto list = members.find("models"); list != members.end() && list->is_array()) {
        for (const auto& entry : *list) {
            // An unnamed entry is skipped alone, so the others still show; contrast Tags::from,
            // where one bad entry fails the whole reply.
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
                continue;
            record.models.append({ JsonMembers::optionalString(entry, "name"),
                JsonMembers::optionalFigure(entry, "size"),
                JsonMembers::optionalFigure(entry, "size_vram"),
                JsonMembers::optionalString(entry, "expires_at"),
                JsonMembers::optionalFigure(entry, "context_length") });
        }
    }
    record.serverError = JsonMembers::optionalString(members, "error");
    // Comes last: the move empties `members`, which the reads above still need.
    record.keep(std::move(members));
    return record;
}
