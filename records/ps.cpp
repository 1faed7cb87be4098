#include "records/ps.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Ps::Ps(nlohmann::ordered_json members)
{
    JsonMembers::requireObject(members, "the reply");
    keep(std::move(members));
}
