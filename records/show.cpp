#include "records/show.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Show::Show(nlohmann::ordered_json orginal)
{
    JsonMembers::requireObject(orginal, "the reply");
    modelfile = JsonMembers::requireString(orginal, "modelfile");
    if (orginal.contains("system"))
        system = JsonMembers::requireString(orginal, "system");
    keep(std::move(orginal));
}
