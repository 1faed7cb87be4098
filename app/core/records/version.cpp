/*
 * Reads the one member the record needs, copying it out before the tree is moved into keep(); a
 * missing or mistyped version fails the reply.
 */
#include "records/version.h"

#include "records/jsonmembers.h"

#include <nlohmann/json.hpp>

Result<Version> Version::from(nlohmann::ordered_json orginal)
{
    if (const auto object = JsonMembers::requireObject(orginal, "the reply"); !object)
        return std::unexpected(object.error());
    const auto version = JsonMembers::requireString(orginal, "version");
    if (!version)
        return std::unexpected(version.error());
    Version record;
    record.version = *version;
    record.keep(std::move(orginal));
    return record;
}
