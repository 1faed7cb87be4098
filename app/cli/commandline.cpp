#include "cli/commandline.h"

#include "cli/chatcommand.h"
#include "cli/commandinput.h"
#include "cli/comparecommand.h"
#include "cli/experimentscommand.h"
#include "cli/generatecommand.h"
#include "cli/generationflags.h"
#include "cli/modeltable.h"
#include "cli/nearestword.h"
#include "cli/pullcommand.h"

#include "base/standardstream.h"
#include "query/ollamaapi.h"
#include "settings/ollamahost.h"
#include "settings/settings.h"
#include "text/terminaltext.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The status a shell reports for a program that SIGPIPE ended: what a command whose reader has
// gone ends with, quietly.
constexpr int readerGoneStatus = 128 + SIGPIPE;

void printLine(const QByteArray& line) { StandardStream::out().write(line + '\n'); }

void print(const nlohmann::ordered_json& object) { printLine(TerminalText::json(object)); }

// A time limit is a number of seconds above 0 and at most OllamaApi::maxTimeout; "nan" and "inf",
// which the conversion accepts, are not.
std::string checkTimeout(const std::string& text)
{
    std::size_t used = 0;
    double seconds = 0;
    try {
        seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == text.size() && seconds > 0 && seconds <= OllamaApi::maxTimeout)
        return {};
    return "the time limit must be a number of seconds above 0 and at most "
        + std::to_string(int(OllamaApi::maxTimeout));
}

// Positional unless the command has a positional argument of its own.
void addTimeout(CLI::App* command, double& timeout, bool positional = true)
{
    command
        ->add_option(
            positional ? "timeout,--timeout" : "--timeout", timeout, "Time limit in seconds")
        ->capture_default_str()
        ->check(CLI::Validator(checkTimeout, "SECONDS"));
}

// The server from OLLAMA_HOST, as Ollama's own command line takes it; false (after saying why)
// when the variable is set to an address that cannot be used: the default is not used instead.
bool takeServerFromEnvironment()
{
    const std::optional<QString> value = OllamaHost::fromEnvironment();
    if (!value)
        return true;
    const Result<QString> address = OllamaHost::parse(*value);
    if (!address) {
        StandardStream::err().write(QByteArray("morvane: ") + OllamaHost::variable
            + " cannot be used (" + address.error().message(Failure::Language::English).toUtf8()
            + "): " + TerminalText::escaped(OllamaHost::masked(*value).toUtf8()) + '\n');
        return false;
    }
    server.set(*address);
    return true;
}

void printFailure(const Failure& failure)
{
    const QString& message = failure.message(Failure::Language::English);
    StandardStream::err().write("morvane: " + TerminalText::escaped(message.toUtf8()) + '\n');
}

// The exit status once the writes are taken into account: a reader that has gone ends the
// command quietly, another failed write to standard output fails it, with the reason on standard
// error while that still takes it.
int afterWrites(int status)
{
    if (StandardStream::out().readerGone() || StandardStream::err().readerGone())
        return readerGoneStatus;
    if (const Result<void> out = StandardStream::out().state(); !out) {
        printFailure(out.error());
        return 1;
    }
    if (!StandardStream::err().state())
        return 1;
    return status;
}

// Prints what a query gave, or its failure; the process's exit status.
template <typename Value, typename Print> int report(const Result<Value>& result, Print print)
{
    if (!result) {
        printFailure(result.error());
        return 1;
    }
    if constexpr (std::is_void_v<Value>)
        print();
    else
        print(*result);
    return 0;
}

// A mistake in the first argument, which names the command, in words that say which command was
// meant; CLI11's own ("A subcommand is required") does not.
void printNoCommand(const QByteArray& said)
{
    StandardStream::err().write("morvane: " + said + "\nRun with --help for more information.\n");
}

// Why `word` names no command of `app`, with the nearest command's name when one is near; empty
// when it names one.
QByteArray unknownCommand(const CLI::App& app, const std::string& word)
{
    QStringList names;
    for (const CLI::App* command : app.get_subcommands(std::function<bool(const CLI::App*)>())) {
        if (command->check_name(word))
            return {};
        names.append(QString::fromStdString(command->get_name()));
        for (const std::string& alias : command->get_aliases())
            names.append(QString::fromStdString(alias));
    }
    QByteArray said = "unknown command '" + TerminalText::escaped(word) + "'";
    if (const QString nearest = NearestWord::among(QString::fromStdString(word), names);
        !nearest.isEmpty())
        said += "; did you mean '" + nearest.toUtf8() + "'?";
    return said;
}

int run(int argc, char** argv);

} // namespace

// The command line's boundary: what a library threw that nothing on the way caught is reported
// like any failure.
int runCommandLine(int argc, char** argv)
{
    // A write to a pipe whose reader has gone fails with EPIPE instead of killing the process, so
    // that the command ends its transfer and leaves with the status a shell expects. (libcurl's
    // transfers need SIGPIPE ignored as well.)
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        printFailure(Failure::unforeseen(e));
    }
    return afterWrites(status);
}

