/*
 * Copies the required "version" string out before the object is moved into keep.
 */
#include "records/version.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Version::Version(nlohmann::ordered_json orginal)
{
    JsonMembers::requireObject(orginal, "the reply");
    version = JsonMembers::requireString(orginal, "version");
    keep(std::move(orginal));
}
