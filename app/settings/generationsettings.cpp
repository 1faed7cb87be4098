/*
 * Checks, parses and words the settings of a generation request. The rule table drives both sides:
 * setOption() tests a known key's value against its rule, while summaryItems() and details() take
 * their labels from it. An unknown key is stored unchecked and shown under its own name. Empty
 * system or keepAlive text, a null format and an unset think count as not set, and both texts
 * leave them out.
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

// The first label is the one details() shows, the second the short one for summaryItems(). The
// closing true on num_predict admits -1 besides 1 to 1048576. rules() hands out a view of this
// table, which lives as long as the program.
constexpr std::array knownRules {
    Rule { "temperature", u"温度", u"温度", Type::Real, 0, 2 },
    Rule { "top_p", u"Top P", u"Top P", Type::Real, 0, 1 },
    Rule { "top_k", u"Top K", u"Top K", Type::Integer, 1, 1000 },
    Rule { "seed", u"种子", u"种子", Type::Integer, -2147483648.0, 4294967295.0 },
    Rule { "num_ctx", u"上下文长度", u"上下文", Type::Integer, 256, 1048576 },
    Rule { "num_predict", u"最大生成长度", u"最大长度", Type::Integer, 1, 1048576, true },
    Rule { "repeat_penalty", u"重复惩罚", u"重复惩罚", Type::Real, 0, 2 },
    Rule { "stop", u"停止词", u"停止词", Type::Strings },
};

// A tooltip line holds a long value cut, not the whole of it.
constexpr qsizetype detailLength = 200;

// Fifteen digits show 0.1 as typed, without binary rounding noise, and 1048576 in full, where the
// default six would give 1.04858e+06.
QString number(double value) { return QString::number(value, 'g', 15); }

QString valueText(const ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_float())
        return number(value.get<double>());
    // Integers, booleans, lists and objects appear as compact JSON, so two stop words read
    // ["a","b"].
    return QString::fromStdString(value.dump());
}

QString cut(const QString& text)
{
    QString line = text;
    // Line breaks become spaces, so that one value stays on one line of the tooltip.
    line.replace(u'\n', u' ');
    return line.size() > detailLength ? line.left(detailLength) + u'…' : line;
}

QString formatName(const ordered_json& format)
{
    return format.is_string() ? u"JSON"_s : u"JSON Schema"_s;
}

} // namespace

// Tells whether a value may be stored under this rule. A list needs at least one element, and each
// must be a non-empty string. Number bounds are inclusive: top_p takes both 0 and 1.
bool GenerationSettings::Rule::accepts(const ordered_json& value) const
{
    if (type == Type::Strings) {
        if (!value.is_array() || value.empty())
            return false;
        for (const ordered_json& element : value) {
            if (!element.is_string() || element.get_ref<const std::string&>().empty())
                return false;
        }
        return true;
    }
    if (!value.is_number())
        return false;
    const double number = value.get<double>();
    // The JSON type counts, not just the value: 40.0 is held as a float and is refused for top_k,
    // while 40 passes.
    if (type == Type::Integer && (value.is_number_float() || std::trunc(number) != number))
        return false;
    return (minusOne && number == -1) || (number >= min && number <= max);
}

QString GenerationSettings::Rule::range() const
{
    if (type == Type::Strings)
        return u"每行一个，不能为空"_s;
    // For num_predict this gives "-1，或 1 到 1048576".
    const QString span = u"%1 到 %2"_s.arg(number(min), number(max));
    return minusOne ? u"-1，或 "_s + span : span;
}

std::span<const GenerationSettings::Rule> GenerationSettings::rules() { return knownRules; }

// Null means that no rule covers the key, which callers treat as a free option, not an error.
const GenerationSettings::Rule* GenerationSettings::rule(std::string_view key)
{
    for (const Rule& known : knownRules) {
        if (key == known.key)
            return &known;
    }
    return nullptr;
}

bool GenerationSettings::setOption(const std::string& key, const ordered_json& value)
{
    // Null removes the option, so it is handled before the rule, which would refuse it.
    if (value.is_null()) {
        options.erase(key);
        return true;
    }
    // A refused value leaves the one stored earlier in place.
    if (const Rule* known = rule(key); known && !known->accepts(value))
        return false;
    options[key] = value;
    return true;
}

// Typed text becomes the JSON value it spells: 0.7 a number, true a boolean. Whatever does not
// parse, such as abc, is kept as a string, so this never fails.
ordered_json GenerationSettings::readValue(const QString& text)
{
    const ordered_json parsed = ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded())
        return text.toStdString();
    return parsed;
}

std::optional<ordered_json> GenerationSettings::parseFormat(const QString& text)
{
    // The bare word is not valid JSON, so it is tested before parsing. With quotes it would parse
    // to a string and be refused, since only an object passes below.
    if (text.trimmed() == u"json"_s)
        return ordered_json("json");
    ordered_json parsed = ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// "300", "-1" and "1h30m" pass; an empty text and "5 m" do not. A plus sign is taken only with a
// unit, so "+5" fails.
bool GenerationSettings::checkKeepAlive(const QString& text)
{
    // Go's time.ParseDuration: an optional sign, then numbers each with its unit; Ollama also
    // reads a plain number as seconds.
    static const QRegularExpression duration(
        uR"(^[-+]?([0-9]+(\.[0-9]*)?|\.[0-9]+)(ns|us|µs|μs|ms|s|m|h)(([0-9]+(\.[0-9]*)?|\.[0-9]+)(ns|us|µs|μs|ms|s|m|h))*$)"_s);
    static const QRegularExpression seconds(uR"(^-?[0-9]+(\.[0-9]+)?$)"_s);
    return seconds.match(text).hasMatch() || duration.match(text).hasMatch();
}

ordered_json GenerationSettings::keepAliveValue() const
{
    if (keepAlive.isEmpty())
        return nullptr;
    bool isNumber = false;
    const double value = keepAlive.toDouble(&isNumber);
    if (!isNumber || !checkKeepAlive(keepAlive))
        return keepAlive.toStdString();
    // A whole number goes out as an integer, "300" as 300 and not 300.0. The limit keeps the cast
    // within qint64's range.
    if (std::trunc(value) == value && std::abs(value) < 1e15)
        return qint64(value);
    return value;
}

QList<QString> GenerationSettings::summaryItems() const
{
    QList<QString> items;
    for (const auto& [key, value] : options.items()) {
        const Rule* known = rule(key);
        if (!known) {
            items.append(QString::fromStdString(key) + u' ' + cut(valueText(value)));
        } else if (known->type == Type::Strings) {
            // The stop words themselves are left to details(); the summary says only that some are
            // set.
            items.append(QString::fromUtf16(known->shortLabel));
        } else {
            items.append(QString::fromUtf16(known->shortLabel) + u' ' + valueText(value));
        }
    }
    if (!system.isEmpty())
        items.append(u"系统提示词"_s);
    // A think that is set to false is still listed, as off; only an unset one is skipped.
    if (think)
        items.append(*think ? u"思考 开启"_s : u"思考 关闭"_s);
    if (!format.is_null())
        items.append(u"格式 "_s + formatName(format));
    if (!keepAlive.isEmpty())
        items.append(u"保持加载 "_s + cut(keepAlive));
    return items;
}

QString GenerationSettings::summary() const { return summaryItems().join(u" · "_s); }

QString GenerationSettings::details() const
{
    QStringList lines;
    if (!system.isEmpty())
        lines.append(u"系统提示词: "_s + cut(system));
    for (const auto& [key, value] : options.items()) {
        const Rule* known = rule(key);
        // The key follows the label in brackets, so the line also shows the name used in the
        // options.
        const QString name = known
            ? QString::fromUtf16(known->label) + u" ("_s + QString::fromLatin1(known->key) + u')'
            : QString::fromStdString(key);
        lines.append(name + u": "_s + cut(valueText(value)));
    }
    if (think)
        lines.append(*think ? u"思考: 开启"_s : u"思考: 关闭"_s);
    if (!format.is_null())
        lines.append(u"输出格式: "_s
            + (format.is_string() ? formatName(format)
                                  : formatName(format) + u' ' + cut(valueText(format))));
    if (!keepAlive.isEmpty())
        lines.append(u"保持加载: "_s + cut(keepAlive));
    return lines.join(u'\n');
}
