// The experiment library against a temporary database: what is saved is what is loaded, a
// killed writer loses only its own run, and a library that cannot be used (newer, not a
// library, damaged, locked, a full disk) is refused with its path and left as it is.
#include "library/experimentstore.h"

#include "base/systemerror.h"
#include "filebytes.h"
#include "generation/worker.h"
#include "rawconnection.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Sets just these three fields. The cell and index stay at their defaults, so a caller that needs
// the run in a certain place of the plan must set them afterwards.
SweepRun ended(RunEnd end, const QString& answer)
{
    SweepRun run;
    run.state = SweepRun::State::Ended;
    run.end = end;
    run.answer = answer;
    return run;
}

// Two questions of two models on two servers in two variants, two runs a cell: a completed run
// with every figure and its thinking, one whose server left figures out, a failure with the
// server's words and its status, a stop, runs not run; hostile texts in every place a server
// fills.
Experiment experiment()
{
    // 2 questions x 2 models x 2 variants give 8 cells, and two runs a cell make 16 runs. The last
    // three are set to not run, which leaves the 13 ended that the list tests expect.
    SweepPlan plan;
    // The second question would break out of an SQL statement put together from text; it comes
    // back unchanged only if it is handed over as a value.
    plan.questions = { u"Why is the sky blue?"_s, u"Q2 ' \"; DROP TABLE run; --"_s };
    // Holds a terminal escape sequence, a right-to-left override and a zero character in the
    // middle. The _s literal knows its length, so "name" after the zero is part of the text, and
    // storage that stops at a zero would lose it.
    const QString hostile = u"evil\x1b]0;title\x07\u202e\0name"_s;
    // The second model leaves its number out, and has to come back without one and not with 0.
    plan.models = { { u"llama3.2:1b"_s, 1'300'000'000, u"http://127.0.0.1:11434"_s },
        { hostile, std::nullopt, u"http://127.0.0.2:8080"_s } };
    GenerationSettings cold;
    (void)cold.setOption("temperature", 0.2);
    (void)cold.setOption("stop", nlohmann::ordered_json::array({ "\n\n", "END" }));
    cold.system = u"Be brief."_s;
    // Sets think, format and keepAlive, which cold leaves alone, while cold has a system text that
    // hot lacks: both set and unset fields go through the library.
    GenerationSettings hot;
    (void)hot.setOption("temperature", 0.8);
    hot.think = false;
    hot.format = nlohmann::ordered_json::parse(R"({"type":"object"})");
    hot.keepAlive = u"5m"_s;
    plan.variants = { { u"冷"_s, cold }, { u"hot"_s, hot } };
    (void)plan.settings.setOption("seed", 42);
    plan.runsPerCell = 2;
    plan.unloadFirst = true;
    plan.discardFirst = true;

    Experiment experiment = Experiment::of(plan);
    // Ends in 123 milliseconds, so a time stored in whole seconds would not compare equal.
    experiment.startedAt = QDateTime::fromMSecsSinceEpoch(1'767'225'600'123);
    QList<SweepRun>& runs = experiment.runs;
    for (SweepRun& run : runs) {
        // Experiment::of() has given each run its place in the plan. The assignment below replaces
        // the whole run, so the place is taken out first and put back after.
        const int cell = run.cell, index = run.index;
        run = ended(
            RunEnd::Completed, u"<think>\nPlan.\n</think>\n\nAnswer of cell %1"_s.arg(cell));
        run.cell = cell;
        run.index = index;
        // Some figures depend on the cell, so runs mixed up between cells would be noticed.
        run.stats = ServerStats { 1'000'000'000, 500'000'000, 31, 62'000'000, 40 + cell,
            400'000'000, u"stop"_s };
        // Fifteen digits: a value rounded or stored in single precision would come back different.
        run.firstChunk = 0.123456789012345;
        run.total = 1.5 + cell;
        run.cold = index == 0;
    }
    // Figures the server left out must stay absent, as an absent count is not a count of 0.
    runs[1].stats = ServerStats { 1, std::nullopt, std::nullopt, std::nullopt, 7, 9, {} };
    // Adds a carriage return, a zero character and a character outside the basic plane, which
    // takes two UTF-16 units and four bytes of UTF-8.
    runs[1].answer = hostile + u"\r\n\u0000\U0001F600"_s;
    runs[2].end = RunEnd::Failed;
    runs[2].stats.reset();
    runs[2].answer.clear();
    // A failure with both its wordings, the server's hostile text and the HTTP status, next to an
    // empty answer.
    runs[2].failure = Failure::restored(
        Failure::Kind::HttpStatus, u"服务器返回 400"_s, u"the server answered 400"_s, hostile, 400);
    runs[3].end = RunEnd::Failed;
    runs[3].stats.reset();
    // This failure is made from an errno value, and unlike the run before it keeps its answer.
    runs[3].failure = SystemError::failure(Failure::Kind::Interrupted, EIO);
    runs[4].end = RunEnd::Stopped;
    runs[4].stats.reset();
    runs[4].answer = u"Half an ans"_s;
    // Runs 13, 14 and 15 are replaced by fresh ones that keep just their place, so no answer or
    // figure from the loop above remains on a run that is not run.
    for (qsizetype run = runs.size() - 3; run < runs.size(); ++run) {
        SweepRun notRun;
        notRun.cell = runs[run].cell;
        notRun.index = runs[run].index;
        notRun.state = SweepRun::State::NotRun;
        runs[run] = notRun;
    }
    return experiment;
}

QList<BlindRound> rounds()
{
    // The first seed has its top bit set, so it does not fit as a positive number in SQLite's
    // signed 64-bit integers and still has to come back the same. That round has three pairs and
    // two votes, so its last pair is unjudged; with the tie of the second round this makes 3
    // votes.
    return { BlindRound { 0xfedcba9876543210, { { 0, 4 }, { 6, 0 }, { 8, 10 } },
                 { BlindVerdict::BetterB, BlindVerdict::Skip } },
        BlindRound { 7, { { 0, 6 } }, { BlindVerdict::Tie } } };
}

// Why `result` failed, for a test's message: QVERIFY2 reads it whether or not it fails.
template <typename T> const char* why(const Result<T>& result)
{
    // Static so that the pointer handed out stays valid after the return. The next call for the
    // same type overwrites it, so the text has to be used at once.
    static QByteArray said;
    said = result ? QByteArray() : result.error().message().toUtf8();
    return said.constData();
}

// The file's name is fixed, so a second call with the same folder reopens the same library. The
// options let a test shorten the wait for a lock or limit the size.
Result<std::unique_ptr<ExperimentStore>> openIn(
    const QTemporaryDir& dir, ExperimentStore::Options options = {})
{
    return ExperimentStore::open(dir.filePath(u"experiments.sqlite"_s), options);
}

} // namespace

