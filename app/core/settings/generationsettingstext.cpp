/*
 * Puts the settings and the refusals of their values into Chinese text. The option names come from
 * a table matched by key, the ranges from the rules themselves, so a changed range needs no change
 * here. summaryItems() yields short pieces that summary() and line() join on one line; details()
 * writes one line for each setting, with long values cut.
 */
#include "settings/generationsettingstext.h"

#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Rule = GenerationSettings::Rule;
using Problem = GenerationSettings::Refusal::Problem;

namespace {

// The labels of the known options, by their key.
struct Labels {
    const char* key;
    const char16_t* label; // the dialog's
    const char16_t* shortLabel; // the summary's
};

// Matched to the rules by key, not by position; a rule missing here still shows, under its key.
constexpr std::array knownLabels {
    Labels { "temperature", u"温度", u"温度" },
    Labels { "top_p", u"Top P", u"Top P" },
    Labels { "top_k", u"Top K", u"Top K" },
    Labels { "seed", u"种子", u"种子" },
    Labels { "num_ctx", u"上下文长度", u"上下文" },
    Labels { "num_predict", u"最大生成长度", u"最大长度" },
    Labels { "repeat_penalty", u"重复惩罚", u"重复惩罚" },
    Labels { "stop", u"停止词", u"停止词" },
};

// An option without words of its own goes by its key.
QString labelOf(const Rule& rule, bool shortened)
{
    for (const Labels& labels : knownLabels) {
        // The string_view makes this compare the characters; two const char* would compare
        // addresses.
        if (std::string_view(labels.key) == rule.key)
            return QString::fromUtf16(shortened ? labels.shortLabel : labels.label);
    }
    return QString::fromLatin1(rule.key);
}

// A tooltip line holds a long value cut, not the whole of it.
constexpr qsizetype detailLength = 200;

// With the default of six digits 1048576 would read 1.04858e+06; fifteen show it whole and still
// give 0.1 as "0.1".
QString number(double value) { return QString::number(value, 'g', 15); }

QString valueText(const ordered_json& value)
{
    // A string is shown without the quotes and escapes dump() would add. Integers, booleans,
    // arrays and objects take the dump() path.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_float())
        return number(value.get<double>());
    return QString::fromStdString(value.dump());
}

QString cut(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    // The limit excludes the ellipsis, so a cut text has 201 characters.
    return line.size() > detailLength ? line.left(detailLength) + u'…' : line;
}

QString formatName(const ordered_json& format)
{
    return format.is_string() ? u"JSON"_s : u"JSON Schema"_s;
}

} // namespace

namespace GenerationSettingsText {

QString label(const Rule& rule) { return labelOf(rule, false); }

// "temperature" gives "0 到 2", "num_predict" gives "-1，或 1 到 1048576".
QString range(const Rule& rule)
{
    if (rule.type == Rule::Type::Strings)
        return u"每行一个，不能为空"_s;
    const QString span = u"%1 到 %2"_s.arg(number(rule.min), number(rule.max));
    return rule.minusOne ? u"-1，或 "_s + span : span;
}

// The first three problems dereference the rule, so a refusal of those kinds must carry one, as
// those from Rule::check() do.
QString reason(const GenerationSettings::Refusal& refusal)
{
    switch (refusal.problem) {
    case Problem::NotANumber: {
        const Rule& rule = *refusal.rule;
        const QString kind = rule.type == Rule::Type::Integer ? u"须为整数，"_s : u"须为数字，"_s;
        // "top_k" gives "须为整数，在 1 到 1000 之间". With -1 allowed, "之间" (between) would not fit the
        // two alternatives, so the wording changes.
        const QString taken
            = rule.minusOne ? QString(u"取 "_s + range(rule)) : u"在 "_s + range(rule) + u" 之间"_s;
        return kind + taken;
    }
    case Problem::OutOfRange: {
        const Rule& rule = *refusal.rule;
        if (rule.minusOne)
            return u"须为 "_s + range(rule);
        return u"须在 "_s + range(rule) + u" 之间"_s;
    }
    case Problem::NoWords:
        return range(*refusal.rule);
    case Problem::NotADuration:
        return u"须为时长，如 5m、1h30m，或秒数"_s;
    case Problem::NotASchema:
        return u"须为 JSON 对象"_s;
    }
    // Each problem returns above; a new one needs its own case, since reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

// Options come first, in the order they were set, then the other settings; details() puts the
// system prompt first instead.
QList<QString> summaryItems(const GenerationSettings& settings)
{
    QList<QString> items;
    for (const auto& [key, value] : settings.options.items()) {
        const Rule* known = GenerationSettings::rule(key);
        if (!known) {
            // An unknown option was stored unchecked and may hold a long text or a whole object,
            // hence the cut.
            items.append(QString::fromStdString(key) + u' ' + cut(valueText(value)));
        } else if (known->type == Rule::Type::Strings) {
            // Stop words are only named here; details() shows the words themselves.
            items.append(labelOf(*known, true));
        } else {
            items.append(labelOf(*known, true) + u' ' + valueText(value));
        }
    }
    if (!settings.system.isEmpty())
        items.append(u"系统提示词"_s);
    // Shown for both choices; only an unset `think` adds nothing.
    if (settings.think)
        items.append(*settings.think ? u"思考 开启"_s : u"思考 关闭"_s);
    if (!settings.format.is_null())
        items.append(u"格式 "_s + formatName(settings.format));
    if (!settings.keepAlive.isEmpty())
        items.append(u"保持加载 "_s + cut(settings.keepAlive));
    return items;
}

QString summary(const GenerationSettings& settings)
{
    return summaryItems(settings).join(u" · "_s);
}

QString line(const GenerationSettings& settings)
{
    // The test comes first so that default settings do not leave the bare prefix.
    return settings.isDefault() ? QString() : u"参数: "_s + summary(settings);
}

QString details(const GenerationSettings& settings)
{
    QStringList lines;
    if (!settings.system.isEmpty())
        lines.append(u"系统提示词: "_s + cut(settings.system));
    for (const auto& [key, value] : settings.options.items()) {
        const Rule* known = GenerationSettings::rule(key);
        // A known option shows both names, as in "温度 (temperature)", an unknown one its key alone.
        const QString name = known
            ? label(*known) + u" ("_s + QString::fromLatin1(known->key) + u')'
            : QString::fromStdString(key);
        // Stop words appear as a JSON array, such as ["a","b"], cut like the other values.
        lines.append(name + u": "_s + cut(valueText(value)));
    }
    if (settings.think)
        lines.append(*settings.think ? u"思考: 开启"_s : u"思考: 关闭"_s);
    const ordered_json& format = settings.format;
    if (!format.is_null())
        lines.append(u"输出格式: "_s
            + (format.is_string() ? formatName(format)
                                  : formatName(format) + u' ' + cut(valueText(format))));
    if (!settings.keepAlive.isEmpty())
        lines.append(u"保持加载: "_s + cut(settings.keepAlive));
    return lines.join(u'\n');
}

} // namespace GenerationSettingsText
