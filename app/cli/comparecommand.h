#pragma once

#include "cli/terminalanswer.h"

#include "generation/modelsweep.h"
#include "settings/generationsettings.h"

#include <QString>

#include <string>
#include <vector>

namespace CLI {
class App;
}

// `morvane compare --prompt TEXT MODEL... [--runs N] [--unload] [--format table|csv|json|markdown]
// [--verbose]`: asks every model the same prompt, one run after another, through the same sweep
// as the window's comparison. A line per run goes to standard error as it ends ("llama3.2:1b run
// 1/3: completed in 2.31 s", or the failure's text); once every run has ended the table goes to
// standard output, so that standard output is the table alone and can be piped. `--prompt -`
// reads the prompt from standard input. With `--verbose` each answer is written to standard error
// as it streams, under a line that names its run; a thinking model's thinking before it, as
// generate shows it (TerminalAnswer), unless `--hidethinking`.
//
// Exit status 0 when every run completed, 1 when any failed (the table is printed all the same),
// 2 for arguments that cannot be used (CLI11's, or an empty prompt).
class CompareCommand {
public:
    struct Options {
        std::string prompt;
        std::vector<std::string> models;
        int runs = 1;
        bool unload = false;
        std::string format = "table";
        bool verbose = false;
        bool hideThinking = false;
    };

    // The subcommand, its options and their checks, which fill `options` when it is parsed.
    static CLI::App* add(CLI::App& app, Options& options);

    CompareCommand(Options options, GenerationSettings settings);

    int run();

private:
    // The models of the plan, with their sizes where the server lists them.
    QList<SweepModel> models() const;
    void runEnded(const ModelSweep& sweep, int run);
    void answerShown(const ModelSweep& sweep, int run, const QString& answer);
    QByteArray output(const ModelSweep& sweep) const;

    Options m_options;
    GenerationSettings m_settings;
    int m_shownRun = -1; // --verbose: the run whose answer is being written
    qsizetype m_shownLength = 0; // ... how much of it
    std::optional<TerminalAnswer> m_shown; // ... and where
    Failure m_lastFailure; // the failure the last progress line told
};
