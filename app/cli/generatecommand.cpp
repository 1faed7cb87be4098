/*
 * Sends one prompt to a model and writes the answer as it arrives. add() binds the arguments to
 * Options, question() then takes the prompt from them or from standard input, and run() generates
 * with it. The answer goes to standard output; thinking, timings and errors go to standard error.
 */
#include "cli/generatecommand.h"

#include "cli/commandinput.h"
#include "cli/terminalanswer.h"

#include "base/standardstream.h"
#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "text/terminaltext.h"

#include <CLI/CLI.hpp>

using namespace Qt::StringLiterals;

// add() sets promptGiven, so this can be called only after it, once the command line is parsed. A
// "-" means standard input only as the sole word; "a - b" is joined like any other prompt.
Result<QString> GenerateCommand::Options::question() const
{
    // As `ollama run` takes a prompt piped to it: all of standard input, its line feeds kept.
    if (promptGiven->count() == 0 || prompt == std::vector<std::string> { "-" })
        return CommandInput::prompt();
    QStringList words;
    for (const std::string& word : prompt)
        words.append(QString::fromStdString(word));
    return words.join(u' ');
}

CLI::App* GenerateCommand::add(
    CLI::App& app, const std::string& name, const std::string& description, Options& options)
{
    auto* command = app.add_subcommand(name, description);
    command->add_option("model", options.model, "The model's name")->required();
    options.promptGiven = command->add_option("prompt", options.prompt,
        "The prompt, its words joined by spaces; - or none: standard input");
    command->add_flag("--verbose", options.verbose, "Print the server's timings to standard error");
    command->add_flag("--hidethinking", options.hideThinking,
        "Leave out a thinking model's thinking, which otherwise goes to standard error");
    options.flags.addTo(command, "--format,--answer-format");
    return command;
}

GenerateCommand::GenerateCommand(
    const Options& options, QString prompt, GenerationSettings settings)
    : m_model(QString::fromStdString(options.model))
    , m_prompt(std::move(prompt))
    , m_verbose(options.verbose)
    , m_hideThinking(options.hideThinking)
    , m_settings(std::move(settings))
{
}

int GenerateCommand::run()
{
    Chatbot bot;
    bot.setForTerminal(true);
    TerminalAnswer answer(StandardStream::out(), m_hideThinking ? nullptr : &StandardStream::err());
    const Result<void> generated = bot.generate(
        m_model, m_prompt,
        // An answer that cannot be written is not read further.
        [&](const Chatbot::Chunk& chunk) { return !chunk || answer.write(*chunk); }, {},
        m_settings);
    // Finished before the streams are checked and before an error is written, so that the message
    // comes after the answer.
    answer.finish();
    if (StandardStream::anyFailed())
        return 1; // the command line's boundary says why

    // Generation can return without an error and still have no final statistics, which counts as a
    // failure too. Past the test of reason, finalStats() is therefore set and --verbose can read
    // it.
    QString reason;
    if (!generated)
        reason = generated.error().message(Failure::Language::English);
    else if (!bot.finalStats())
        reason
            = ReplyFault { ReplyFault::Reason::NoFinalLine, {} }.words(Failure::Language::English);
    if (!reason.isEmpty()) {
        StandardStream::err().write("morvane: " + TerminalText::escaped(reason.toUtf8()) + '\n');
        return 1;
    }
    if (m_verbose)
        StandardStream::err().write('\n' + bot.finalStats()->verboseText().toUtf8());
    return 0;
}
