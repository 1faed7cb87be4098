#pragma once

#include "cli/terminalanswer.h"

#include "settings/generationsettings.h"
#include "sweep/modelsweep.h"

#include <QString>

#include <string>
#include <vector>

namespace CLI {
class App;
}

// `morvane compare (--prompt TEXT... | --prompts FILE) MODEL|URL#MODEL... [--variant
// 'NAME:KEY=VALUE,...']... [--runs N] [--unload-first] [--unload] [--discard-first] [--yes]
// [--format table|csv|json|markdown] [--verbose]`: an experiment, every question asked of every
// model with every variant, each such cell N times, through the same ModelSweep as the window's
// comparison: one run after another on each server, the servers at once. A line per run goes to
// standard error as it ends ("llama3.2:1b run 1/3: completed in 2.31 s", or the failure's text);
// once every run has ended the table goes to standard output, so that standard output is the
// table alone and can be piped. `--prompt -` reads a prompt from standard input. With `--verbose`
// each answer is written to standard error under a line that names its run, as it streams while
// no other server's answer does, else whole once it has ended; a thinking model's thinking before
// it, as generate shows it (TerminalAnswer), unless `--hidethinking`.
//
// With `--save [--name NAME]` the experiment goes into the experiment library as it runs: saved
// before its first run, each run written as it ends (ExperimentRecorder), so that a crash loses at
// most the run that was streaming; "saved as experiment N" goes to standard error once every write
// has ended. A library that cannot be opened stops the command before anything is asked; a write
// that fails later is told once and the experiment goes on. Either makes the exit status 1.
//
// Exit status 0 when every run completed, 1 when any failed (the table is printed all the same),
// 2 for arguments that cannot be used (CLI11's, an empty prompt, a variant or an address that
// cannot be read, more than 10,000 runs without --yes).
class CompareCommand {
public:
    struct Options {
        std::vector<std::string> prompts;
        std::string promptsFile;
        std::vector<std::string> models;
        std::vector<std::string> variants;
        int runs = 1;
        bool unloadFirst = false;
        bool unload = false;
        bool discardFirst = false;
        bool yes = false;
        std::string format = "table";
        bool verbose = false;
        bool hideThinking = false;
        bool save = false;
        std::string name; // empty: the first prompt's first line
    };

    // The subcommand, its options and their checks, which fill `options` when it is parsed.
    static CLI::App* add(CLI::App& app, Options& options);

    CompareCommand(Options options, GenerationSettings settings);

    int run();

private:
    // The plan the options give, or why they give none (a message for standard error).
    Result<SweepPlan> plan() const;
    Result<QStringList> questions() const;
    Result<QList<SweepModel>> models() const;
    Result<QList<SweepVariant>> variants() const;
    // What a progress line names a run by: its model, and its server, variant and question where
    // the plan has several.
    QString runName(const ModelSweep& sweep, int run) const;
    void runEnded(const ModelSweep& sweep, int run);
    void answerShown(const ModelSweep& sweep, int run, const QString& answer);
    void showFrom(const ModelSweep& sweep, int run); // --verbose: run's answer under its line

    Options m_options;
    GenerationSettings m_settings;
    int m_shownRun = -1; // --verbose: the run whose answer is being written
    qsizetype m_shownLength = 0; // ... how much of it
    std::optional<TerminalAnswer> m_shown; // ... and where
    QList<int> m_deferred; // --verbose: runs that ended while it streamed, told after it
    Failure m_lastFailure; // the failure the last progress line told
};
