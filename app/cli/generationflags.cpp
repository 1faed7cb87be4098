/*
 * Turns the texts CLI11 collected into checked GenerationSettings. addTo() registers the options
 * and keeps their CLI::Option pointers; after the parse, settings() asks those pointers which
 * flags were given and hands the texts to the setters below, which set() also reaches from a key
 * and a value. A setter changes the settings only once its value has passed, else it returns a
 * refusal that begins with `said`, and the first refusal ends the work. addTo() has to come first,
 * as settings() dereferences the pointers, and the object must not move before the parse, because
 * CLI11 writes into its members by reference.
 */
#include "cli/generationflags.h"

#include "cli/commandinput.h"

#include <CLI/CLI.hpp>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Rule = GenerationSettings::Rule;
using Problem = GenerationSettings::Refusal::Problem;

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

std::unexpected<Failure> refused(const QString& message)
{
    return std::unexpected(Failure(Failure::Kind::Argument, message));
}

// Up to 15 significant digits without trailing zeros: a bound of 2.0 prints as 2, and 2147483647
// prints in full, where the default 6 digits would give 2.14748e+09.
QString number(double value) { return QString::number(value, 'g', 15); }

// The values an option takes, in the command line's words: "a number from 0 to 2".
QString range(const Rule& rule)
{
    // Word lists are described without bounds, so min and max are not looked at for them.
    if (rule.type == Rule::Type::Strings)
        return u"a word that is not empty"_s;
    const QString span = u"from %1 to %2"_s.arg(number(rule.min), number(rule.max));
    const QString kind = rule.type == Rule::Type::Integer ? u"a whole number "_s : u"a number "_s;
    // With minusOne set, an integer rule from 0 to 10 reads "-1 or a whole number from 0 to 10".
    return (rule.minusOne ? u"-1 or "_s : QString()) + kind + span;
}

// Why a value is refused, in the command line's words, after the flag and the value as typed.
QString reason(const GenerationSettings::Refusal& refusal)
{
    switch (refusal.problem) {
    case Problem::NotANumber:
    case Problem::OutOfRange:
    case Problem::NoWords:
        // Only the three problems above read refusal.rule, so the pointer must be set for them;
        // the other cases do not touch it.
        return text(refusal.rule->key) + u" must be "_s + range(*refusal.rule);
    case Problem::NotADuration:
        return u"give seconds (0 unloads the model after the answer, -1 keeps it loaded) or a "
               "duration such as 5m or 1h30m"_s;
    case Problem::NotASchema:
        return u"the file does not hold a JSON schema (a JSON object)"_s;
    }
    // Reached only by a Problem without a case above, which is undefined behaviour in a release
    // build: a new enumerator needs its own case.
    Q_UNREACHABLE();
}

// A stop word as typed: a JSON string or array is read ("\n" is a line feed), anything else,
// a number or a boolean too, is the word itself.
std::vector<ordered_json> stopWords(const std::string& value)
{
    const ordered_json read = GenerationSettings::readValue(text(value));
    if (read.is_string())
        return { read };
    // An array gives one word per element, and an empty array gives none; the elements' types are
    // not looked at here.
    if (read.is_array())
        return { read.begin(), read.end() };
    // Built from the typed text and not from `read`: 42 reads as a number, but the stop word is
    // the string "42".
    return { ordered_json(value) };
}

} // namespace

void GenerationFlags::addTo(CLI::App* command, const std::string& formatFlag)
{
    // "--format,--answer-format" leaves "--format"; without a comma find() gives npos and substr()
    // keeps the whole name.
    m_formatName = formatFlag.substr(0, formatFlag.find(','));
    // Needed only for the exclusion below; no member keeps it, since settings() copies m_system
    // whether the flag was given or not.
    CLI::Option* system
        = command->add_option("--system", m_system, "The system prompt (empty: the model's own)");
    // A long system prompt cannot pass through the command line.
    m_systemFileFlag
        = command
              ->add_option("--system-file", m_systemFile,
                  "The system prompt from a file, UTF-8, at most "
                      + std::to_string(CommandInput::maxSystemPromptBytes >> 20) + " MiB")
              ->type_name("FILE")
              ->excludes(system);
    // One KEY=VALUE a time, so that a prompt after the flag stays the prompt.
    command
        ->add_option("--option", m_options,
            "A model option as KEY=VALUE, e.g. temperature=0.2, seed=42, num_ctx=8192; "
            "repeatable, stop gathers its words")
        ->allow_extra_args(false)
        ->type_name("KEY=VALUE");
    // Collected as text instead of a bool, so that setThink() judges the value and words the
    // refusal, not CLI11.
    m_thinkFlag
        = command->add_option("--think", m_think, "Thinking on or off")->type_name("true|false");
    m_formatFlag = command
                       ->add_option(formatFlag, m_format,
                           "The answer's format: json, or a JSON schema's file")
                       ->type_name("json|FILE.json");
    m_keepAliveFlag = command
                          ->add_option("--keep-alive", m_keepAlive,
                              "How long the model stays loaded after the answer: 5m, 1h30m, "
                              "seconds, 0 to unload, -1 to keep")
                          ->type_name("DURATION");
}

