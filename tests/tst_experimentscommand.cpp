// `morvane compare --save` and `morvane experiments`: the real binary against the fake server,
// with the experiment library in a folder of the test's own (XDG_DATA_HOME): what is saved as it
// runs is what the library shows, exports and deletes, and a killed compare keeps its ended runs.
#include "fakeollama.h"
#include "filebytes.h"
#include "morvanerun.h"
#include "rawconnection.h"

#include "library/experimentstore.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The tests drive the program as a user does, by arguments, exit status and the two output
// streams, and open ExperimentStore in their own process just to plant or poll state. Qt Test
// calls init() and cleanup() around every data row as well as every test, so a library starts out
// missing and the first experiment saved has number 1, which the tests rely on.
class TestExperimentsCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void showIsWhatCompareSaved_data();
    void showIsWhatCompareSaved();
    void listShowsTheSummaries();
    void showsTheVotes();
    void exportBySuffix();
    void exportRefused();
    void remove();
    void badArguments_data();
    void badArguments();
    void unusableLibrary();
    void killedCompareKeepsItsEndedRuns();

private:
    QProcessEnvironment environment() const;
    Run morvane(const QStringList& arguments) const;
    // Must agree with the place the program derives from the XDG_DATA_HOME that environment()
    // sets; otherwise the checks that no library was made would look at the wrong file.
    QString libraryPath() const { return m_data->filePath(u"morvane/experiments.sqlite"_s); }

    // Held by pointer so that init() can replace it: destroying a QTemporaryDir deletes the
    // folder, and the library in it, from disk.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeOllama> m_server;
};

void TestExperimentsCommand::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<FakeOllama>();
    m_server->serveDefaults();
    // The line break and the escape sequence in this answer have to survive storage, or show would
    // print something other than compare did.
    m_server->routeModel("a",
        FakeOllama::Reply::generateStream(
            "a", { "Alpha ", "answer\n\x1b[31m" }, FakeOllama::Reply::Figures::of(40)));
    m_server->routeModel("b",
        FakeOllama::Reply::generateStream("b", { "Beta" }, FakeOllama::Reply::Figures::of(80)));
    // A model the server refuses with 404: its runs fail while those of a and b complete, so a
    // comparison can hold both kinds.
    m_server->routeModel("missing",
        FakeOllama::Reply::json(
            FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404));
}

// Neither the library nor the server's count of requests is carried into the next row; the tests
// that expect 0 requests depend on that.
void TestExperimentsCommand::cleanup()
{
    m_server.reset();
    m_data.reset();
}

// Starts from the caller's environment and replaces two variables, so the program neither asks a
// real server nor touches the library of whoever runs the tests. Used by morvane() and by the test
// that starts its own process.
QProcessEnvironment TestExperimentsCommand::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"OLLAMA_HOST"_s, m_server->url());
    environment.insert(u"XDG_DATA_HOME"_s, m_data->path());
    return environment;
}

Run TestExperimentsCommand::morvane(const QStringList& arguments) const
{
    // The leading :: picks the free function from morvanerun.h; without it the name would find
    // this method. The callback puts the test's environment on the process before it is started.
    return ::morvane(
        arguments, m_server->url(),
        [this](QProcess& process) { process.setProcessEnvironment(environment()); },
        StandardInput::Closed);
}

void TestExperimentsCommand::showIsWhatCompareSaved_data()
{
    QTest::addColumn<QString>("format");
    for (const char* format : { "table", "csv", "json", "markdown" })
        QTest::newRow(format) << QString::fromLatin1(format);
}

// Both commands are given the same format and their standard output is compared byte for byte, so
// whatever a report prints has to be kept in the library, failed runs included.
void TestExperimentsCommand::showIsWhatCompareSaved()
{
    QFETCH(QString, format);
    const Run compare = morvane({ u"compare"_s, u"--prompt"_s, u"Why?"_s, u"--prompt"_s, u"How?"_s,
        u"a"_s, u"b"_s, u"missing"_s, u"--runs"_s, u"2"_s, u"--variant"_s,
        u"cold:temperature=0.2"_s, u"--save"_s, u"--format"_s, format });
    QCOMPARE(compare.status, 1); // the missing model's runs failed
    // The number is told on standard error, which leaves standard output as the bare report that
    // show must repeat.
    QVERIFY2(compare.err.endsWith("\nsaved as experiment 1\n"), compare.err.constData());
    const Run show = morvane({ u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s, format });
    QCOMPARE(show.status, 0);
    QCOMPARE(show.out, compare.out);
    QCOMPARE(show.err, QByteArray());
}

