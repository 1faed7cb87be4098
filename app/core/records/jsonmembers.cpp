/*
 * Two families of reads over a parsed reply. The require functions return an error naming the
 * member, and callers pass that error on unchanged; the optional ones fold absence and wrong type
 * into an empty result. The typed reads go through require() and then a type test, so absence is
 * reported before a wrong type. Strings and figures are copied out, while require() and
 * requireArray() hand back pointers into the caller's tree.
 */
#include "records/jsonmembers.h"

#include "json/jsonfigure.h"

using namespace Qt::StringLiterals;

namespace {

std::unexpected<Failure> unusable(const QString& why)
{
    return std::unexpected(Failure(Failure::Kind::UnusableRecord, why));
}

// The member `name` if it is of the type that `is` tests, else a failure saying it is not `type`.
template <typename Is>
Result<const nlohmann::ordered_json*> typed(
    const nlohmann::ordered_json& object, const char* name, Is is, const char* type)
{
    const Result<const nlohmann::ordered_json*> value = JsonMembers::require(object, name);
    // The test runs only on a member that was found; a missing one keeps the failure of require().
    if (value && !is(**value))
        return unusable(
            u"\"%1\" is not %2"_s.arg(QString::fromUtf8(name), QString::fromUtf8(type)));
    return value;
}

} // namespace

namespace JsonMembers {

Result<void> requireObject(const nlohmann::ordered_json& value, const char* what)
{
    if (!value.is_object())
        return unusable(QString::fromUtf8(what) + u" is not a JSON object"_s);
    return {};
}

Result<const nlohmann::ordered_json*> require(
    const nlohmann::ordered_json& object, const char* name)
{
    // On a value that is not an object find() gives end(), so that case is reported as a missing
    // member too.
    const auto it = object.find(name);
    if (it == object.end())
        return unusable(u"the reply lacks \"%1\""_s.arg(QString::fromUtf8(name)));
    // Points into `object`: valid only while that tree lives and is not changed or moved from.
    return &*it;
}

Result<QString> requireString(const nlohmann::ordered_json& object, const char* name)
{
    const auto value = typed(
        object, name, [](const auto& v) { return v.is_string(); }, "a string");
    if (!value)
        return std::unexpected(value.error());
    return QString::fromStdString((*value)->get_ref<const std::string&>());
}

Result<std::optional<qint64>> requireFigure(const nlohmann::ordered_json& object, const char* name)
{
    const auto value = typed(
        object, name, [](const auto& v) { return v.is_number(); }, "a number");
    if (!value)
        return std::unexpected(value.error());
    // Two levels of result: a number that is no figure is a success holding nullopt, not a
    // failure.
    return JsonFigure::of(**value);
}

Result<const nlohmann::ordered_json*> requireArray(
    const nlohmann::ordered_json& object, const char* name)
{
    return typed(
        object, name, [](const auto& v) { return v.is_array(); }, "an array");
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

QStringList optionalStrings(const nlohmann::ordered_json& object, const char* name)
{
    QStringList strings;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_array())
        return strings;
    // ["a", 1, "b"] gives "a", "b".
    for (const auto& entry : *it)
        if (entry.is_string())
            strings.append(QString::fromStdString(entry.get_ref<const std::string&>()));
    return strings;
}

} // namespace JsonMembers
