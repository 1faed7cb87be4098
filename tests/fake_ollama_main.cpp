// A stand-in Ollama server for end-to-end scripts: serves the healthy default routes until
// SIGTERM or SIGINT, then prints the requests it received, one a line.
//   fake_ollama [--port N] [--pace MS] [--generate FIXTURE.ndjson] [--hang METHOD:PATH]...
//               [--model NAME=FIXTURE.ndjson]...
// --hang makes that route accept the request and then stay silent, without a status line, until
// the client goes away (a server busy loading a model, or stuck); it may be given several times.
// --model lists NAME among the models (the first given the smallest) and answers its questions
// with that stream, so that models compared show answers and figures of their own; it may be given
// several times.

#include "fakeollama.h"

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
                              "[--model NAME=FIXTURE.ndjson]...\n";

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
    std::vector<std::pair<std::string, std::string>> models; // name, stream of tests/data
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
            const std::string model = i + 1 < argc ? argv[++i] : "";
            const size_t equals = model.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == model.size())
                return usage(
                    "--model needs NAME=FIXTURE, e.g. llama3.2=generate-stream-llama3.2.ndjson");
            models.emplace_back(model.substr(0, equals), model.substr(equals + 1));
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
    if (!models.empty()) {
        QByteArray list = R"({"models":[)";
        qint64 size = 1300000000;
        for (const auto& [name, fixture] : models) {
            const QByteArray model = QByteArray::fromStdString(name);
            if (!list.endsWith('['))
                list += ',';
            list += R"({"name":")" + model + R"(","model":")" + model + R"(","size":)"
                + QByteArray::number(size) + "}";
            size += 700000000;
            server.routeModel(model,
                FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(QString::fromStdString(fixture)),
                    std::chrono::milliseconds(pace)));
        }
        server.route("GET", "/api/tags", FakeOllama::Reply::json(list + "]}"));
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
