#pragma once

#include "base/failure.h"
#include "settings/generationsettings.h"

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}

// The generation settings as a command's flags: --system TEXT or --system-file FILE, --option
// KEY=VALUE (repeatable), --think true|false, --format json|FILE.json, --keep-alive DURATION. CLI11
// only collects the texts; settings() checks them once parsing is done, so that every bad value is
// refused in the same words, naming the flag and the value as typed.
class GenerationFlags {
public:
    // `formatFlag` names the answer's format flag in CLI11's form ("--format", or
    // "--format,--answer-format" for two names): a command whose own output has a format calls
    // it something else.
    void addTo(CLI::App* command, const std::string& formatFlag = "--format");

    // The settings the parsed flags give, or why they cannot be used (Failure::Kind::Argument).
    // Once the command that addTo() was given has been parsed.
    Result<GenerationSettings> settings() const;

    // Sets one setting given as KEY=VALUE: a key that names a flag without its dashes
    // ("system", "system-file", "think", "format" or "answer-format", "keep-alive") sets what
    // the flag sets, any other is a model option as --option takes it ("temperature=0.2").
    // Refused in the flags' words after `said`, which names what was typed.
    static Result<void> set(GenerationSettings& settings, const std::string& key,
        const std::string& value, const QString& said);

private:
    std::string m_formatName; // the format flag's first name, for the messages
    std::string m_system;
    std::string m_systemFile;
    std::vector<std::string> m_options;
    std::string m_think;
    std::string m_format;
    std::string m_keepAlive;
    // Given at all: an empty value given is refused, not taken for the default.
    const CLI::Option* m_systemFileFlag = nullptr;
    const CLI::Option* m_thinkFlag = nullptr;
    const CLI::Option* m_formatFlag = nullptr;
    const CLI::Option* m_keepAliveFlag = nullptr;
};
