#pragma once

#include "base/failure.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

// Reading the members that a record relies on; each one that is missing or mistyped gives an
// UnusableRecord failure naming the member.
namespace JsonMembers {

Result<const nlohmann::ordered_json*> require(
    const nlohmann::ordered_json& object, const char* name);
Result<QString> requireString(const nlohmann::ordered_json& object, const char* name);
// A number, as a figure (JsonFigure): nullopt when it is no byte count or count.
Result<std::optional<qint64>> requireFigure(const nlohmann::ordered_json& object, const char* name);
Result<const nlohmann::ordered_json*> requireArray(
    const nlohmann::ordered_json& object, const char* name);
Result<void> requireObject(const nlohmann::ordered_json& value, const char* what);

// Members that only describe: a missing one, or one of another type, gives the empty text or
// nullopt.
QString optionalString(const nlohmann::ordered_json& object, const char* name);
std::optional<qint64> optionalFigure(const nlohmann::ordered_json& object, const char* name);
// The strings of an array member, in order; entries of another type are left out.
QStringList optionalStrings(const nlohmann::ordered_json& object, const char* name);

} // namespace JsonMembers
