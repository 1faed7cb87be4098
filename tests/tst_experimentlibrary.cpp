// The experiment library as the window uses it: calls on a thread of the library's own, a
// running sweep recorded run by run, votes after it, and a write that fails told once.
#include "library/experimentlibrary.h"
#include "library/experimentrecorder.h"

#include "fakeollama.h"
#include "rawconnection.h"
#include "settings/settings.h"
#include "sweep/modelsweep.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

SweepPlan planOf(const QStringList& models, int runs)
{
    SweepPlan plan;
    plan.questions = { u"Why is the sky blue?"_s };
    for (const QString& name : models)
        plan.models.append(SweepModel { name, std::nullopt });
    plan.runsPerCell = runs;
    return plan;
}

SavedExperiment loaded(const QString& path, qint64 id)
{
    auto store = ExperimentStore::open(path);
    if (!store)
        return {};
    return (*store)->load(id).value_or(SavedExperiment());
}

} // namespace

class TestExperimentLibrary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void recordsARunningSweep();
    void writesAfterTheSave();
    void failedSaveToldOnce();
    void callsOffTheGuiThread();
    void goneContextIsNotCalled();
    void destructorWritesWhatWaits();

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeOllama> m_server;
    QByteArray m_xdg;
    QString path() const { return ExperimentStore::defaultPath(); }
};

void TestExperimentLibrary::init()
{
    // The library where the program keeps it, in a folder of the test's own.
    m_data = std::make_unique<QTemporaryDir>();
    m_xdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
    m_server = std::make_unique<FakeOllama>();
    m_server->serveDefaults();
    server.set(m_server->url());
}

void TestExperimentLibrary::cleanup()
{
    m_server.reset();
    qputenv("XDG_DATA_HOME", m_xdg);
    m_data.reset();
}

