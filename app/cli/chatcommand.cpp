/*
 * Holds a conversation on standard input: run() reads a line, handles the slash commands itself
 * and turns anything else into a question built on the earlier turns. ask() gives that question to
 * the worker and spins a local event loop until the outcome arrives, writing the answer as it
 * grows. The outcome then decides whether the turn joins the conversation, is reported as failed
 * or ends the command. The interrupt descriptor is shared: the line reader has it between turns,
 * and a notifier watches it during an answer.
 */
#include "cli/chatcommand.h"

#include "cli/terminalanswer.h"

#include "cli/interruptsignal.h"
#include "cli/lineinput.h"

#include "base/standardstream.h"
#include "generation/chatbot.h"
#include "generation/conversation.h"
#include "generation/replyfault.h"
#include "generation/worker.h"
#include "text/terminaltext.h"

#include <CLI/CLI.hpp>

#include <QEventLoop>
#include <QSocketNotifier>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void say(const QString& reason)
{
    StandardStream::err().write("morvane: " + TerminalText::escaped(reason.toUtf8()) + '\n');
}

// Why a turn that ran brought no whole answer, in the command line's words; empty when it did.
QString failureOf(const RunOutcome& outcome)
{
    // Tested before the general case, since a missing route is itself a failure and would
    // otherwise get only its plain message.
    if (outcome.failure && outcome.failure->isMissingRoute())
        return u"the server has no /api/chat (Ollama before 0.1.14?): upgrade Ollama"_s;
    if (outcome.failure)
        return outcome.failure->message(Failure::Language::English);
    // A reply that ended as completed but brought no figures never sent its final line, so it may
    // be cut short. A turn the user stopped has no figures either, but is not a failure and falls
    // through to the empty text.
    if (outcome.end == RunEnd::Completed && !outcome.stats)
        return ReplyFault { ReplyFault::Reason::NoFinalLine, {} }.words(Failure::Language::English);
    return {};
}

} // namespace

CLI::App* ChatCommand::add(CLI::App& app, Options& options)
{
    auto* chat = app.add_subcommand("chat",
        "A conversation with a model: each line of standard input is the next turn, asked with "
        "every turn before it (on a terminal after the prompt >>>); /clear starts a new "
        "conversation, /bye or the end of input ends it; --verbose adds each turn's figures");
    chat->add_option("model", options.model, "The model's name")->required();
    chat->add_flag("--verbose", options.verbose, "Print each turn's timings to standard error");
    chat->add_flag("--hidethinking", options.hideThinking,
        "Leave out a thinking model's thinking, which otherwise goes to standard error");
    options.flags.addTo(chat, "--format,--answer-format");
    chat->footer(
        "Ctrl+C stops the answer; a second Ctrl+C, or one while a line is awaited, ends the "
        "command. Exit status: 0; 1 when a turn failed or was refused (from a pipe or a file the "
        "first one ends the command); 2 for arguments or a line that cannot be used; 130 for "
        "Ctrl+C.");
    return chat;
}

ChatCommand::ChatCommand(
    QString model, bool verbose, bool hideThinking, GenerationSettings settings)
    : m_model(std::move(model))
    , m_verbose(verbose)
    , m_hideThinking(hideThinking)
    , m_settings(std::move(settings))
{
}