// Nothing is shared between these tests: each one that opens a library makes a temporary folder
// for it. RawConnection reaches the same file past the store, to prepare a state or to look at the
// tables.
class TestExperimentStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedIsLoaded();
    void answerAtTheCap();
    void runsAndVotesAsTheyEnd();
    void listAndFilter();
    void remove();
    void defaultPath_data();
    void defaultPath();
    void folderIsPrivate();
    void killedWriterLosesOnlyItsRun();
    void newerVersionRefused();
    void notALibrary_data();
    void notALibrary();
    void lockedPastTheTimeout();
    void fullDisk();
};

// The experiment is loaded twice, through the store that wrote it and through a new one after the
// first is closed, so that nothing can pass by being remembered in memory.
void TestExperimentStore::savedIsLoaded()
{
    QTemporaryDir dir;
    const Experiment saved = experiment();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'750'000'000'123, Qt::UTC);
    // Declared outside the block because the number is all that the second half takes over from
    // the first.
    qint64 id = 0;
    {
        auto store = openIn(dir);
        QVERIFY2(store, why(store));
        const Result<qint64> made = (*store)->save(saved, rounds(), u"第一次"_s, when);
        QVERIFY2(made, why(made));
        id = *made;
        const Result<SavedExperiment> loaded = (*store)->load(id);
        QVERIFY2(loaded, why(loaded));
        // The plan is compared by itself first, so a failure tells whether the plan or the runs
        // differ.
        QCOMPARE(loaded->experiment.plan, saved.plan);
        QCOMPARE(loaded->experiment, saved);
    }
    // Reopened, as another run of the program reads it.
    auto store = openIn(dir);
    QVERIFY(store);
    const Result<SavedExperiment> loaded = (*store)->load(id);
    QVERIFY(loaded);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // argument at the commas within the braces.
    QCOMPARE(*loaded, (SavedExperiment { id, u"第一次"_s, when, saved, rounds() }));
    // Each run as it was, field by field where a whole comparison would hide which.
    for (qsizetype run = 0; run < saved.runs.size(); ++run)
        QVERIFY2(loaded->experiment.runs[run] == saved.runs[run], qPrintable(u"run %1"_s.arg(run)));
}

