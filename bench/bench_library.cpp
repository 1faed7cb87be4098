// The experiment library's costs: a library of 1,000 saved experiments of 100 runs each (answers
// of 1 KiB), listed and one of them loaded; a run with an answer at the answer cap (4 MiB)
// written through the store on one thread, and through ExperimentLibrary while the GUI thread's
// event loop runs (the longest the loop then went without turning); opening the library; and
// what a full integrity check of that library would cost at every opening.
//   bench_library [experiments]     (default 1000)

#include "generation/worker.h"
#include "library/experimentlibrary.h"
#include "median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int samples = 7;

double since(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// 2 questions × 5 models × 10 runs, every run completed with figures and `answer`.
Experiment experimentOf(const QString& answer)
{
    SweepPlan plan;
    plan.questions = { u"Why is the sky blue?"_s, u"What is a monad?"_s };
    for (int model = 0; model < 5; ++model)
        plan.models.append(
            { u"model-%1:7b"_s.arg(model), 4'000'000'000, u"http://127.0.0.1:11434"_s });
    plan.runsPerCell = 10;
    Experiment experiment = Experiment::of(plan);
    for (SweepRun& run : experiment.runs) {
        run.state = SweepRun::State::Ended;
        run.answer = answer;
        run.stats = ServerStats { 1'000'000'000, 500'000'000, 31, 62'000'000, 40, 400'000'000,
            u"stop"_s };
        run.firstChunk = 0.2;
        run.total = 1.1;
    }
    return experiment;
}

template <typename Call> std::vector<double> timed(int count, Call call)
{
    std::vector<double> seconds;
    for (int each = 0; each < count; ++each) {
        QElapsedTimer timer;
        timer.start();
        call();
        seconds.push_back(since(timer));
    }
    return seconds;
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int experiments = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    auto opened = ExperimentStore::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message()));
        return 1;
    }
    ExperimentStore& store = **opened;

    const Experiment saved = experimentOf(QString(1024, u'x'));
    QElapsedTimer filling;
    filling.start();
    for (int each = 0; each < experiments; ++each) {
        if (!store.save(saved, {}, u"experiment %1"_s.arg(each))) {
            std::fprintf(stderr, "cannot fill the library\n");
            return 1;
        }
    }
    std::printf("library: %d experiments of %lld runs (1 KiB answers), %.0f MB, filled in %.1f s\n",
        experiments, qlonglong(saved.runs.size()), double(QFileInfo(path).size()) / 1e6,
        since(filling));

    const std::vector<double> opens = timed(samples, [&] { (void)ExperimentStore::open(path); });
    std::printf("open: median %.2f ms, max %.2f ms\n", median(opens) * 1e3, largest(opens) * 1e3);

    qsizetype listedCount = 0;
    const std::vector<double> lists = timed(samples, [&] {
        // A store of its own each time, as each call of the window's library opens one.
        auto fresh = ExperimentStore::open(path);
        listedCount = (*fresh)->list().value_or(QList<ExperimentSummary>()).size();
    });
    const std::vector<double> filtered = timed(samples, [&] { (void)store.list(u"MODEL-3"_s); });
    std::printf("list of %lld (open included): median %.1f ms, max %.1f ms (goal: under 1 s); "
                "filtered: median %.1f ms\n",
        qlonglong(listedCount), median(lists) * 1e3, largest(lists) * 1e3, median(filtered) * 1e3);

    const std::vector<double> loads = timed(samples, [&] { (void)store.load(experiments / 2); });
    std::printf("load of one experiment (100 runs): median %.1f ms\n", median(loads) * 1e3);

    // A run at the answer cap, written over and over as a sweep's runs are.
    const QString piece = u"Lorem ipsum dolor sit amet, 中文 "_s;
    const qsizetype pieceBytes = piece.toUtf8().size();
    const qsizetype pieces = Worker::defaultMaxAnswerBytes / pieceBytes;
    const QString capped = piece.repeated(pieces)
        + QString(Worker::defaultMaxAnswerBytes - pieces * pieceBytes, u'x');
    SweepRun large = saved.runs[0];
    large.answer = capped;
    int position = 0;
    const std::vector<double> writes = timed(samples, [&] {
        auto fresh = ExperimentStore::open(path);
        (void)(*fresh)->saveRun(1, position++ % 100, large);
    });
    std::printf("write of a %.1f MiB answer on the calling thread (open included): median %.0f "
                "ms, max %.0f ms\n",
        double(large.answer.toUtf8().size()) / (1 << 20), median(writes) * 1e3,
        largest(writes) * 1e3);

    // The same writes through the library, while the event loop here turns every millisecond.
    {
        ExperimentLibrary library(path);
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(1);
        QElapsedTimer sinceTick;
        double longestGap = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longestGap = std::max(longestGap, since(sinceTick));
            sinceTick.restart();
        });
        std::vector<double> calls;
        int ended = 0;
        QElapsedTimer all;
        all.start();
        sinceTick.start();
        tick.start();
        for (int each = 0; each < samples; ++each) {
            QElapsedTimer call;
            call.start();
            library.saveRun(1, each, large, &loop, [&](const Result<void>&) {
                if (++ended == samples)
                    loop.quit();
            });
            calls.push_back(since(call));
        }
        loop.exec();
        std::printf("the same %d writes through ExperimentLibrary: %.0f ms in all; each call on "
                    "the GUI thread at most %.2f ms; the event loop's longest turn %.1f ms\n",
            samples, since(all) * 1e3, largest(calls) * 1e3, longestGap * 1e3);
    }

    {
        QSqlDatabase check = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        check.setDatabaseName(path);
        check.open();
        QElapsedTimer timer;
        timer.start();
        QSqlQuery(check).exec(u"PRAGMA quick_check"_s);
        const double quick = since(timer);
        timer.restart();
        QSqlQuery(check).exec(u"PRAGMA integrity_check"_s);
        std::printf("were it checked at every opening: quick_check %.0f ms, integrity_check %.0f "
                    "ms\n",
            quick * 1e3, since(timer) * 1e3);
        check.close();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return 0;
}
