/*
 * Finds members of a parsed JSON object by name, checks their type and converts them for the
 * record constructors. The typed require functions look up through require, so absence is reported
 * before a wrong type, each as a RecordError. The optional ones turn both cases into an empty
 * result, so a descriptive member cannot fail a record.
 */
#include "records/jsonmembers.h"

#include "json/jsonfigure.h"
#include "records/recorderror.h"

namespace JsonMembers {

void requireObject(const nlohmann::ordered_json& value, const char* what)
{
    if (!value.is_object())
        throw RecordError(std::string(what) + " is not a JSON object");
}

// The result refers into `object`, so it must not outlive it or a change to it.
const nlohmann::ordered_json& require(const nlohmann::ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end())
        throw RecordError(std::string("the reply lacks \"") + name + "\"");
    return *it;
}

QString requireString(const nlohmann::ordered_json& object, const char* name)
{
    const auto& value = require(object, name);
    // A null member counts as present: {"name": null} fails here as not a string, not as lacking.
    if (!value.is_string())
        throw RecordError(std::string("\"") + name + "\" is not a string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::optional<qint64> requireFigure(const nlohmann::ordered_json& object, const char* name)
{
    const auto& value = require(object, name);
    if (!value.is_number())
        throw RecordError(std::string("\"") + name + "\" is not a number");
    return JsonFigure::of(value);
}

const nlohmann::ordered_json& requireArray(const nlohmann::ordered_json& object, const char* name)
{
    const auto& value = require(object, name);
    if (!value.is_array())
        throw RecordError(std::string("\"") + name + "\" is not an array");
    return value;
}

QString optionalString(const nlohmann::ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<qint64> optionalFigure(const nlohmann::ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() ? JsonFigure::of(*it) : std::nullopt;
}

} // namespace JsonMembers
