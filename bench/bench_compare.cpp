// The model sweep's own cost: a sweep of 5 models × 3 runs against the fake server, each model's
// reply with fixed delays of its own (a load before the first line, a pause between lines),
// against the sum of the same 15 requests made one after another by `curl -s -N` against the same
// server in the same run. Prints the wall time of the sweep in this process and of `morvane
// compare` as a program, the sum of the curl runs, and the ratios (the goal for the sweep: at
// most 1.05). Rounds alternate sweep and curl; the median round of each is printed.
//   bench_compare [rounds]        (default 3)

#include "fakeollama.h"
#include "generation/modelsweep.h"
#include "median.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int modelCount = 5;
constexpr int runsPerModel = 3;
const QString prompt = u"Why is the sky blue?"_s;

QString modelName(int i) { return u"bench-model-%1"_s.arg(i); }

// Model i loads for 80 + 20·i ms and streams 30 lines 3 ms apart: about 170 to 250 ms a run.
void serveModels(FakeOllama& server)
{
    for (int i = 0; i < modelCount; ++i) {
        QList<QByteArray> words;
        for (int w = 0; w < 30; ++w)
            words.append("word" + QByteArray::number(w) + ' ');
        const FakeOllama::Reply::Figures figures { 1'000'000'000, 80'000'000 + i * 20'000'000, 31,
            57'305'000, 30, 90'000'000, "stop" };
        server.routeModel(modelName(i).toUtf8(),
            FakeOllama::Reply::generateStream(modelName(i).toUtf8(), words, figures,
                std::chrono::milliseconds(80 + 20 * i), 3ms));
    }
}

double sweepSeconds()
{
    SweepPlan plan;
    plan.prompt = prompt;
    for (int i = 0; i < modelCount; ++i)
        plan.models.append(SweepModel { modelName(i), std::nullopt });
    plan.runsPerModel = runsPerModel;
    ModelSweep sweep;
    QEventLoop loop;
    QObject::connect(&sweep, &ModelSweep::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    sweep.start(plan);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const SweepRun& run : sweep.runs()) {
        if (!run.is(RunEnd::Completed))
            return -1;
    }
    return seconds;
}

// Wall time of one run of `program`, in seconds; -1 if it failed.
double timedRun(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The same requests, one curl process after another: the sum of their wall times.
double curlSeconds(const QString& url)
{
    double sum = 0;
    for (int i = 0; i < modelCount; ++i) {
        const QString body = uR"({"model":"%1","prompt":"%2"})"_s.arg(modelName(i), prompt);
        for (int run = 0; run < runsPerModel; ++run) {
            const double seconds = timedRun(
                u"curl"_s, { u"-s"_s, u"-N"_s, url + u"/api/generate"_s, u"-d"_s, body });
            if (seconds < 0)
                return -1;
            sum += seconds;
        }
    }
    return sum;
}

double compareSeconds(const QString& url)
{
    QStringList arguments { u"compare"_s, u"--prompt"_s, prompt, u"--runs"_s,
        QString::number(runsPerModel) };
    for (int i = 0; i < modelCount; ++i)
        arguments.append(modelName(i));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OLLAMA_HOST"_s, url);
    return timedRun(QStringLiteral(MORVANE_BINARY), arguments, environment);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    FakeOllama fake;
    fake.serveDefaults();
    serveModels(fake);
    server.set(fake.url()); // the sweep's client asks the setting's server

    std::vector<double> sweep, compare, curl;
    for (int round = 0; round < rounds; ++round) {
        sweep.push_back(sweepSeconds());
        compare.push_back(compareSeconds(fake.url()));
        curl.push_back(curlSeconds(fake.url()));
        if (sweep.back() < 0 || compare.back() < 0 || curl.back() < 0) {
            std::printf("round %d: a run failed\n", round + 1);
            return 1;
        }
    }
    const double s = median(sweep), m = median(compare), c = median(curl);
    std::printf("%d models x %d runs, median of %d rounds\n", modelCount, runsPerModel, rounds);
    std::printf("%-26s %10s %8s\n", "", "seconds", "ratio");
    std::printf("%-26s %10.3f %7.3fx\n", "sweep (in process)", s, s / c);
    std::printf("%-26s %10.3f %7.3fx\n", "morvane compare (program)", m, m / c);
    std::printf("%-26s %10.3f %7.3fx\n", "curl, sum of the runs", c, 1.0);
    std::printf("goal: sweep at most 1.05x curl: %s\n", s <= 1.05 * c ? "met" : "missed");
    return 0;
}
