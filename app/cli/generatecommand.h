#pragma once

#include "cli/generationflags.h"
#include "settings/generationsettings.h"

#include <QString>

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}

// `morvane generate MODEL [PROMPT...] [--verbose] [--hidethinking]`, and `run`, the same under
// the name `ollama run` gives it: streams the answer to standard output as it arrives and, with
// `verbose`, the server's figures to standard error at the end. A thinking model's thinking goes
// to standard error before the answer (TerminalAnswer), or nowhere with --hidethinking. Exit
// status 0 when the reply ended with its final line, 1 on a failure, with its reason on standard
// error. `settings` go into the request as they are (the command line has checked them).
class GenerateCommand {
public:
    struct Options {
        std::string model;
        std::vector<std::string> prompt; // its words, joined by spaces as `ollama run` joins them
        bool verbose = false;
        bool hideThinking = false;
        GenerationFlags flags;
        const CLI::Option* promptGiven = nullptr;

        // The prompt as given, or (none given, or "-") all of standard input; Kind::TooLarge or
        // Kind::Argument when standard input cannot be used.
        Result<QString> question() const;
    };

    // The subcommand `name`, its arguments and flags, which fill `options` when it is parsed.
    static CLI::App* add(
        CLI::App& app, const std::string& name, const std::string& description, Options& options);

    // The parsed command, asking `prompt` (its question()).
    GenerateCommand(const Options& options, QString prompt, GenerationSettings settings);

    int run();

private:
    QString m_model;
    QString m_prompt;
    bool m_verbose;
    bool m_hideThinking;
    GenerationSettings m_settings;
};
