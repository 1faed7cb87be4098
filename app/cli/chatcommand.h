#pragma once

#include "cli/generationflags.h"
#include "settings/generationsettings.h"

#include <QString>

#include <string>

namespace CLI {
class App;
}

class InterruptSignal;
class Worker;
struct Question;
struct RunOutcome;

// `morvane chat MODEL [--verbose] [--hidethinking]`: a conversation with a model, as `ollama run
// MODEL` holds one. Each line of standard input is the next turn, asked of the chat endpoint with
// every turn before it, its answer streamed to standard output and followed by an empty line;
// "/clear" starts a new conversation, "/bye" or the end of input ends the command. On a terminal
// the prompt ">>> " on standard error asks for each line, and a turn that fails says why there and
// the prompt comes back; from a pipe or a file the first failed turn ends the command, since the
// lines after it were written for a conversation that now lacks a turn. With `verbose` each turn's
// figures follow on standard error, as `generate --verbose` prints them.
//
// Ctrl+C stops the answer that streams (what it showed stays in the conversation); pressed again
// during that answer, or while a line is awaited, it ends the command.
//
// Exit status 0; 1 when a turn failed or was refused, at once for a server without the chat
// endpoint; 2 for a line that cannot be read (past the conversation's bound, not UTF-8); 130
// for Ctrl+C.
class ChatCommand {
public:
    struct Options {
        std::string model;
        bool verbose = false;
        bool hideThinking = false;
        GenerationFlags flags;
    };

    // The subcommand, its arguments and flags, which fill `options` when it is parsed.
    static CLI::App* add(CLI::App& app, Options& options);

    ChatCommand(QString model, bool verbose, bool hideThinking, GenerationSettings settings = {});

    int run();

    static constexpr int interruptedStatus = 130; // 128 + SIGINT, as a shell reports it

private:
    // Asks `question` and streams its answer to standard output; its outcome goes to `outcome`.
    // Returns the presses of Ctrl+C while it ran.
    int ask(Worker& worker, InterruptSignal& interrupts, const Question& question,
        RunOutcome& outcome) const;

    QString m_model;
    bool m_verbose;
    bool m_hideThinking;
    GenerationSettings m_settings;
};