void TestExperimentLibrary::recordsARunningSweep()
{
    for (const QByteArray model : { "a", "b" })
        m_server->routeModel(
            model, FakeOllama::Reply::generateStream(model, { "Answer of ", model }, {}, 10ms));
    ExperimentLibrary library;
    QCOMPARE(library.path(), m_data->filePath(u"morvane/experiments.sqlite"_s));
    ExperimentRecorder recorder(library);
    QSignalSpy saved(&recorder, &ExperimentRecorder::saved);
    QSignalSpy failed(&recorder, &ExperimentRecorder::failed);
    ModelSweep sweep;
    QSignalSpy finished(&sweep, &ModelSweep::finished);
    recorder.follow(sweep);
    sweep.start(planOf({ u"a"_s, u"b"_s }, 2));
    recorder.save(sweep.experiment(), {}, u"sky"_s);
    QVERIFY(recorder.isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QTRY_VERIFY(!library.isBusy());
    QCOMPARE(saved.size(), 1);
    QCOMPARE(failed.size(), 0);
    const qint64 id = saved.first().first().toLongLong();
    QCOMPARE(recorder.id(), id);
    SavedExperiment written = loaded(path(), id);
    QCOMPARE(written.name, u"sky"_s);
    QCOMPARE(written.experiment, sweep.experiment());
    QCOMPARE(written.experiment.runs[3].answer, u"Answer of b"_s);

    // A blind round after the runs, each vote as it is cast.
    BlindRound round = BlindRound::of(sweep.experiment(), 9);
    recorder.recordRound(0, round);
    round.vote(BlindVerdict::BetterA);
    recorder.recordVote(0, 0, BlindVerdict::BetterA);
    QTRY_VERIFY(!library.isBusy());
    written = loaded(path(), id);
    QCOMPARE(written.rounds, QList<BlindRound> { round });

    // Forgotten, as when the window begins a new experiment: nothing more is written.
    recorder.forget();
    recorder.recordVote(0, 1, BlindVerdict::Tie);
    QVERIFY(!library.isBusy());
    QCOMPARE(loaded(path(), id).rounds, QList<BlindRound> { round });
}

void TestExperimentLibrary::writesAfterTheSave()
{
    ExperimentLibrary library;
    ExperimentRecorder recorder(library);
    QSignalSpy saved(&recorder, &ExperimentRecorder::saved);
    Experiment experiment = Experiment::of(planOf({ u"a"_s }, 2));
    recorder.save(experiment, {}, u"x"_s);
    // Ended before the save is written: it follows the save.
    SweepRun& first = experiment.runs[0];
    first.state = SweepRun::State::Ended;
    first.answer = u"first"_s;
    recorder.recordRun(0, first);
    // Not ended: nothing to write.
    recorder.recordRun(1, experiment.runs[1]);
    QVERIFY(!recorder.id());
    QTRY_COMPARE(saved.size(), 1);
    QTRY_VERIFY(!library.isBusy());
    const SavedExperiment written = loaded(path(), *recorder.id());
    QCOMPARE(written.experiment.runs[0], first);
    QCOMPARE(written.experiment.runs[1].state, SweepRun::State::NotRun);
}

void TestExperimentLibrary::failedSaveToldOnce()
{
    // A library of a newer Morvane where the program keeps its own.
    QVERIFY(ExperimentStore::open(path()));
    QVERIFY(RawConnection(path()).exec(u"PRAGMA user_version = 9"_s));

    ExperimentLibrary library;
    ExperimentRecorder recorder(library);
    QSignalSpy failed(&recorder, &ExperimentRecorder::failed);
    Experiment experiment = Experiment::of(planOf({ u"a"_s }, 1));
    recorder.save(experiment, {}, u"x"_s);
    experiment.runs[0].state = SweepRun::State::Ended;
    recorder.recordRun(0, experiment.runs[0]);
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(failed.first().first().value<Failure>().message().contains(path()));
    QVERIFY(!recorder.isRecording());
    recorder.recordRun(0, experiment.runs[0]);
    QTRY_VERIFY(!library.isBusy());
    QCOMPARE(failed.size(), 1);
}

void TestExperimentLibrary::callsOffTheGuiThread()
{
    ExperimentLibrary library;
    qint64 id = 0;
    library.save(Experiment::of(planOf({ u"a"_s }, 1)), {}, u"x"_s, this,
        [&](const Result<qint64>& saved) { id = saved.value_or(-1); });
    QTRY_VERIFY(id > 0);

    // Another Morvane holds the lock: the write waits on the library's thread while this one
    // goes on, and ends once the lock is let go.
    RawConnection lock(path());
    QVERIFY(lock.exec(u"BEGIN IMMEDIATE"_s));
    std::optional<Result<void>> written;
    SweepRun run;
    run.state = SweepRun::State::Ended;
    library.saveRun(id, 0, run, this, [&](const Result<void>& result) { written = result; });
    bool ticked = false;
    QTimer::singleShot(0, this, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(!written);
    QVERIFY(library.isBusy());
    QVERIFY(lock.exec(u"COMMIT"_s));
    QTRY_VERIFY(written);
    QVERIFY(*written);

    QList<ExperimentSummary> listed;
    library.list({}, this, [&](const Result<QList<ExperimentSummary>>& list) {
        listed = list.value_or(QList<ExperimentSummary>());
    });
    QTRY_COMPARE(listed.size(), 1);
    QCOMPARE(listed.first().ended, 1);
    std::optional<Result<void>> removed;
    library.remove(id, this, [&](const Result<void>& result) { removed = result; });
    QTRY_VERIFY(removed);
    QVERIFY(*removed);
    std::optional<Result<SavedExperiment>> gone;
    library.load(id, this, [&](const Result<SavedExperiment>& result) { gone = result; });
    QTRY_VERIFY(gone);
    QVERIFY(!*gone);
}

void TestExperimentLibrary::goneContextIsNotCalled()
{
    ExperimentLibrary library;
    QSignalSpy idle(&library, &ExperimentLibrary::idle);
    bool called = false;
    {
        QObject context;
        library.open(&context, [&](const Result<void>&) { called = true; });
    }
    QTRY_COMPARE(idle.size(), 1);
    QVERIFY(!called);
}

void TestExperimentLibrary::destructorWritesWhatWaits()
{
    qint64 id = 0;
    {
        ExperimentLibrary library;
        library.save(Experiment::of(planOf({ u"a"_s }, 2)), {}, u"x"_s, this,
            [&](const Result<qint64>& saved) { id = saved.value_or(-1); });
        QTRY_VERIFY(id > 0);
        SweepRun run;
        run.state = SweepRun::State::Ended;
        run.answer = u"last words"_s;
        for (int each = 0; each < 2; ++each)
            library.saveRun(id, each, run, this, [](const Result<void>&) {});
    }
    const SavedExperiment written = loaded(path(), id);
    QCOMPARE(written.experiment.runs[0].answer, u"last words"_s);
    QCOMPARE(written.experiment.runs[1].answer, u"last words"_s);
}

QTEST_GUILESS_MAIN(TestExperimentLibrary)
#include "tst_experimentlibrary.moc"