// An answer of the greatest length the worker lets through by default must be stored whole, both
// by save() with its experiment and by saveRun() later.
void TestExperimentStore::answerAtTheCap()
{
    QTemporaryDir dir;
    auto store = openIn(dir);
    QVERIFY(store);
    Experiment capped = Experiment::of(experiment().plan);
    // 4 MiB of UTF-8 in characters of one, three and four bytes.
    QString answer;
    // 1 + 3 + 4 bytes. 4 MiB is 4,194,304 bytes, so 524,288 pieces land exactly on the cap, which
    // the check after the loop confirms.
    const QString piece = u"a\u4e2d\U0001F600"_s; // 8 bytes
    for (qsizetype bytes = 0; bytes < Worker::defaultMaxAnswerBytes; bytes += 8)
        answer += piece;
    QCOMPARE(answer.toUtf8().size(), Worker::defaultMaxAnswerBytes);
    capped.runs[0] = ended(RunEnd::Completed, answer);
    const Result<qint64> id = (*store)->save(capped, {}, u"cap"_s);
    QVERIFY(id);
    capped.runs[5] = ended(RunEnd::Stopped, answer);
    // With two runs a cell, run 5 is the second one of cell 2: 2 x 2 + 1. ended() has left both
    // fields at their defaults, so they are set here.
    capped.runs[5].cell = 2;
    capped.runs[5].index = 1;
    QVERIFY((*store)->saveRun(*id, 5, capped.runs[5]));
    const Result<SavedExperiment> loaded = (*store)->load(*id);
    QVERIFY(loaded);
    QCOMPARE(loaded->experiment.runs[0].answer.size(), answer.size());
    QVERIFY(loaded->experiment.runs[0].answer == answer);
    QVERIFY(loaded->experiment.runs[5].answer == answer);
}

// Builds up piece by piece what save() stores at once in the other tests, and expects the same
// experiment in the end.
void TestExperimentStore::runsAndVotesAsTheyEnd()
{
    QTemporaryDir dir;
    auto store = openIn(dir);
    QVERIFY(store);
    const Experiment whole = experiment();
    // Saved before any run ended: its runs read as not run.
    Experiment started = Experiment::of(whole.plan);
    // The start time belongs to the experiment and not to a run, so it has to be there from the
    // first save for the comparison with the whole to hold.
    started.startedAt = whole.startedAt;
    const Result<qint64> id = (*store)->save(started, {}, u"x"_s);
    QVERIFY(id);
    Result<SavedExperiment> loaded = (*store)->load(*id);
    QVERIFY(loaded);
    for (const SweepRun& run : loaded->experiment.runs)
        QCOMPARE(run.state, SweepRun::State::NotRun);

    // Runs that have not ended are skipped. They already read as not run from the first save,
    // which is also how they stand in the whole experiment.
    for (qsizetype run = 0; run < whole.runs.size(); ++run) {
        if (whole.runs[run].state == SweepRun::State::Ended)
            QVERIFY((*store)->saveRun(*id, int(run), whole.runs[run]));
    }
    // A run written again (a reply read twice) is written over.
    QVERIFY((*store)->saveRun(*id, 0, whole.runs[0]));
    BlindRound round = rounds().first();
    // The round is stored with its pairs alone and the votes follow one at a time, addressed by
    // round and pair, both counted from 0. The third pair gets none.
    round.votes.clear();
    QVERIFY((*store)->saveRound(*id, 0, round));
    QVERIFY((*store)->saveVote(*id, 0, 0, BlindVerdict::BetterB));
    QVERIFY((*store)->saveVote(*id, 0, 1, BlindVerdict::Skip));
    loaded = (*store)->load(*id);
    QVERIFY(loaded);
    QCOMPARE(loaded->experiment, whole);
    QCOMPARE(loaded->rounds, QList<BlindRound> { rounds().first() });

    const Result<QList<ExperimentSummary>> list = (*store)->list();
    QVERIFY(list);
    QCOMPARE(list->size(), 1);
    QCOMPARE(list->first().ended, 13);
    QCOMPARE(list->first().runs, 16);
    QCOMPARE(list->first().votes, 2);

    // A run for an experiment that is not there must be an error and not a row belonging to
    // nothing.
    const Result<void> missing = (*store)->saveRun(*id + 1, 0, whole.runs[0]);
    QVERIFY(!missing);
    QCOMPARE(missing.error().message(Failure::Language::English),
        u"there is no experiment %1 in the library"_s.arg(*id + 1));
}