void TestExperimentsCommand::listShowsTheSummaries()
{
    // None yet, and none made by looking.
    Run list = morvane({ u"experiments"_s, u"list"_s });
    QCOMPARE(list.status, 0);
    QCOMPARE(list.out, "ID    SAVED    NAME    QUESTIONS    MODELS    RUNS    VOTES\n");
    QVERIFY(!QFile::exists(libraryPath()));

    // Saved without --name: the list below shows this experiment as "First line", the prompt up to
    // its line break.
    QCOMPARE(morvane({ u"compare"_s, u"--prompt"_s, u"First line\nsecond"_s, u"a"_s, u"--save"_s })
                 .status,
        0);
    QCOMPARE(morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"b"_s, u"--runs"_s, u"3"_s,
                         u"--save"_s, u"--name"_s, u"Zwei Modelle"_s })
                 .status,
        0);
    list = morvane({ u"experiments"_s, u"ls"_s });
    QCOMPARE(list.status, 0);
    const QList<QByteArray> lines = list.out.split('\n');
    // The heading, two experiments, and the empty piece that split() leaves after the last line
    // break. The newer experiment comes first, hence 2 before 1.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].startsWith("2 "));
    // One question of two models, three runs each, makes 6 runs. Columns are as wide as their
    // widest cell, heading included, plus four spaces: "1" under QUESTIONS is followed by 8 + 4 =
    // 12 spaces.
    QVERIFY(lines[1].contains("    Zwei Modelle    1            a, b      6       0"));
    QVERIFY(lines[2].startsWith("1 "));
    QVERIFY(lines[2].contains("    First line      1            a         1       0"));
    // When it was saved, in local time to the minute.
    static const QRegularExpression saved(uR"(^2 +\d{4}-\d\d-\d\d \d\d:\d\d    Zwei)"_s);
    // The time is the moment of the test's own run, so its form is checked and not its value.
    QVERIFY2(saved.match(QString::fromUtf8(lines[1])).hasMatch(), lines[1].constData());

    // By name or a model's, in any case.
    list = morvane({ u"experiments"_s, u"list"_s, u"zwei"_s });
    // Two line breaks are the heading and one row.
    QCOMPARE(list.out.count('\n'), 2);
    QVERIFY(list.out.contains("Zwei Modelle"));
    // Finds the second experiment through its model b; the first has neither a b in its name nor a
    // model of that name.
    list = morvane({ u"experiments"_s, u"list"_s, u"B"_s });
    QCOMPARE(list.out.count('\n'), 2);
}

// A vote is written through the store into the library that compare has just made, then read back
// by the program as a table, as JSON and as a count in the list.
void TestExperimentsCommand::showsTheVotes()
{
    QCOMPARE(
        morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"b"_s, u"--save"_s }).status, 0);
    {
        // The store lives until the end of this block, so it is closed before the program opens
        // the same library.
        auto store = ExperimentStore::open(libraryPath());
        QVERIFY(store);
        const SavedExperiment saved = (*store)->load(1).value();
        // One question and one run for each of two models leave a single pair to judge. The 1 is
        // the round's seed, which the JSON check below expects back.
        BlindRound round = BlindRound::of(saved.experiment, 1);
        QCOMPARE(round.pairs.size(), 1);
        QVERIFY((*store)->saveRound(1, 0, round));
        // Which answer stands first in the pair is the round's choice. The verdict is picked to
        // match, so that b wins either way: with a's run as runA it is BetterB, otherwise BetterA.
        const bool aFirst
            = saved.experiment.cellOf(saved.experiment.runs[round.pairs[0].runA]).model == 0;
        QVERIFY(
            (*store)->saveVote(1, 0, 0, aFirst ? BlindVerdict::BetterB : BlindVerdict::BetterA));
    }
    const Run show = morvane({ u"experiments"_s, u"show"_s, u"1"_s });
    QCOMPARE(show.status, 0);
    // The ranking follows the table of runs after an empty line, so just the end of the output is
    // compared.
    QVERIFY2(
        show.out.endsWith("\n\nRANK    MODEL    WINS    LOSSES    TIES    WIN RATE    STRENGTH\n"
                          "1       b        1       0         0       100.0%      2.13\n"
                          "2       a        0       1         0       0.0%        0.47\n"),
        show.out.constData());
    const Run json = morvane({ u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s, u"json"_s });
    const auto document = nlohmann::json::parse(json.out.toStdString());
    QCOMPARE(document["blind"]["ranking"][0]["model"].get<std::string>(), "b");
    QCOMPARE(document["blind"]["rounds"][0]["seed"].get<quint64>(), 1u);
    // VOTES is the last column, so the row's last character is the count: 1.
    QCOMPARE(morvane({ u"experiments"_s, u"list"_s }).out.split('\n')[1].right(1), "1");
}