namespace {

// Each setting from its text as typed; refused after `said`, the flag and the value as typed.

Result<void> setSystemFile(GenerationSettings& settings, const std::string& path, const QString& said)
{
    const Result<QString> system = CommandInput::systemPrompt(text(path));
    if (!system)
        return refused(said + u": "_s + system.error().message(Failure::Language::English));
    settings.system = *system;
    return {};
}

// A model option; the words of several "stop" gather, in place of the first among the options.
Result<void> setOption(GenerationSettings& settings, const std::string& key,
    const std::string& value, const QString& said)
{
    if (key.empty())
        return refused(said + u": give it as KEY=VALUE"_s);
    const Rule* rule = GenerationSettings::rule(key);
    ordered_json option;
    if (rule && rule->type == Rule::Type::Strings) {
        // Starts from the words gathered so far, so the list only grows: stop=a followed by
        // stop=["b","c"] gives a, b, c. The whole list is then set again under the same key, which
        // is why the words must be appended to a copy and not set alone.
        option = settings.options.value(key, ordered_json::array());
        for (ordered_json& word : stopWords(value))
            option.push_back(std::move(word));
    } else {
        // An unknown key has no rule and comes here too; whether it is accepted is left to
        // GenerationSettings::setOption().
        option = GenerationSettings::readValue(text(value));
    }
    if (const auto set = settings.setOption(key, option); !set)
        return refused(said + u": "_s + reason(set.error()));
    return {};
}

Result<void> setThink(GenerationSettings& settings, const std::string& value, const QString& said)
{
    // The match is exact: "True", "1" and an empty text are refused.
    if (value != "true" && value != "false")
        return refused(said + u": give true or false"_s);
    settings.think = value == "true";
    return {};
}

Result<void> setFormat(GenerationSettings& settings, const std::string& value, const QString& said)
{
    // The bare word wins over a file of that name, which can still be given as ./json.
    if (value == "json") {
        settings.format = "json";
        return {};
    }
    const Result<QString> file = CommandInput::schema(text(value));
    // A file over the size bound gets just its own message. Other failures may come from a
    // mistyped word, such as "jsn" taken for a path, so they also name the two accepted forms.
    if (!file && file.error().kind() == Failure::Kind::TooLarge)
        return refused(said + u": "_s + file.error().message(Failure::Language::English));
    if (!file)
        return refused(said + u": give json or a JSON schema's file ("_s
            + file.error().message(Failure::Language::English) + u')');
    const auto schema = GenerationSettings::parseSchema(*file);
    if (!schema)
        return refused(said + u": "_s + reason(schema.error()));
    settings.format = *schema;
    return {};
}

Result<void> setKeepAlive(
    GenerationSettings& settings, const std::string& value, const QString& said)
{
    const QString keepAlive = text(value);
    if (const auto taken = GenerationSettings::checkKeepAlive(keepAlive); !taken)
        return refused(said + u": "_s + reason(taken.error()));
    // Kept as typed, not converted; the check above only decides whether it may be used.
    settings.keepAlive = keepAlive;
    return {};
}

} // namespace

Result<void> GenerationFlags::set(GenerationSettings& settings, const std::string& key,
    const std::string& value, const QString& said)
{
    if (key == "system") {
        settings.system = text(value);
        return {};
    }
    if (key == "system-file")
        return setSystemFile(settings, value, said);
    if (key == "think")
        return setThink(settings, value, said);
    // Both names work here, whichever one addTo() was given for the command line.
    if (key == "format" || key == "answer-format")
        return setFormat(settings, value, said);
    if (key == "keep-alive")
        return setKeepAlive(settings, value, said);
    // A mistyped flag name ends up here as well and is treated as a model option's key.
    return setOption(settings, key, value, said);
}

Result<GenerationSettings> GenerationFlags::settings() const
{
    GenerationSettings settings;
    // No count() is needed, because an empty prompt is the same as none given. CLI11 refuses
    // --system together with --system-file, so the file below does not overwrite a typed prompt.
    settings.system = text(m_system);
    if (m_systemFileFlag->count() > 0) {
        if (auto set = setSystemFile(settings, m_systemFile, u"--system-file "_s + text(m_systemFile)); !set)
            return std::unexpected(set.error());
    }
    for (const std::string& given : m_options) {
        // Only the first sign splits, so the value may hold more of them: stop=a=b gives the key
        // "stop" and the value "a=b".
        const std::size_t equals = given.find('=');
        const QString said = u"--option "_s + text(given);
        // Must come before the split: npos + 1 wraps to 0, and the whole text would become both
        // key and value.
        if (equals == std::string::npos)
            return refused(said + u": give it as KEY=VALUE"_s);
        if (auto set = setOption(settings, given.substr(0, equals), given.substr(equals + 1), said); !set)
            return std::unexpected(set.error());
    }
    if (m_thinkFlag->count() > 0) {
        if (auto set = setThink(settings, m_think, u"--think "_s + text(m_think)); !set)
            return std::unexpected(set.error());
    }
    if (m_formatFlag->count() > 0) {
        // Names the flag by its first name, even when it was typed by its second.
        const QString said = text(m_formatName) + u' ' + text(m_format);
        if (auto set = setFormat(settings, m_format, said); !set)
            return std::unexpected(set.error());
    }
    if (m_keepAliveFlag->count() > 0) {
        if (auto set = setKeepAlive(settings, m_keepAlive, u"--keep-alive "_s + text(m_keepAlive)); !set)
            return std::unexpected(set.error());
    }
    return settings;
}