void TestExperimentStore::listAndFilter()
{
    QTemporaryDir dir;
    auto store = openIn(dir);
    QVERIFY(store);
    const Experiment saved = experiment();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QVERIFY((*store)->save(saved, rounds(), u"Ärger mit Modellen"_s, when));
    SweepPlan other;
    other.questions = { u"Q"_s };
    other.models = { { u"qwen3:0.6b"_s, std::nullopt, u"http://127.0.0.1:11434"_s } };
    // Saved as one minute newer than the first, and that time decides the order of the list.
    QVERIFY((*store)->save(Experiment::of(other), {}, u"second"_s, when.addSecs(60)));

    const Result<QList<ExperimentSummary>> all = (*store)->list();
    QVERIFY(all);
    QCOMPARE(all->size(), 2);
    QCOMPARE(all->at(0).name, u"second"_s); // newest first
    // The older experiment is compared as a whole summary: 16 runs of which 13 ended, and 3 votes
    // counted over both rounds.
    const ExperimentSummary& first = all->at(1);
    QCOMPARE(first,
        (ExperimentSummary { 1, u"Ärger mit Modellen"_s, when, 2,
            { saved.plan.models[0].name, saved.plan.models[1].name }, 2, 16, 13, 3 }));

    const auto named = [&](const QString& filter) {
        QStringList names;
        const Result<QList<ExperimentSummary>> listed = (*store)->list(filter);
        for (const ExperimentSummary& summary : listed.value_or(QList<ExperimentSummary>()))
            names.append(summary.name);
        return names;
    };
    // The capital is outside ASCII, where SQLite's own LIKE does not fold case.
    QCOMPARE(named(u"ärger"_s), QStringList { u"Ärger mit Modellen"_s }); // in any case
    QCOMPARE(named(u"QWEN"_s), QStringList { u"second"_s }); // a model's name
    // A percent sign is looked for as a character. Taken as LIKE's wildcard it would match both
    // experiments.
    QCOMPARE(named(u"%"_s), QStringList());
    QCOMPARE(named(u"nothing"_s), QStringList());
}

// Deleting takes along what belongs to the experiment and leaves its number unused. A plain SQLite
// row number would be given out again once the highest row is gone, and an old number would then
// mean another experiment.
void TestExperimentStore::remove()
{
    QTemporaryDir dir;
    auto store = openIn(dir);
    QVERIFY(store);
    const Result<qint64> id = (*store)->save(experiment(), rounds(), u"gone"_s);
    QVERIFY(id);
    QVERIFY((*store)->remove(*id));
    QCOMPARE((*store)->list()->size(), 0);
    QVERIFY(!(*store)->load(*id));
    // The second removal finds nothing and says so with an error of the library's own kind.
    const Result<void> again = (*store)->remove(*id);
    QVERIFY(!again);
    QCOMPARE(again.error().kind(), Failure::Kind::Library);
    // Its runs, questions and votes went with it.
    RawConnection raw(dir.filePath(u"experiments.sqlite"_s));
    // Asked past the store, since rows left over without their experiment would not show up in
    // list() or load().
    for (const QString& table :
        { u"question"_s, u"model"_s, u"variant"_s, u"run"_s, u"round"_s, u"pair"_s })
        QCOMPARE(raw.value(u"SELECT count(*) FROM "_s + table).toInt(), 0);
    // A new experiment does not take the number of the one removed.
    QCOMPARE((*store)->save(experiment(), {}, u"new"_s), *id + 1);
}

void TestExperimentStore::defaultPath_data()
{
    QTest::addColumn<QByteArray>("xdg"); // null: unset
    QTest::addColumn<QString>("path");
    const QString home = QDir::homePath();
    QTest::newRow("set") << QByteArray("/data/me") << u"/data/me/morvane/experiments.sqlite"_s;
    QTest::newRow("unset") << QByteArray() << home + u"/.local/share/morvane/experiments.sqlite"_s;
    QTest::newRow("empty") << QByteArray("")
                           << home + u"/.local/share/morvane/experiments.sqlite"_s;
    // The XDG rules for base folders accept absolute paths only, so a relative value counts as not
    // set.
    QTest::newRow("relative") << QByteArray("data")
                              << home + u"/.local/share/morvane/experiments.sqlite"_s;
}

