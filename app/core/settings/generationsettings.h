#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>

// How a model is asked to answer, beyond the prompt: a system prompt, the model's options, thinking
// on or off, the answer's format, and how long the model stays loaded after it. A member left at
// its default is not sent, so that the model's own setting holds; with every member at its
// default the request is the plain {"model", "prompt"} one.
//
// Values are checked where they are set (setOption(), parseSchema(), checkKeepAlive()): what the
// value holds is what the server is sent. The words for them are those of the window
// (GenerationSettingsText) and of the command line (GenerationFlags).
struct GenerationSettings {
    QString system; // "system"; empty: the model's own
    // "options", in the order they were set: the known ones checked against their rules, any
    // other key passed on as given, since Ollama accepts any option the runner knows.
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    std::optional<bool> think; // "think"; nullopt: the model's default
    // "format": null for text, the string "json", or a JSON schema (an object).
    nlohmann::ordered_json format;
    // "keep_alive" as typed: a duration in Go's syntax ("5m", "1h30m") is sent as a string, a
    // plain number of seconds ("0" unloads after the answer, "-1" keeps it loaded) as a number,
    // as Ollama reads either. Empty: the server's default.
    QString keepAlive;

    bool operator==(const GenerationSettings&) const = default;

    bool isDefault() const { return *this == GenerationSettings(); }

    struct Refusal;
    // What was taken (nothing, where the value is the caller's own), or why it is refused.
    template <typename T> using Checked = std::expected<T, Refusal>;

    // One of the options the window offers, with the values it takes.
    struct Rule {
        enum class Type { Real, Integer, Strings };
        const char* key; // Ollama's name
        Type type;
        double min = 0;
        double max = 0;
        bool minusOne = false; // -1 is taken too (num_predict: no limit)

        Checked<void> check(const nlohmann::ordered_json& value) const;
    };
    // The known options, in the dialog's order.
    static std::span<const Rule> rules();
    static const Rule* rule(std::string_view key);

    // Why a value is refused: what is wrong with it and, for an option, the option's rule, whose
    // range says what it takes. Each of the window and the command line words it in its own
    // language.
    struct Refusal {
        enum class Problem {
            NotANumber, // no number, or for a whole-number option no whole one
            OutOfRange, // a number outside the option's range
            NoWords, // stop words that are none, or one of them empty
            NotADuration, // a keep_alive that Ollama does not read
            NotASchema, // a format that is no JSON object
        };
        Problem problem;
        const Rule* rule = nullptr; // the option's, for the first three

        bool operator==(const Refusal&) const = default;
    };

    // Sets option `key` to `value` (a JSON value: a number, a boolean, a string, for "stop" an
    // array of strings); refused, leaving the settings as they were, when a known option does not
    // take it. A null value clears the option.
    Checked<void> setOption(const std::string& key, const nlohmann::ordered_json& value);
    // A value typed as JSON would read it: a number, true, false, or a JSON text; anything else
    // is the string as typed.
    static nlohmann::ordered_json readValue(const QString& text);

    // The "format" of a JSON schema typed as `text`: a JSON text that is an object.
    static Checked<nlohmann::ordered_json> parseSchema(const QString& text);
    // Whether `text` is a keep_alive Ollama reads: a number of seconds, or a duration in Go's
    // syntax ("300ms", "1.5h", "2h45m"); negative keeps the model loaded.
    static Checked<void> checkKeepAlive(const QString& text);
    // keep_alive as the request carries it: a number for a plain number of seconds, else the
    // string; null when not set.
    nlohmann::ordered_json keepAliveValue() const;

    // The members a request carries for these settings, as one object in the request's order
    // (empty when nothing is set): for a record of how an answer was asked.
    nlohmann::ordered_json members() const;
};

Q_DECLARE_METATYPE(GenerationSettings)

// The settings in use on one line, in the words of whoever shows them (the window's "参数: 温度
// 0.2 · 种子 42"), empty when none is: handed to the documents of the core that name them.
using SettingsLine = QString (*)(const GenerationSettings& settings);