namespace {

int run(int argc, char** argv)
{
    CLI::App app {
        "Morvane: try out a local Ollama server. Without arguments it opens its window; "
        "with a command it runs one query against $OLLAMA_HOST (host, host:port or URL), by "
        "default http://127.0.0.1:11434.",
        "morvane"
    };
    app.set_version_flag("--version", MORVANE_VERSION);
    app.require_subcommand(1);

    double timeout = OllamaApi::queryTimeout;
    double versionTimeout = OllamaApi::versionTimeout;
    auto* isValid = app.add_subcommand(
        "isValid", "Is the server reachable? Prints its reply, then true or false");
    addTimeout(isValid, timeout);
    auto* version = app.add_subcommand("version", "The server's version");
    addTimeout(version, versionTimeout);
    auto* tags = app.add_subcommand("tags", "The installed models");
    addTimeout(tags, timeout);
    auto* list = app.add_subcommand("list",
        "The installed models as a table, as ollama list prints it; those whose name "
        "begins with PATTERN (in any case) when one is given");
    list->alias("ls");
    std::string listPattern;
    list->add_option("pattern", listPattern, "The beginning of the names listed");
    addTimeout(list, timeout, false);
    auto* show = app.add_subcommand("show", "The details of one model");
    std::string modelName;
    show->add_option("model_name,--model_name", modelName, "The model's name")->required();
    addTimeout(show, timeout);
    auto* ps = app.add_subcommand("ps", "The models currently loaded");
    addTimeout(ps, timeout);
    GenerateCommand::Options generateOptions, runOptions;
    auto* generate = GenerateCommand::add(app, "generate",
        "Streams a model's answer to a prompt (without one, or with -, the prompt is read from "
        "standard input), a thinking model's thinking to standard error; --verbose adds the "
        "server's figures",
        generateOptions);
    auto* runCommand = GenerateCommand::add(app, "run",
        "generate, under the name ollama gives it; without a prompt, a conversation as chat holds "
        "one on a terminal, else the prompt read from standard input",
        runOptions);
    ChatCommand::Options chatOptions;
    auto* chat = ChatCommand::add(app, chatOptions);
    auto* pull = app.add_subcommand("pull", "Downloads a model to the server");
    std::string pullModel;
    pull->add_option("name", pullModel, "The model's name")->required();
    auto* rm = app.add_subcommand("rm", "Removes a model from the server");
    std::string rmModel;
    rm->add_option("name", rmModel, "The model's name")->required();
    CompareCommand::Options compareOptions;
    auto* compare = CompareCommand::add(app, compareOptions);
    // --format is the table's form here, so the answer's format has the longer name only.
    GenerationFlags compareFlags;
    compareFlags.addTo(compare, "--answer-format");
    ExperimentsCommand::Options experimentsOptions;
    auto* experiments = ExperimentsCommand::add(app, experimentsOptions);

    if (argc > 1 && argv[1][0] != '-') {
        if (const QByteArray said = unknownCommand(app, argv[1]); !said.isEmpty()) {
            printNoCommand(said);
            return 2;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The help, the version or the mistake, through the checked streams.
        std::ostringstream out, err;
        const int status = app.exit(e, out, err);
        StandardStream::out().write(QByteArray::fromStdString(out.str()));
        if (status != 0 && app.get_subcommands().empty()) {
            // Options before any command, a toolkit's ("-platform xcb") among them.
            printNoCommand("give a command before '" + TerminalText::escaped(argv[1]) + "'");
            return 2;
        }
        StandardStream::err().write(QByteArray::fromStdString(err.str()));
        return status == 0 ? 0 : 2;
    }

    // The library asks no server.
    if (experiments->parsed())
        return ExperimentsCommand(*experiments, experimentsOptions).run();

    const GenerateCommand::Options* asked = generate->parsed() ? &generateOptions
        : runCommand->parsed()                                 ? &runOptions
                                                               : nullptr;
    Result<GenerationSettings> settings;
    if (asked || compare->parsed() || chat->parsed()) {
        settings = asked        ? asked->flags.settings()
            : compare->parsed() ? compareFlags.settings()
                                : chatOptions.flags.settings();
        if (!settings) {
            printFailure(settings.error());
            return 2;
        }
    }
    if (!takeServerFromEnvironment())
        return 2;
    // `run` without a prompt on a terminal holds a conversation, as `ollama run` does; with a
    // pipe it asks what the pipe holds, as generate does.
    if (asked == &runOptions && runOptions.promptGiven->count() == 0 && isatty(STDIN_FILENO))
        return ChatCommand(QString::fromStdString(runOptions.model), runOptions.verbose,
            runOptions.hideThinking, std::move(*settings))
            .run();
    if (asked) {
        const Result<QString> question = asked->question();
        if (!question) {
            printFailure(question.error());
            return 2;
        }
        return GenerateCommand(*asked, *question, std::move(*settings)).run();
    }
    if (chat->parsed())
        return ChatCommand(QString::fromStdString(chatOptions.model), chatOptions.verbose,
            chatOptions.hideThinking, std::move(*settings))
            .run();
    if (pull->parsed())
        return PullCommand(QString::fromStdString(pullModel)).run();
    if (compare->parsed())
        return CompareCommand(compareOptions, std::move(*settings)).run();

    OllamaApi api;
    const auto printRecord = [](const auto& record) { print(record.getOrginal()); };
    if (isValid->parsed())
        return report(
            api.isValid(timeout), [](bool valid) { printLine(valid ? "true" : "false"); });
    if (version->parsed())
        return report(api.version(versionTimeout), printRecord);
    if (tags->parsed())
        return report(api.tags(timeout), printRecord);
    if (list->parsed()) {
        const QString pattern = QString::fromStdString(listPattern);
        return report(api.tagsQuietly(timeout), [&](const Tags& tags) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            StandardStream::out().write(ModelTable::text(tags.models, pattern, now).toUtf8());
        });
    }
    if (show->parsed())
        return report(api.show(QString::fromStdString(modelName), timeout), printRecord);
    if (ps->parsed())
        return report(api.ps(timeout), [](const Ps& ps) { print(ps.members()); });
    if (rm->parsed())
        return report(api.deleteModel(QString::fromStdString(rmModel)),
            [&] { printLine("deleted '" + TerminalText::escaped(rmModel) + "'"); });
    return 0;
}

} // namespace
