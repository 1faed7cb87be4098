/*
 * Converts generation settings to JSON text and back, and failure kinds to names and back. Reading
 * is lenient: apart from text that is not a JSON object, bad or missing input falls back to a
 * default and is not reported. Both kind lookups search one table, so the two directions cannot
 * disagree.
 */
#include "library/storedvalue.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Kind = Failure::Kind;

namespace {

// These names end up in stored data: renaming one makes rows that hold the old name read back as
// Unforeseen.
constexpr std::array<std::pair<Kind, const char*>, 23> kindNames { {
    { Kind::Connection, "connection" },
    { Kind::Timeout, "timeout" },
    { Kind::TooLarge, "too_large" },
    { Kind::Cancelled, "cancelled" },
    { Kind::Transfer, "transfer" },
    { Kind::NotJson, "not_json" },
    { Kind::OutOfRange, "out_of_range" },
    { Kind::TooDeep, "too_deep" },
    { Kind::TooMany, "too_many" },
    { Kind::UnusableRecord, "unusable_record" },
    { Kind::HttpStatus, "http_status" },
    { Kind::ServerError, "server_error" },
    { Kind::Interrupted, "interrupted" },
    { Kind::BadScheme, "bad_scheme" },
    { Kind::BadHost, "bad_host" },
    { Kind::BadPort, "bad_port" },
    { Kind::UserInfo, "user_info" },
    { Kind::Picture, "picture" },
    { Kind::Write, "write" },
    { Kind::NotRegularFile, "not_regular_file" },
    { Kind::Argument, "argument" },
    { Kind::Library, "library" },
    { Kind::Unforeseen, "unforeseen" },
} };
// Unforeseen is the last kind: a kind added without its name here fails the build.
static_assert(kindNames.size() == std::size_t(Kind::Unforeseen) + 1);

std::string utf8(const QString& text) { return text.toStdString(); }

// A missing member arrives here as null and, like a number or an object, gives an empty string.
QString text(const ordered_json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

namespace StoredValue {

QString settingsText(const GenerationSettings& settings)
{
    // An unset think is written as null, which settingsOf() reads back as unset, so it stays
    // distinct from false.
    ordered_json object = { { "system", utf8(settings.system) }, { "options", settings.options },
        { "think", settings.think ? ordered_json(*settings.think) : ordered_json() },
        { "format", settings.format }, { "keep_alive", utf8(settings.keepAlive) } };
    return QString::fromStdString(object.dump());
}

std::optional<GenerationSettings> settingsOf(const QString& text)
{
    // With exceptions off, malformed text parses to a discarded value, which fails the is_object()
    // test below.
    const ordered_json object = ordered_json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    GenerationSettings settings;
    // The parameter hides the helper of the same name, hence the leading colons.
    settings.system = ::text(object.value("system", ordered_json()));
    if (const ordered_json options = object.value("options", ordered_json()); options.is_object())
        settings.options = options;
    if (const ordered_json think = object.value("think", ordered_json()); think.is_boolean())
        settings.think = think.get<bool>();
    // Taken as it is, whatever its JSON type; null when missing.
    settings.format = object.value("format", ordered_json());
    settings.keepAlive = ::text(object.value("keep_alive", ordered_json()));
    return settings;
}

QString kindName(Kind kind)
{
    for (const auto& [named, name] : kindNames) {
        if (named == kind)
            return QString::fromLatin1(name);
    }
    return u"unforeseen"_s;
}

Kind kindNamed(const QString& name)
{
    for (const auto& [kind, named] : kindNames) {
        if (name == QLatin1StringView(named))
            return kind;
    }
    return Kind::Unforeseen;
}

} // namespace StoredValue