void TestExperimentStore::defaultPath()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, path);
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    // The variable belongs to the whole process. The guard puts it back when the comparison fails
    // and returns early, too.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", before); });
    // A null QByteArray stands for a variable that is not set and an empty one for a variable set
    // to nothing; isNull() tells them apart where isEmpty() would not.
    if (xdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", xdg);
    QCOMPARE(ExperimentStore::defaultPath(), path);
}

// Two levels of folders are missing, and both must be made so that nobody but their owner can
// enter: questions and answers are personal texts.
void TestExperimentStore::folderIsPrivate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data/morvane/experiments.sqlite"_s);
    QVERIFY(ExperimentStore::open(path));
    for (const QString& folder : { dir.filePath(u"data"_s), dir.filePath(u"data/morvane"_s) }) {
        // The word struct is needed because stat is the name of a function as well.
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
        // The mask drops the bits for the kind of file and leaves the permissions.
        QCOMPARE(status.st_mode & 0777, 0700u);
    }
}

// A separate program writes to the library and is killed while it reports that it is holding. The
// two runs it had finished must be there afterwards, and the third must read as not run.
void TestExperimentStore::killedWriterLosesOnlyItsRun()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    QProcess writer;
    writer.start(QStringLiteral(MORVANE_HOLD_TRANSACTION), { path });
    const auto stop = qScopeGuard([&] {
        writer.kill();
        writer.waitForFinished();
    });
    // QTRY_VERIFY reads its condition once more when it holds: what was read is kept.
    QByteArray said;
    // A writer that exits early ends the wait as well, so the check of its state fails at once and
    // not after 20 seconds.
    const auto holding = [&] {
        said += writer.readAllStandardOutput();
        return said.contains("holding") || writer.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holding(), 20000);
    QCOMPARE(writer.state(), QProcess::Running);
    // The write-ahead log is there at the moment of the kill, so the next open has to recover from
    // it.
    QVERIFY(QFile::exists(path + u"-wal"_s));
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());

    auto store = ExperimentStore::open(path);
    QVERIFY2(store, why(store));
    const Result<SavedExperiment> loaded = (*store)->load(1);
    QVERIFY(loaded);
    const QList<SweepRun>& runs = loaded->experiment.runs;
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs[0].answer, u"answer 0"_s);
    QCOMPARE(runs[1].answer, u"answer 1"_s);
    QVERIFY(runs[1].is(RunEnd::Completed));
    QCOMPARE(runs[2].state, SweepRun::State::NotRun);
    QCOMPARE((*store)->list()->first().ended, 2);
    // SQLite answers with the single word ok when it finds the file's structure whole.
    QCOMPARE(RawConnection(path).value(u"PRAGMA integrity_check"_s), QVariant(u"ok"_s));
}

void TestExperimentStore::newerVersionRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    QVERIFY(openIn(dir));
    {
        RawConnection raw(path);
        // One above the highest version this program reads, so the smallest step that has to be
        // refused.
        QVERIFY(raw.exec(u"PRAGMA user_version = 2"_s));
        // Brings what the write-ahead log holds into the main file, whose bytes are compared
        // before and after the refused open.
        QVERIFY(raw.exec(u"PRAGMA journal_mode = DELETE"_s));
    }
    const QByteArray before = fileBytes(path);
    const auto store = ExperimentStore::open(path);
    QVERIFY(!store);
    QCOMPARE(store.error().kind(), Failure::Kind::Library);
    QCOMPARE(store.error().message(Failure::Language::English),
        u"the experiment library %1 was written by a newer Morvane (version 2; this one reads up "
        u"to version 1); it is left unchanged"_s.arg(path));
    QVERIFY(store.error().message().contains(path));
    QCOMPARE(fileBytes(path), before);
}

void TestExperimentStore::notALibrary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // what the English message holds
    QTest::newRow("text") << u"text"_s
                          << u"is damaged or not a database (file is not a database)"_s;
    QTest::newRow("another program's database")
        << u"foreign"_s << u"is not a Morvane experiment library"_s;
    QTest::newRow("damaged tables") << u"damaged"_s << u"is damaged or not a database"_s;
    QTest::newRow("tables missing") << u"missing"_s << u"tables are missing"_s;
}

