/*
 * Checks, stores and serialises the settings of a request. Known options are tested against one
 * table of rules, and a refusal carries a pointer to the rule broken, so that the caller can word
 * it. Text typed by the user becomes JSON through readValue() or parseSchema(), and members()
 * gathers what is set into one object.
 */
#include "settings/generationsettings.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

using Rule = GenerationSettings::Rule;
using Type = Rule::Type;
using Problem = GenerationSettings::Refusal::Problem;

// The order here is the order rules() gives. An entry without numbers has a range of 0 to 0, which
// check() does not look at for Strings.
constexpr std::array knownRules {
    Rule { "temperature", Type::Real, 0, 2 },
    Rule { "top_p", Type::Real, 0, 1 },
    Rule { "top_k", Type::Integer, 1, 1000 },
    Rule { "seed", Type::Integer, -2147483648.0, 4294967295.0 },
    Rule { "num_ctx", Type::Integer, 256, 1048576 },
    Rule { "num_predict", Type::Integer, 1, 1048576, true },
    Rule { "repeat_penalty", Type::Real, 0, 2 },
    Rule { "stop", Type::Strings },
};

// A rule passed here must outlive the refusal, which holds only its address; the entries of the
// table do.
std::unexpected<GenerationSettings::Refusal> refused(Problem problem, const Rule* rule = nullptr)
{
    return std::unexpected(GenerationSettings::Refusal { problem, rule });
}

} // namespace

GenerationSettings::Checked<void> GenerationSettings::Rule::check(const ordered_json& value) const
{
    if (type == Type::Strings) {
        if (!value.is_array() || value.empty())
            return refused(Problem::NoWords, this);
        for (const ordered_json& element : value) {
            if (!element.is_string() || element.get_ref<const std::string&>().empty())
                return refused(Problem::NoWords, this);
        }
        return {};
    }
    if (!value.is_number())
        return refused(Problem::NotANumber, this);
    const double number = value.get<double>();
    // A number written with a fraction is refused even when whole: 40 passes for "top_k", 40.0
    // does not.
    if (type == Type::Integer && (value.is_number_float() || std::trunc(number) != number))
        return refused(Problem::NotANumber, this);
    // For "num_predict" -1 and 1 pass, while 0 and -2 are out of range.
    if ((minusOne && number == -1) || (number >= min && number <= max))
        return {};
    return refused(Problem::OutOfRange, this);
}

std::span<const GenerationSettings::Rule> GenerationSettings::rules() { return knownRules; }

const GenerationSettings::Rule* GenerationSettings::rule(std::string_view key)
{
    for (const Rule& known : knownRules) {
        if (key == known.key)
            return &known;
    }
    return nullptr;
}

GenerationSettings::Checked<void> GenerationSettings::setOption(
    const std::string& key, const ordered_json& value)
{
    // Comes before the rule check, which would refuse null as no number.
    if (value.is_null()) {
        options.erase(key);
        return {};
    }
    // Checked before anything is stored, so a refused value leaves the earlier one in place.
    if (const Rule* known = rule(key)) {
        if (Checked<void> taken = known->check(value); !taken)
            return taken;
    }
    // A key already set keeps its place in the order; only its value changes.
    options[key] = value;
    return {};
}

ordered_json GenerationSettings::readValue(const QString& text)
{
    // Without exceptions a text that is no JSON comes back discarded: "0.7" gives a number, "abc"
    // the string. "null" gives null, which setOption() takes as clearing the option.
    const ordered_json parsed = ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return text.toStdString();
    return parsed;
}

GenerationSettings::Checked<ordered_json> GenerationSettings::parseSchema(const QString& text)
{
    ordered_json parsed = ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return refused(Problem::NotASchema);
    return parsed;
}

GenerationSettings::Checked<void> GenerationSettings::checkKeepAlive(const QString& text)
{
    // Go's time.ParseDuration: an optional sign, then numbers each with its unit; Ollama also
    // reads a plain number as seconds.
    static const QRegularExpression duration(
        uR"(^[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)(ns|us|µs|μs|ms|s|m|h)(([0-9]+(\.[0-9]*)?|\.[0-9]+)(ns|us|µs|μs|ms|s|m|h))*$)"_s);
    // Matches "-1" and "1.5", but not "+5": a plus sign needs a unit after the number.
    static const QRegularExpression seconds(uR"(^-?[0-9]+(\.[0-9]+)?$)"_s);
    if (seconds.match(text).hasMatch() || duration.match(text).hasMatch())
        return {};
    return refused(Problem::NotADuration);
}

ordered_json GenerationSettings::keepAliveValue() const
{
    if (keepAlive.isEmpty())
        return nullptr;
    bool isNumber = false;
    const double value = keepAlive.toDouble(&isNumber);
    if (!isNumber || !checkKeepAlive(keepAlive))
        return keepAlive.toStdString();
    // "300" goes out as the integer 300, "1.5" as a real. The bound keeps the cast within the
    // range of qint64.
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return qint64(value);
    return value;
}

ordered_json GenerationSettings::members() const
{
    ordered_json object = ordered_json::object();
    if (!system.isEmpty())
        object["system"] = system.toStdString();
    // Tests whether a choice was made, not which: an explicit false is sent too.
    if (think)
        object["think"] = *think;
    if (!format.is_null())
        object["format"] = format;
    if (!options.empty())
        object["options"] = options;
    if (const ordered_json value = keepAliveValue(); !value.is_null())
        object["keep_alive"] = value;
    return object;
}
