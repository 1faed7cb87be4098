#pragma once

#include "base/failure.h"

#include <nlohmann/json.hpp>

#include <QString>

// Reading the members that a record relies on; each one that is missing or mistyped gives an
// UnusableRecord failure naming the member.
namespace JsonMembers {

Result<const nlohmann::ordered_json*> require(
    const nlohmann::ordered_json& object, const char* name);
Result<QString> requireString(const nlohmann::ordered_json& object, const char* name);
Result<double> requireNumber(const nlohmann::ordered_json& object, const char* name);
Result<const nlohmann::ordered_json*> requireArray(
    const nlohmann::ordered_json& object, const char* name);
Result<void> requireObject(const nlohmann::ordered_json& value, const char* what);

// Members that only describe: a missing one, or one of another type, gives the empty text or 0.
QString optionalString(const nlohmann::ordered_json& object, const char* name);
double optionalNumber(const nlohmann::ordered_json& object, const char* name);

} // namespace JsonMembers
