#include "cli/commandline.h"

#include "cli/generatecommand.h"
#include "cli/pullcommand.h"

#include "json/terminaltext.h"
#include "query/ollamaapi.h"
#include "settings/ollamahost.h"
#include "settings/settings.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

void print(const nlohmann::ordered_json& object)
{
    std::cout << TerminalText::json(object).toStdString() << std::endl;
}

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

void addTimeout(CLI::App* command, double& timeout)
{
    command->add_option("timeout,--timeout", timeout, "Time limit in seconds")
        ->capture_default_str()
        ->check(CLI::Validator(checkTimeout, "SECONDS"));
}

// Why an OLLAMA_HOST value cannot be used.
const char* faultText(OllamaHost::Fault fault)
{
    switch (fault) {
    case OllamaHost::Fault::Scheme:
        return "only http:// and https:// are used";
    case OllamaHost::Fault::Host:
        return "it names no usable host";
    case OllamaHost::Fault::Port:
        return "the port must be a whole number from 1 to 65535";
    case OllamaHost::Fault::None:
        break;
    }
    return "";
}

// The server from OLLAMA_HOST, as Ollama's own command line takes it; false (after saying why)
// when the variable is set to an address that cannot be used: the default is not used instead.
bool takeServerFromEnvironment()
{
    const std::optional<OllamaHost::Result> host = OllamaHost::fromEnvironment();
    if (!host)
        return true;
    if (!host->ok()) {
        std::cerr << "morvane: " << OllamaHost::variable << " cannot be used ("
                  << faultText(host->fault)
                  << "): " << TerminalText::escaped(host->value.toUtf8()).toStdString()
                  << std::endl;
        return false;
    }
    server.set(host->address);
    return true;
}

} // namespace

int runCommandLine(int argc, char** argv)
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
    auto* show = app.add_subcommand("show", "The details of one model");
    std::string modelName;
    show->add_option("model_name,--model_name", modelName, "The model's name")->required();
    addTimeout(show, timeout);
    auto* ps = app.add_subcommand("ps", "The models currently loaded");
    addTimeout(ps, timeout);
    auto* generate = app.add_subcommand(
        "generate", "Streams a model's answer to a prompt; --verbose adds the server's figures");
    std::string generateModel, prompt;
    bool verbose = false;
    generate->add_option("model", generateModel, "The model's name")->required();
    generate->add_option("prompt", prompt, "The prompt")->required();
    generate->add_flag("--verbose", verbose, "Print the server's timings to standard error");
    auto* pull = app.add_subcommand("pull", "Downloads a model to the server");
    std::string pullModel;
    pull->add_option("name", pullModel, "The model's name")->required();
    auto* rm = app.add_subcommand("rm", "Removes a model from the server");
    std::string rmModel;
    rm->add_option("name", rmModel, "The model's name")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    if (!takeServerFromEnvironment())
        return 2;
    if (generate->parsed())
        return GenerateCommand(
            QString::fromStdString(generateModel), QString::fromStdString(prompt), verbose)
            .run();
    if (pull->parsed())
        return PullCommand(QString::fromStdString(pullModel)).run();

    OllamaApi api;
    try {
        if (isValid->parsed())
            std::cout << (api.isValid(timeout) ? "true" : "false") << std::endl;
        else if (version->parsed())
            print(api.version(versionTimeout).getOrginal());
        else if (tags->parsed())
            print(api.tags(timeout).getOrginal());
        else if (show->parsed())
            print(api.show(QString::fromStdString(modelName), timeout).getOrginal());
        else if (ps->parsed())
            print(api.ps(timeout).members());
        else if (rm->parsed()) {
            api.deleteModel(QString::fromStdString(rmModel));
            std::cout << "deleted '" << TerminalText::escaped(rmModel).toStdString() << "'"
                      << std::endl;
        }
    } catch (const std::exception& e) { // OllamaApiError; anything else is reported alike
        std::cerr << "morvane: " << TerminalText::escaped(e.what()).toStdString() << std::endl;
        return 1;
    }
    return 0;
}