// The suffix of the file's name chooses the format. CSV and JSON must equal what show prints;
// Markdown is checked by its parts, as it also carries the questions and answers.
void TestExperimentsCommand::exportBySuffix()
{
    QCOMPARE(
        morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"b"_s, u"--save"_s }).status, 0);
    const Run csv = morvane({ u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s, u"csv"_s });
    const Run json = morvane({ u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s, u"json"_s });
    QTemporaryDir out;
    // Qt Test's check macros leave a function with a plain return, which a lambda giving back
    // bytes cannot do. A failure is therefore returned as text, so that the comparison at the
    // caller shows the program's own message.
    const auto exported = [&](const QString& name) -> QByteArray {
        const QString path = out.filePath(name);
        const Run run = morvane({ u"experiments"_s, u"export"_s, u"1"_s, path });
        if (run.status != 0 || run.out != "exported experiment 1 to " + path.toUtf8() + '\n')
            return QByteArray("failed: ") + run.err;
        return fileBytes(path);
    };
    QCOMPARE(exported(u"runs.csv"_s), csv.out);
    // Upper case in the suffix makes no difference.
    QCOMPARE(exported(u"runs.JSON"_s), json.out);
    const QByteArray markdown = exported(u"report.md"_s);
    QVERIFY(markdown.startsWith("# 模型比较\n\n> Q\n"));
    QVERIFY(markdown.contains("Alpha answer\n")); // the answers, as the window exports them
    QVERIFY(markdown.contains("\n## 表格\n\n| 模型 |"));
    // Without a suffix the export is Markdown, the same bytes as for .md.
    QCOMPARE(exported(u"report"_s), markdown);
}

void TestExperimentsCommand::exportRefused()
{
    QCOMPARE(morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"--save"_s }).status, 0);
    QTemporaryDir out;
    // A folder is not a regular file; a folder that is not there cannot hold one.
    Run run = morvane({ u"experiments"_s, u"export"_s, u"1"_s, out.path() });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "morvane: " + out.path().toUtf8() + ": not a regular file\n");
    const QString nowhere = out.filePath(u"none/x.md"_s);
    run = morvane({ u"experiments"_s, u"export"_s, u"1"_s, nowhere });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "morvane: " + nowhere.toUtf8() + ": No such file or directory\n");
    // The folder is fine here and the experiment is what is absent; the last check makes sure that
    // no empty file is left behind at the path.
    run = morvane({ u"experiments"_s, u"export"_s, u"2"_s, out.filePath(u"x.md"_s) });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, "morvane: there is no experiment 2 in the library\n");
    QVERIFY(!QFile::exists(out.filePath(u"x.md"_s)));
}

void TestExperimentsCommand::remove()
{
    QCOMPARE(morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"--save"_s }).status, 0);
    Run run = morvane({ u"experiments"_s, u"rm"_s, u"1"_s });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, "deleted experiment 1\n");
    // Deleting twice is an error like showing what is gone, with the same words, and not a silent
    // success.
    for (const QString& command : { u"rm"_s, u"show"_s }) {
        run = morvane({ u"experiments"_s, command, u"1"_s });
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, "morvane: there is no experiment 1 in the library\n");
    }
    QCOMPARE(morvane({ u"experiments"_s, u"list"_s }).out.count('\n'), 1);
}

void TestExperimentsCommand::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said"); // what standard error begins with
    QTest::newRow("no subcommand")
        << QStringList { u"experiments"_s } << QByteArray("A subcommand");
    QTest::newRow("no id") << QStringList { u"experiments"_s, u"show"_s }
                           << QByteArray("id is required");
    // The last id in this list is beyond what 64 bits hold, so it must be refused and not wrapped
    // into some other number. 0 is refused because numbers start at 1.
    const QByteArray number = "id: an experiment's number is a whole number from 1";
    for (const QString& id : { u"x"_s, u"0"_s, u"-1"_s, u"1.5"_s, u"99999999999999999999"_s })
        QTest::addRow("id %s", qPrintable(id))
            << QStringList { u"experiments"_s, u"show"_s, id } << number;
    QTest::newRow("format") << QStringList { u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s,
        u"xml"_s } << QByteArray("--format: xml not in");
    QTest::newRow("export without file")
        << QStringList { u"experiments"_s, u"export"_s, u"1"_s } << QByteArray("file is required");
    QTest::newRow("name without save") << QStringList { u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s,
        u"--name"_s, u"n"_s } << QByteArray("--name requires --save");
}

