// The session's answers as an experiment of single runs, as the history saves them into the
// experiment library.

#include "history/historyentry.h"
#include "sweep/historyexperiment.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds history entries by hand, converts them with HistoryExperiment::of and checks the plan and
// the runs that come out. The plan spans questions, models and variants, with the same number of
// runs for each cell, so a few answers have to be placed in a full grid whose other places are
// marked as not run. Times count from one fixed moment, which keeps the results the same on every
// run.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);

// Time, duration and answer all derive from secondsAfter, so entries can be told apart: 10 gives
// t0 plus 10 s, an elapsed time of 11.5 and, for m1, "answer of m1 at 10". The server is not part
// of the answer.
HistoryEntry entry(const QString& question, const QString& model, const QString& server,
    RunEnd ending, int secondsAfter, const GenerationSettings& settings = {})
{
    HistoryEntry made;
    made.question = question;
    made.model = model;
    made.server = server;
    made.ending = ending;
    made.askedAt = t0.addSecs(secondsAfter);
    made.elapsed = 1.5 + secondsAfter;
    made.settings = settings;
    made.setAnswer(QString(u"answer of "_s + model + u" at "_s + QString::number(secondsAfter)));
    // Only a completed answer gets statistics, so the tests can expect none for stopped and failed
    // runs.
    if (ending == RunEnd::Completed)
        made.stats = ServerStats { 2'000'000'000, 10, 5, 20, 30, 1'000'000'000, u"stop"_s };
    if (ending == RunEnd::Failed)
        made.failure = u"model 'm2' not found (HTTP 404)"_s;
    return made;
}

// Runs lie in one flat list, cell after cell: with 2 runs per cell, index 1 of cell 3 is at 3 * 2
// + 1 = 7. A cell is given as question, model, variant. The reference points into the experiment,
// which must outlive it.
const SweepRun& runOf(const Experiment& experiment, const SweepCell& cell, int index)
{
    return experiment.runs.at(
        experiment.plan.cellIndex(cell) * experiment.plan.runsPerCell + index);
}

} // namespace

class TestHistoryExperiment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cellsOfQuestionsAndModels();
    void otherSettingsAreVariants();
    void runsPerCellStopAtTheCap();
};

// Each answer is a run of its question and its model (a name on another server is another
// model); a question asked twice of a model is its cell's second run; what nobody asked is not
// run.
void TestHistoryExperiment::cellsOfQuestionsAndModels()
{
    // Deliberately not in order of time: the second entry is the earliest, so the start cannot
    // simply be taken from the first.
    const QList<HistoryEntry> entries {
        entry(u"Q1"_s, u"m1"_s, u"http://a:11434"_s, RunEnd::Completed, 10),
        entry(u"Q1"_s, u"m2"_s, u"http://a:11434"_s, RunEnd::Failed, 0),
        entry(u"Q2"_s, u"m1"_s, u"http://a:11434"_s, RunEnd::Stopped, 20),
        entry(u"Q1"_s, u"m1"_s, u"http://a:11434"_s, RunEnd::Completed, 30),
        entry(u"Q1"_s, u"m1"_s, u"http://b:11434"_s, RunEnd::Completed, 40),
    };
    const Experiment experiment = HistoryExperiment::of(entries);
    const SweepPlan& plan = experiment.plan;
    QCOMPARE(plan.questions, (QStringList { u"Q1"_s, u"Q2"_s }));
    const QList<SweepModel> models { { u"m1"_s, std::nullopt, u"http://a:11434"_s },
        { u"m2"_s, std::nullopt, u"http://a:11434"_s },
        { u"m1"_s, std::nullopt, u"http://b:11434"_s } };
    // Models stand in the order they first appear, and m1 is listed twice because its two servers
    // differ.
    QCOMPARE(plan.models, models);
    QVERIFY(plan.variants.isEmpty());
    // Entries 0 and 3 share question, model and server. The fullest cell sets the count for all of
    // them.
    QCOMPARE(plan.runsPerCell, 2);
    // 2 questions, 3 models and 2 runs make 12 places for 5 answers; the remaining 7 still exist,
    // as runs not made.
    QCOMPARE(experiment.runs.size(), qsizetype(plan.runCount()));
    QCOMPARE(experiment.startedAt, t0); // the earliest answer's

    const SweepRun& first = runOf(experiment, { 0, 0, 0 }, 0);
    QVERIFY(first.is(RunEnd::Completed));
    QCOMPARE(first.answer, entries[0].answer());
    QCOMPARE(first.stats, entries[0].stats);
    QCOMPARE(first.total, 11.5);
    QCOMPARE(first.firstChunk, std::nullopt); // the history does not know it
    // Repeated answers keep the order of the entries within their cell.
    QCOMPARE(runOf(experiment, { 0, 0, 0 }, 1).answer, entries[3].answer());

    const SweepRun& failed = runOf(experiment, { 0, 1, 0 }, 0);
    QVERIFY(failed.is(RunEnd::Failed));
    QCOMPARE(failed.failure.message(), entries[1].failure);
    QCOMPARE(failed.stats, std::nullopt);
    // m2 was asked Q1 once, so its second place stays empty instead of repeating the failure.
    QCOMPARE(runOf(experiment, { 0, 1, 0 }, 1).state, SweepRun::State::NotRun);

    const SweepRun& stopped = runOf(experiment, { 1, 0, 0 }, 0);
    QVERIFY(stopped.is(RunEnd::Stopped));
    QCOMPARE(stopped.answer, entries[2].answer());
    QCOMPARE(stopped.stats, std::nullopt);
    QCOMPARE(runOf(experiment, { 1, 1, 0 }, 0).state, SweepRun::State::NotRun);
    QVERIFY(runOf(experiment, { 0, 2, 0 }, 0).is(RunEnd::Completed));
    // The cell stored in each run must lead to the same place as the plan's own numbering, or
    // lookups by cell would find another run.
    for (const SweepRun& run : experiment.runs)
        QCOMPARE(experiment.cellOf(run), plan.cell(run.cell)); // laid out as a sweep lays them
}

