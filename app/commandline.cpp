/*
 * Runs one query for the command line: CLI11 picks the subcommand, the matching OllamaApi call is
 * made, and its result goes to standard output. The returned exit status is 0 when the call
 * completed, 1 when it threw OllamaApiError and 2 for arguments that do not parse.
 */
#include "commandline.h"

#include "ollamaapi.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

namespace {

// Records are written as indented JSON text in readable UTF-8, so that a person can read them
// and a script can parse them.
void print(const nlohmann::ordered_json &object)
{
    // The replace handler substitutes U+FFFD for invalid UTF-8, where dump() would throw by
    // default.
    std::cout << object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << std::endl;
}

} // namespace

int runCommandLine(int argc, char **argv)
{
    CLI::App app { "Morvane: try out a local Ollama server. Without arguments it opens its window; "
                   "with a command it runs one query against http://127.0.0.1:11434.",
                   "morvane" };
    app.set_version_flag("--version", MORVANE_VERSION);
    app.require_subcommand(1);

    auto *isValid = app.add_subcommand("isValid", "Is the server reachable? Prints its reply, then true or false");
    auto *version = app.add_subcommand("version", "The server's version");
    double timeout = 0.1;
    // The two names let the limit be given as "version 2" or "version --timeout 2".
    version->add_option("timeout,--timeout", timeout, "Time limit in seconds")->capture_default_str();
    auto *tags = app.add_subcommand("tags", "The installed models");
    auto *show = app.add_subcommand("show", "The details of one model");
    std::string modelName;
    show->add_option("model_name,--model_name", modelName, "The model's name")->required();
    auto *ps = app.add_subcommand("ps", "The models currently loaded");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        // Help and version requests also arrive as exceptions. Success derives from ParseError, so
        // this handler must come first, or --help would end with status 2.
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return 2;
    }

    OllamaApi api;
    try {
        // An answer of false still ends with status 0.
        if (isValid->parsed())
            std::cout << (api.isValid() ? "true" : "false") << std::endl;
        else if (version->parsed())
            print(api.version(timeout).getOrginal());
        else if (tags->parsed())
            print(api.tags().getOrginal());
        else if (show->parsed())
            print(api.show(QString::fromStdString(modelName)).getOrginal());
        else if (ps->parsed())
            print(api.ps().members());
    } catch (const OllamaApiError &e) {
        std::cerr << "morvane: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