void TestExperimentsCommand::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    const Run run = morvane(arguments);
    // Status 2 stands for arguments that cannot be used, against 1 for a command that was
    // understood and failed. The two checks at the end show that the refusal comes before any
    // generation request and before a library is made.
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith(said), run.err.constData());
    QCOMPARE(m_server->requestCount("/api/generate"), 0);
    QVERIFY(!QFile::exists(libraryPath()));
}

void TestExperimentsCommand::unusableLibrary()
{
    // A library of a newer Morvane: nothing is asked, and it is left as it is.
    QVERIFY(ExperimentStore::open(libraryPath()));
    {
        RawConnection raw(libraryPath());
        QVERIFY(raw.exec(u"PRAGMA user_version = 3"_s));
        // Leaving write-ahead logging moves whatever the -wal file holds into the main file, so
        // comparing that one file's bytes before and after covers the whole library.
        QVERIFY(raw.exec(u"PRAGMA journal_mode = DELETE"_s));
    }
    const QByteArray before = fileBytes(libraryPath());
    const QByteArray said = "morvane: the experiment library " + libraryPath().toUtf8()
        + " was written by a newer Morvane (version 3; this one reads up to version 1); it is "
          "left unchanged\n";
    Run run = morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"--save"_s });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, said);
    QCOMPARE(run.out, QByteArray());
    // compare has to open the library before its first request; otherwise answers would be
    // generated that cannot be saved.
    QCOMPARE(m_server->requestCount("/api/generate"), 0);
    run = morvane({ u"experiments"_s, u"list"_s });
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, said);
    QCOMPARE(fileBytes(libraryPath()), before);
    // Without --save the library is not needed.
    QCOMPARE(morvane({ u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s }).status, 0);
}

// SIGKILL cannot be caught, so compare gets no chance to write anything on its way out: what show
// finds afterwards was saved while it ran.
void TestExperimentsCommand::killedCompareKeepsItsEndedRuns()
{
    // The second model's answer begins, then holds: the compare is killed while it streams.
    auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    // The reply sends its head and one piece marked as not done, then waits at the gate, so this
    // run cannot end before the kill.
    FakeOllama::Reply held = FakeOllama::Reply::ndjsonHead(200);
    held.chunk(R"({"model":"held","response":"Half","done":false})"
               "\n");
    held.waitFor(gate);
    m_server->routeModel("held", held);
    // Started by hand because morvane() gives back a finished run, and this one has to be caught
    // midway.
    QProcess compare;
    compare.setProcessEnvironment(environment());
    compare.start(QStringLiteral(MORVANE_BINARY),
        { u"compare"_s, u"--prompt"_s, u"Q"_s, u"a"_s, u"held"_s, u"--save"_s });
    // Also runs when a check fails and returns early: the gate is opened so that the server is not
    // left holding its reply, and the process is ended before its QProcess is destroyed.
    const auto stop = qScopeGuard([&] {
        gate->open = true;
        compare.kill();
        compare.waitForFinished();
    });
    QByteArray err;
    // Reading drains the pipe, so the pieces are gathered in err across polls. Two requests mean
    // that held has been asked too. An early exit also ends the wait, and the check of the state
    // then fails at once instead of after 20 seconds.
    const auto streaming = [&] {
        err += compare.readAllStandardError();
        return (err.contains("a run 1/1: completed")
                   && m_server->requestCount("/api/generate") == 2)
            || compare.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(streaming(), 20000);
    QCOMPARE(compare.state(), QProcess::Running);
    // The ended run is written once its end is told: wait for the library to have it.
    const auto written = [&] {
        auto store = ExperimentStore::open(libraryPath());
        // While the list is empty or cannot be read, value(0) gives a default summary in place of
        // an access out of range, and the poll goes on.
        return store && (*store)->list().value_or(QList<ExperimentSummary>()).value(0).ended == 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(written(), 20000);
    ::kill(pid_t(compare.processId()), SIGKILL);
    QVERIFY(compare.waitForFinished());

    const Run show = morvane({ u"experiments"_s, u"show"_s, u"1"_s, u"--format"_s, u"csv"_s });
    QCOMPARE(show.status, 0);
    const QList<QByteArray> lines = show.out.split('\n');
    // The heading, one line for each of the two runs, and the empty piece after the last line
    // break.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith("1,a,"), lines[1].constData());
    QVERIFY(lines[1].contains(",completed,"));
    // The run cut off in the middle reads as not run; the "Half" already received is not kept.
    QVERIFY2(lines[2].startsWith("1,held,"), lines[2].constData());
    QVERIFY(lines[2].contains(",not_run,"));
}

// QCoreApplication is enough here, so no display is needed. The .moc file has to be included below
// because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestExperimentsCommand)
#include "tst_experimentscommand.moc"
