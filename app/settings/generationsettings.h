#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>

// How a model is asked to answer, beyond the prompt: a system prompt, the model's options, thinking
// on or off, the answer's format, and how long the model stays loaded after it. A member left at
// its default is not sent, so that the model's own setting holds; with every member at its
// default the request is the plain {"model", "prompt"} one.
//
// Values are checked where they are set (setOption(), parseFormat(), checkKeepAlive()): what the
// value holds is what the server is sent.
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

    // One of the options the window offers, with the values it takes.
    struct Rule {
        enum class Type { Real, Integer, Strings };
        const char* key; // Ollama's name
        const char16_t* label; // the dialog's
        const char16_t* shortLabel; // the summary's
        Type type;
        double min = 0;
        double max = 0;
        bool minusOne = false; // -1 is taken too (num_predict: no limit)

        // Whether `value` is one this option takes.
        bool accepts(const nlohmann::ordered_json& value) const;
        // The values taken, as the dialog says them: "0 到 2", "-1，或 1 到 1048576".
        QString range() const;
    };
    // The known options, in the dialog's order.
    static std::span<const Rule> rules();
    static const Rule* rule(std::string_view key);

    // Sets option `key` to `value` (a JSON value: a number, a boolean, a string, for "stop" an
    // array of strings); false, leaving the settings as they were, when a known option does not
    // take it. A null value clears the option.
    bool setOption(const std::string& key, const nlohmann::ordered_json& value);
    // A value typed as JSON would read it: a number, true, false, or a JSON text; anything else
    // is the string as typed.
    static nlohmann::ordered_json readValue(const QString& text);

    // The "format" of `text`: "json", or a JSON text that is an object (a schema); nullopt when
    // it is neither.
    static std::optional<nlohmann::ordered_json> parseFormat(const QString& text);
    // Whether `text` is a keep_alive Ollama reads: a number of seconds, or a duration in Go's
    // syntax ("300ms", "1.5h", "2h45m"); negative keeps the model loaded.
    static bool checkKeepAlive(const QString& text);
    // keep_alive as the request carries it: a number for a plain number of seconds, else the
    // string; null when not set.
    nlohmann::ordered_json keepAliveValue() const;

    // The members a request carries for these settings, as one object in the request's order
    // (empty when nothing is set): for a record of how an answer was asked.
    nlohmann::ordered_json members() const;

    // One item per setting in use, the options first, in the order they were set: "温度 0.2",
    // "种子 42", "上下文 8192", "系统提示词", "思考 关闭", "格式 JSON", "保持加载 5m". Empty
    // when nothing is set.
    QList<QString> summaryItems() const;
    // The items joined by " · ": the status bar's and the history's one line.
    QString summary() const;
    // Every setting in use with its full value, one per line, for a tooltip.
    QString details() const;
};

Q_DECLARE_METATYPE(GenerationSettings)
