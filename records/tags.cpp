#include "records/tags.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Tags::Tags(nlohmann::ordered_json orginal)
{
    JsonMembers::requireObject(orginal, "the reply");
    for (const auto& entry : JsonMembers::requireArray(orginal, "models")) {
        JsonMembers::requireObject(entry, "an entry of \"models\"");
        models.append({ JsonMembers::requireString(entry, "name"),
            JsonMembers::requireNumber(entry, "size") });
    }
    keep(std::move(orginal));
}
