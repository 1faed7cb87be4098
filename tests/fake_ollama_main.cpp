// A stand-in Ollama server for end-to-end scripts: serves the healthy default routes until
// SIGTERM or SIGINT, then prints the requests it received, one a line.
//   fake_ollama [--port N] [--pace MS] [--generate FIXTURE.ndjson] [--hang METHOD:PATH]...
//               [--model NAME]...
// --model gives that model an answer of its own, asked through /api/generate or /api/chat: the
// default answer after a load delay of its own, with figures of its own on the final line (a
// comparison of models shows them apart); a name the model list lacks is added to it. It may be
// given several times.
// --hang makes that route accept the request and then stay silent, without a status line, until
// the client goes away (a server busy loading a model, or stuck); it may be given several times.

#include "fakeollama.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool parseNumber(const char* text, long max, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0 && value <= max;
}

const char* const usageText = "usage: fake_ollama [--port N] [--pace MS] "
                              "[--generate FIXTURE.ndjson] [--hang METHOD:PATH]... "
                              "[--model NAME]...\n";

// The default answer for model `index` of the --model list, in the shape of the generate or the
// chat endpoint: its words after a load of its own, and figures that set it apart from the others.
FakeOllama::Reply modelReply(
    const std::string& name, int index, std::chrono::milliseconds pace, bool chat)
{
    QList<QByteArray> words;
    for (const QByteArray& line :
        FakeOllama::fixtureLines(QStringLiteral("generate-stream-llama3.2.ndjson"))) {
        const auto object = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (object.is_object() && !object.value("done", false))
            words.append(QByteArray::fromStdString(object.value("response", std::string())));
    }
    const qint64 i = index;
    const FakeOllama::Reply::Figures figures { 1'061'429'875 + i * 420'000'000,
        300'000'000 + i * 250'000'000, 31 + i * 4, 57'305'000 + i * 31'000'000, 44 + i * 9,
        433'850'000 + i * 290'000'000, "stop" };
    const auto stream = chat ? &FakeOllama::Reply::chatStream : &FakeOllama::Reply::generateStream;
    return stream(QByteArray::fromStdString(name), words, figures,
        std::chrono::milliseconds(150 + 120 * index), pace);
}

// The default model list with every name of `models` that it lacks added, sizes of their own.
QByteArray tagsWith(const std::vector<std::string>& models)
{
    auto tags = nlohmann::ordered_json::parse(
        FakeOllama::fixture(QStringLiteral("tags.json")).toStdString());
    for (size_t i = 0; i < models.size(); ++i) {
        const bool listed = std::ranges::any_of(tags["models"],
            [&](const auto& model) { return model.value("name", "") == models[i]; });
        if (!listed)
            tags["models"].push_back({ { "name", models[i] }, { "model", models[i] },
                { "modified_at", "2025-05-04T17:37:44.706015396-07:00" },
                { "size", 800'000'000 + qint64(i) * 1'100'000'000 },
                { "digest", "0000000000000000000000000000000000000000000000000000000000000000" },
                { "details", { { "format", "gguf" }, { "parameter_size", "1B" } } } });
    }
    return QByteArray::fromStdString(tags.dump());
}

int usage(const char* problem)
{
    std::fprintf(stderr, "fake_ollama: %s\n%s", problem, usageText);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long port = 11434;
    long pace = 20;
    std::string generate; // a stream of tests/data to answer every question with
    std::vector<std::pair<std::string, std::string>> hanging; // method, path
    std::vector<std::string> models; // with answers of their own
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::printf("%s", usageText);
            return 0;
        }
        if (option == "--hang") {
            const std::string route = i + 1 < argc ? argv[++i] : "";
            const size_t colon = route.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == route.size()
                || route[colon + 1] != '/')
                return usage("--hang needs METHOD:PATH, e.g. GET:/api/tags");
            hanging.emplace_back(route.substr(0, colon), route.substr(colon + 1));
            continue;
        }
        if (option == "--model") {
            if (i + 1 >= argc || !*argv[i + 1])
                return usage("--model needs a model's name");
            models.emplace_back(argv[++i]);
            continue;
        }
        if (option == "--generate" && i + 1 < argc) {
            generate = argv[++i];
            continue;
        }
        if (option != "--port" && option != "--pace")
            return usage(("unknown option " + option).c_str());
        if (i + 1 >= argc)
            return usage((option + " needs a value").c_str());
        long& target = option == "--port" ? port : pace;
        if (!parseNumber(argv[++i], option == "--port" ? 65535 : 3600000, target))
            return usage((option + " needs a non-negative number, not " + argv[i]).c_str());
    }

    // Blocked before the server starts its threads, so that they inherit the mask and the
    // signals are only ever taken here by sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FakeOllama server(static_cast<quint16>(port));
    server.serveDefaults(std::chrono::milliseconds(pace));
    if (!generate.empty())
        server.route("POST", "/api/generate",
            FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(QString::fromStdString(generate)),
                std::chrono::milliseconds(pace)));
    if (!models.empty())
        server.route("GET", "/api/tags", FakeOllama::Reply::json(tagsWith(models)));
    for (size_t i = 0; i < models.size(); ++i) {
        const auto answer = modelReply(models[i], int(i), std::chrono::milliseconds(pace), false);
        const auto turn = modelReply(models[i], int(i), std::chrono::milliseconds(pace), true);
        // Asked without its tag, a model is its ":latest", as Ollama reads the name.
        QList<QByteArray> names { QByteArray::fromStdString(models[i]) };
        if (const std::string latest = ":latest"; models[i].ends_with(latest))
            names.append(
                QByteArray::fromStdString(models[i].substr(0, models[i].size() - latest.size())));
        for (const QByteArray& name : names) {
            server.routeModel(name, answer);
            server.routeChat(name, turn);
        }
    }
    for (const auto& [method, path] : hanging)
        server.route(QByteArray::fromStdString(method), QByteArray::fromStdString(path),
            FakeOllama::Reply().hang());
    std::printf("listening on %s\n", qPrintable(server.url()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    // What the client asked, one request a line, for the script that started the server.
    for (const FakeOllama::Request& request : server.requests())
        std::printf("%s %s %s\n", request.method.constData(), request.target.constData(),
            request.body.constData());
    std::fflush(stdout);
    return 0;
}