// Answers asked with other settings are compared as variants; one set of settings is the
// experiment's own.
void TestHistoryExperiment::otherSettingsAreVariants()
{
    GenerationSettings cold;
    cold.system = u"be brief"_s;
    // The models differ but the settings do not, so no variants arise and the shared settings move
    // to the plan.
    const Experiment same
        = HistoryExperiment::of({ entry(u"Q"_s, u"m"_s, u"s"_s, RunEnd::Completed, 0, cold),
            entry(u"Q"_s, u"n"_s, u"s"_s, RunEnd::Completed, 1, cold) });
    QVERIFY(same.plan.variants.isEmpty());
    QCOMPARE(same.plan.settings, cold);

    // Same question, model and server; only the settings differ, so each entry needs a variant to
    // itself.
    const Experiment two
        = HistoryExperiment::of({ entry(u"Q"_s, u"m"_s, u"s"_s, RunEnd::Completed, 0),
            entry(u"Q"_s, u"m"_s, u"s"_s, RunEnd::Completed, 1, cold) });
    QCOMPARE(two.plan.variants.size(), 2);
    QCOMPARE(two.plan.variants[0].name, u"参数组 1"_s);
    QCOMPARE(two.plan.variants[1].settings, cold);
    // Each variant carries its own settings, so the plan's stay at their defaults.
    QVERIFY(two.plan.settings.isDefault());
    // The two answers fall into different cells, so they do not count as repeats of one.
    QCOMPARE(two.plan.runsPerCell, 1);
    QCOMPARE(runOf(two, { 0, 0, 1 }, 0).answer, u"answer of m at 1"_s);
}

void TestHistoryExperiment::runsPerCellStopAtTheCap()
{
    QList<HistoryEntry> entries;
    // The `<=` makes one entry more than the cap allows, all of them for a single cell.
    for (int i = 0; i <= SweepPlan::maxRuns; ++i)
        entries.append(entry(u"Q"_s, u"m"_s, u"s"_s, RunEnd::Completed, i));
    const Experiment experiment = HistoryExperiment::of(entries);
    QCOMPARE(experiment.plan.runsPerCell, SweepPlan::maxRuns);
    QCOMPARE(experiment.runs.size(), SweepPlan::maxRuns);
    // The surplus is dropped from the end: the last run kept is entry maxRuns - 1, and the entry
    // after it is left out.
    QCOMPARE(experiment.runs.constLast().answer, entries[SweepPlan::maxRuns - 1].answer());
}

QTEST_GUILESS_MAIN(TestHistoryExperiment)
#include "tst_historyexperiment.moc"