// Each kind prepares a file that must be refused with its path in the message, in English and in
// the default language, and without a byte of it changed.
void TestExperimentStore::notALibrary()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    if (kind == u"text"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must not be empty, as SQLite takes a file of no bytes for a new database.
        file.write(QByteArray(8192, 'x'));
    } else if (kind == u"foreign"_s) {
        // A sound SQLite database, so the refusal has to come from what is in it and not from its
        // format.
        RawConnection raw(path);
        QVERIFY(raw.exec(u"CREATE TABLE notes (text TEXT)"_s));
    } else {
        QVERIFY(openIn(dir));
        RawConnection raw(path);
        // Leaves write-ahead logging, so that the damage done below and the comparison of bytes
        // concern the one file that counts. The connection is closed at the end of this branch,
        // before the file is overwritten.
        QVERIFY(raw.exec(u"PRAGMA journal_mode = DELETE"_s));
        if (kind == u"missing"_s)
            QVERIFY(raw.exec(u"DROP TABLE pair"_s));
    }
    if (kind == u"damaged"_s) {
        // The first page's tree of tables, after the file's header, overwritten.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // An SQLite file starts with a header of 100 bytes and the root of the table of tables
        // follows it. With the header intact the file still passes for a database, and the damage
        // shows when its tables are read.
        file.seek(100);
        file.write(QByteArray(64, '\xff'));
    }
    const QByteArray before = fileBytes(path);
    const auto store = ExperimentStore::open(path);
    QVERIFY(!store);
    const QString message = store.error().message(Failure::Language::English);
    QVERIFY2(message.contains(path) && message.contains(said), qPrintable(message));
    QVERIFY(store.error().message().contains(path));
    QCOMPARE(fileBytes(path), before);
}

void TestExperimentStore::lockedPastTheTimeout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    // A wait of 200 ms keeps the test short, and it is the 0.2 s that the message must name.
    auto store = openIn(dir, { std::chrono::milliseconds(200), 0 });
    QVERIFY(store);
    const Result<qint64> id = (*store)->save(experiment(), {}, u"x"_s);
    QVERIFY(id);
    {
        RawConnection other(path);
        // IMMEDIATE takes the write lock at once, without a write having to follow. Locks hold
        // between two connections of one process as well, so no second program is needed.
        QVERIFY(other.exec(u"BEGIN IMMEDIATE"_s)); // another Morvane, writing
        const Result<void> written = (*store)->saveRun(*id, 0, experiment().runs[0]);
        QVERIFY(!written);
        QCOMPARE(written.error().message(Failure::Language::English),
            u"the experiment library %1 is being written by another program and stayed locked "
            u"for 0.2 s"_s.arg(path));
        // Reading goes on meanwhile.
        QVERIFY((*store)->list());
        // Gives the lock back. The store that was refused must then write the same run without
        // being reopened.
        QVERIFY(other.exec(u"ROLLBACK"_s));
    }
    QVERIFY((*store)->saveRun(*id, 0, experiment().runs[0]));
}

void TestExperimentStore::fullDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"experiments.sqlite"_s);
    // 64 pages of 4 KiB, a limit that stands in for a disk without room.
    auto store = openIn(dir, { std::chrono::seconds(5), 64 }); // 256 KiB
    QVERIFY(store);
    Experiment large = experiment();
    // 1 << 20 letters of one byte each are 1 MiB, four times the limit, while the unchanged
    // experiment fits.
    large.runs[0].answer = QString(1 << 20, u'x');
    const Result<qint64> id = (*store)->save(large, rounds(), u"large"_s);
    QVERIFY(!id);
    QCOMPARE(id.error().kind(), Failure::Kind::Write);
    // The limit is reported in the system's own words for a full disk, so a reader sees the same
    // reason as for any other file.
    QCOMPARE(id.error().message(Failure::Language::English),
        u"cannot write to the experiment library %1: %2"_s.arg(
            path, SystemError::words(ENOSPC, Failure::Language::English)));
    QCOMPARE(id.error().message(), u"无法写入实验库 %1: 磁盘已满"_s.arg(path));
    // Nothing of it is read back.
    QCOMPARE((*store)->list()->size(), 0);
    // The library is still there for what fits.
    const Result<qint64> small = (*store)->save(experiment(), {}, u"small"_s);
    QVERIFY(small);
    // Writing over a run that is already stored fails here. The comparison after it shows that the
    // earlier answer of run 0 is still in place, so the old row is not lost to a write that does
    // not fit.
    const Result<void> run = (*store)->saveRun(*small, 0, large.runs[0]);
    QVERIFY(!run);
    QCOMPARE(run.error().kind(), Failure::Kind::Write);
    QCOMPARE((*store)->load(*small)->experiment, experiment());
}

QTEST_GUILESS_MAIN(TestExperimentStore)
#include "tst_experimentstore.moc"
