#pragma once

#include <string>

namespace CLI {
class App;
}

// `morvane experiments list [FILTER]`, `experiments show ID [--format table|csv|json|markdown]`,
// `experiments export ID FILE`, `experiments rm ID`: the experiment library (ExperimentStore) on
// the command line. list prints a table of the saved experiments, newest first (those whose name
// or a model's name contains FILTER, in any case); show prints one as `compare` prints it, its
// votes after it; export writes it to FILE as the window's export does, in the format that the
// file's suffix names (AtomicFile: a regular file or a new name only); rm deletes it.
//
// A library that does not exist yet is not made: list shows none, and an ID names no experiment.
// Exit status 0 when done, 1 when the library cannot be used, the experiment does not exist or
// the file cannot be written, 2 for arguments that cannot be used (CLI11's).
class ExperimentsCommand {
public:
    struct Options {
        std::string filter;
        long long id = 0;
        std::string format = "table";
        std::string file;
    };

    // The command, its subcommands and their options, which fill `options` when it is parsed.
    static CLI::App* add(CLI::App& app, Options& options);

    // `command` is the one that add() made, parsed.
    ExperimentsCommand(const CLI::App& command, Options options);

    int run();

private:
    const CLI::App& m_command;
    Options m_options;
};
