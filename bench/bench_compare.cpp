// The experiment's own cost, and what a second server gains: 3 questions × 3 models × 2 variants
// × 3 runs (54 runs) against stand-in servers whose replies have fixed delays (a load before the
// first line, a pause between lines), against the sum of the same 54 requests made one after
// another by `curl -s -N` against one server in the same run. The experiment runs in this process
// (ModelSweep with an event loop, as the window and the command line run it) over two servers, and
// over one; `morvane compare` runs it as a program over two. Model 0 takes twice as long a run as
// models 1 and 2, so that model 0 on one server and the other two on the other give each server
// half of the work. Prints the median round of each (rounds alternate) and the ratios; the goals:
// over two servers at most 0.55 of the curl sum, over one at most 1.05 of it.
//   bench_compare [rounds]        (default 3)

#include "fakeollama.h"
#include "median.h"
#include "settings/settings.h"
#include "sweep/modelsweep.h"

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

const QStringList questions { u"Why is the sky blue?"_s, u"What is 17 × 23?"_s,
    u"Name three rivers."_s };
const QList<double> temperatures { 0.2, 0.8 };
constexpr int modelCount = 3;
constexpr int runsPerCell = 3;

QString modelName(int i) { return u"bench-model-%1"_s.arg(i); }

// Model 0 loads for 90 ms, the others for 15 ms; each then streams 30 lines 2 ms apart: some 150
// and 75 ms a run.
void serveModels(FakeOllama& server)
{
    for (int i = 0; i < modelCount; ++i) {
        QList<QByteArray> words;
        for (int w = 0; w < 30; ++w)
            words.append("word" + QByteArray::number(w) + ' ');
        const std::chrono::milliseconds load(i == 0 ? 90 : 15);
        const FakeOllama::Reply::Figures figures { 1'000'000'000, load.count() * 1'000'000, 31,
            57'305'000, 30, 60'000'000, "stop" };
        server.routeModel(modelName(i).toUtf8(),
            FakeOllama::Reply::generateStream(modelName(i).toUtf8(), words, figures, load, 2ms));
    }
}

// The plan, model 0 on `first` and the others on `second` (the same server for one).
SweepPlan planOn(const QString& first, const QString& second)
{
    SweepPlan plan;
    plan.questions = questions;
    for (int i = 0; i < modelCount; ++i)
        plan.models.append(SweepModel { modelName(i), std::nullopt, i == 0 ? first : second });
    for (const double temperature : temperatures) {
        SweepVariant variant { u"t=%1"_s.arg(temperature), {} };
        (void)variant.settings.setOption("temperature", temperature);
        plan.variants.append(variant);
    }
    plan.runsPerCell = runsPerCell;
    return plan;
}

double experimentSeconds(const SweepPlan& plan)
{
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
    if (!process.waitForFinished(120'000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// The same 54 requests against one server, one curl process after another: the sum of their
// wall times.
double curlSeconds(const QString& url)
{
    double sum = 0;
    for (int i = 0; i < modelCount; ++i) {
        for (const double temperature : temperatures) {
            for (const QString& question : questions) {
                const QString body
                    = uR"({"model":"%1","prompt":"%2","options":{"temperature":%3}})"_s
                          .arg(modelName(i), question)
                          .arg(temperature);
                for (int run = 0; run < runsPerCell; ++run) {
                    const double seconds = timedRun(
                        u"curl"_s, { u"-s"_s, u"-N"_s, url + u"/api/generate"_s, u"-d"_s, body });
                    if (seconds < 0)
                        return -1;
                    sum += seconds;
                }
            }
        }
    }
    return sum;
}

double compareSeconds(const QString& first, const QString& second)
{
    QStringList arguments;
    arguments << u"compare"_s;
    for (const QString& question : questions)
        arguments << u"--prompt"_s << question;
    for (const double temperature : temperatures)
        arguments << u"--variant"_s << u"t=%1:temperature=%1"_s.arg(temperature);
    arguments << u"--runs"_s << QString::number(runsPerCell);
    for (int i = 0; i < modelCount; ++i)
        arguments << (i == 0 ? modelName(i) : second + u'#' + modelName(i));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OLLAMA_HOST"_s, first);
    return timedRun(QStringLiteral(MORVANE_BINARY), arguments, environment);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    FakeOllama a;
    FakeOllama b;
    for (FakeOllama* fake : { &a, &b }) {
        fake->serveDefaults();
        serveModels(*fake);
    }
    server.set(a.url());

    std::vector<double> two, one, program, curl;
    for (int round = 0; round < rounds; ++round) {
        two.push_back(experimentSeconds(planOn(a.url(), b.url())));
        one.push_back(experimentSeconds(planOn(a.url(), a.url())));
        program.push_back(compareSeconds(a.url(), b.url()));
        curl.push_back(curlSeconds(a.url()));
        if (two.back() < 0 || one.back() < 0 || program.back() < 0 || curl.back() < 0) {
            std::printf("round %d: a run failed\n", round + 1);
            return 1;
        }
    }
    const double t = median(two), o = median(one), p = median(program), c = median(curl);
    std::printf(
        "%d questions x %d models x %zu variants x %d runs = %lld runs, median of %d rounds\n",
        int(questions.size()), modelCount, std::size_t(temperatures.size()), runsPerCell,
        planOn({}, {}).runCount(), rounds);
    std::printf("%-40s %10s %8s\n", "", "seconds", "ratio");
    std::printf("%-40s %10.3f %7.3fx\n", "experiment, two servers (in process)", t, t / c);
    std::printf("%-40s %10.3f %7.3fx\n", "morvane compare, two servers (program)", p, p / c);
    std::printf("%-40s %10.3f %7.3fx\n", "experiment, one server (in process)", o, o / c);
    std::printf("%-40s %10.3f %7.3fx\n", "curl, one server, sum of the runs", c, 1.0);
    std::printf("goal: two servers at most 0.55x curl: %s\n", t <= 0.55 * c ? "met" : "missed");
    std::printf("goal: one server at most 1.05x curl: %s\n", o <= 1.05 * c ? "met" : "missed");
    return 0;
}
