/*
 * Reads a model's texts and its vision flag from the reply, then hands the whole object to keep.
 */
#include "records/show.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

#include <algorithm>

Show::Show(nlohmann::ordered_json orginal)
{
    JsonMembers::requireObject(orginal, "the reply");
    modelfile = JsonMembers::requireString(orginal, "modelfile");
    if (orginal.contains("system"))
        system = JsonMembers::requireString(orginal, "system");
    const auto names = [&](const nlohmann::ordered_json& list, const char* name) {
        return list.is_array() && std::find(list.begin(), list.end(), name) != list.end();
    };
    // The presence of "capabilities" decides alone: with [] there and "clip" in the families,
    // vision stays false.
    if (const auto capabilities = orginal.find("capabilities"); capabilities != orginal.end())
        vision = names(*capabilities, "vision");
    else if (const auto details = orginal.find("details");
             details != orginal.end() && details->is_object() && details->contains("families"))
        vision = names(details->at("families"), "clip");
    // Last, because the move may empty `orginal`, which the lookups above read.
    keep(std::move(orginal));
}
