// The command line's start-up cost: `morvane version` and `morvane tags` against `curl -s` for the
// same requests on the fake server at 127.0.0.1:11434, each run many times by turns; prints the
// median of each and the ratio of medians (the goal: at most 2).
//   bench_cli [runs]        (default 100; needs port 11434 free)

#include "fakeollama.h"
#include "median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Wall time of one run of `program`, in milliseconds; -1 if it failed.
double timedRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(10'000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    FakeOllama server(11434);
    server.serveDefaults();

    std::printf("%-8s %12s %12s %8s\n", "request", "morvane ms", "curl ms", "ratio");
    for (const auto& [command, path] : { std::pair { u"version"_s, u"/api/version"_s },
             std::pair { u"tags"_s, u"/api/tags"_s } }) {
        std::vector<double> morvane, curl;
        for (int i = 0; i < runs; ++i) {
            morvane.push_back(timedRun(QStringLiteral(MORVANE_BINARY), { command }));
            curl.push_back(timedRun(u"curl"_s, { u"-s"_s, u"http://127.0.0.1:11434"_s + path }));
        }
        if (std::ranges::count(morvane, -1.0) || std::ranges::count(curl, -1.0)) {
            std::printf("%s: a run failed\n", qPrintable(command));
            return 1;
        }
        const double m = median(morvane), c = median(curl);
        std::printf("%-8s %12.2f %12.2f %7.2fx\n", qPrintable(command), m, c, m / c);
    }
    return 0;
}