int ChatCommand::run()
{
    InterruptSignal interrupts;
    if (!interrupts.isValid()) {
        say(u"cannot take Ctrl+C for the conversation"_s);
        return 1;
    }
    const bool terminal = isatty(STDIN_FILENO) == 1;
    // Given the interrupt descriptor too, so that Ctrl+C while a line is awaited comes back as a
    // read of kind Interrupted.
    LineInput input(STDIN_FILENO, interrupts.fd(), Conversation::maxBytes);
    Chatbot bot;
    bot.setForTerminal(true);
    Worker worker(nullptr, bot);
    Conversation conversation;
    int status = 0;
    for (;;) {
        if (terminal)
            StandardStream::err().write(">>> ");
        const Result<LineInput::Read> read = input.next();
        // The shell's prompt, or what is said next, on a line of its own.
        if (terminal && (!read || read->kind != LineInput::Read::Kind::Line))
            StandardStream::err().write("\n");
        if (!read) {
            say(read.error().message(Failure::Language::English));
            return 2;
        }
        if (read->kind == LineInput::Read::Kind::Interrupted)
            return interruptedStatus;
        if (read->kind == LineInput::Read::Kind::End)
            return status;
        // Trimmed only to recognise blank lines and commands, so " /bye " ends the conversation
        // too; the question below takes the line as it was typed.
        const QString command = read->line.trimmed();
        if (command.isEmpty())
            continue;
        if (command == u"/bye"_s)
            return status;
        if (command == u"/clear"_s) {
            conversation.clear();
            if (terminal)
                StandardStream::err().write("Cleared session context\n");
            continue;
        }

        const Result<Question> question = conversation.followUp(
            Question { read->line, {}, read->line, m_settings, m_model, {} });
        // When the question is refused, ask() is skipped and this stays as constructed, with no
        // presses; the refusal's own message is reported instead.
        RunOutcome outcome;
        int presses = 0;
        if (question)
            presses = ask(worker, interrupts, *question, outcome);
        if (StandardStream::anyFailed())
            return 1; // the command line's boundary says why
        // One press only stopped the answer, and the conversation goes on with what was shown; two
        // or more during the same answer end the command.
        if (presses > 1)
            return interruptedStatus;
        const QString failure
            = question ? failureOf(outcome) : question.error().message(Failure::Language::English);
        if (!failure.isEmpty()) {
            say(failure);
            // A server without the route would fail each later turn as well, so this ends the
            // command even on a terminal.
            if (!terminal || (outcome.failure && outcome.failure->isMissingRoute()))
                return 1;
            // Kept for the rest of the conversation: later turns that succeed do not set it back,
            // so /bye or the end of input still returns 1.
            status = 1;
            continue;
        }
        // A stopped answer stays as far as it was shown, for the next turn to go on from.
        if (!outcome.answer.isEmpty() || outcome.end == RunEnd::Completed)
            conversation.append(outcome);
        if (m_verbose && outcome.stats)
            StandardStream::err().write('\n' + outcome.stats->verboseText().toUtf8());
        if (outcome.shown)
            StandardStream::out().write("\n");
    }
}

int ChatCommand::ask(Worker& worker, InterruptSignal& interrupts, const Question& question,
    RunOutcome& outcome) const
{
    // Also the context object of the connections below, which therefore end with this call. The
    // worker outlives it, and without that the next turn would still run these handlers on dead
    // locals.
    QEventLoop loop;
    int presses = 0;
    qsizetype written = 0;
    QSocketNotifier pressed(interrupts.fd(), QSocketNotifier::Read);
    QObject::connect(&pressed, &QSocketNotifier::activated, &loop, [&] {
        // Taking the presses also empties the descriptor's pending state; the notifier would
        // otherwise keep firing for the same press.
        presses += interrupts.take();
        worker.cancel(); // tells its outcome at once
    });
    // The thinking goes to standard error, apart from the answer, or nowhere.
    TerminalAnswer terminal(
        StandardStream::out(), m_hideThinking ? nullptr : &StandardStream::err());
    // The signal carries the whole answer so far, not the new piece, so `written` marks what is
    // already out: after "Hel", a signal with "Hello" writes only "lo". The slice relies on the
    // answer never getting shorter.
    QObject::connect(&worker, &Worker::Output, &loop, [&](const QString& answer) {
        // An answer that cannot be written is not read further.
        if (!terminal.write(QStringView(answer).sliced(written)))
            worker.cancel();
        written = answer.size();
    });
    QObject::connect(&worker, &Worker::ended, &loop, [&](const RunOutcome& ended) {
        outcome = ended;
        loop.quit();
    });
    // Submitted only after the handlers are connected, so that no output or outcome is missed.
    worker.submit(question);
    worker.startWhenFree();
    loop.exec();
    terminal.finish();
    // A press that came as the answer ended by itself stopped it all the same.
    return presses + interrupts.take();
}
