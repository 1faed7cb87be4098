#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// Reading the members that a record relies on; each throws RecordError naming the member.
namespace JsonMembers {

const nlohmann::ordered_json& require(const nlohmann::ordered_json& object, const char* name);
QString requireString(const nlohmann::ordered_json& object, const char* name);
// A number, as a figure (JsonFigure): nullopt when it is no byte count or count.
std::optional<qint64> requireFigure(const nlohmann::ordered_json& object, const char* name);
const nlohmann::ordered_json& requireArray(const nlohmann::ordered_json& object, const char* name);
void requireObject(const nlohmann::ordered_json& value, const char* what);

// Members that only describe: a missing one, or one of another type, gives the empty text or
// nullopt.
QString optionalString(const nlohmann::ordered_json& object, const char* name);
std::optional<qint64> optionalFigure(const nlohmann::ordered_json& object, const char* name);

} // namespace JsonMembers
