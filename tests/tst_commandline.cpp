// The real binary in command-line mode against the fake server on 127.0.0.1:11434, the fixed
// address of that mode: what reaches standard output and standard error, and the exit status.

#include "fakeollama.h"

#include <nlohmann/json.hpp>

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    QList<QByteArray> lines() const { return out.trimmed().split('\n'); }
};

Run morvane(const QStringList &arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral(MORVANE_BINARY));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
             process.readAllStandardOutput(), process.readAllStandardError() };
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeOllama> fake;

private Q_SLOTS:
    void init()
    {
        fake = std::make_unique<FakeOllama>(11434);
        fake->serveDefaults();
    }
    void cleanup() { fake.reset(); }

    void isValid()
    {
        const Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines(), QList<QByteArray>({ FakeOllama::fixture(u"version.json"_s), "true" }));
    }

    void isValidSilentOn404()
    {
        fake->route("GET", "/api/version",
                    FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        const Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, "false\n");
    }

    void nothingListening()
    {
        fake.reset();
        Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines().size(), 2);
        QVERIFY(run.lines().at(0).contains("127.0.0.1:11434"));
        QCOMPARE(run.lines().at(1), "false");

        run = morvane({ u"version"_s });
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("http://127.0.0.1:11434/api/version"), run.err.constData());
    }

    void records_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("summary");
        QTest::newRow("version") << QStringList { u"version"_s } << u"version.json"_s << true;
        QTest::newRow("tags") << QStringList { u"tags"_s } << u"tags.json"_s << true;
        QTest::newRow("show") << QStringList { u"show"_s, u"llava"_s } << u"show-llava-docs.json"_s << true;
        QTest::newRow("ps: no summary line") << QStringList { u"ps"_s } << u"ps.json"_s << false;
    }
    void records()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fixture);
        QFETCH(bool, summary);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, 0);
        QByteArray json = run.out;
        if (summary) {
            const qsizetype eol = json.indexOf('\n');
            QVERIFY2(json.left(eol).contains("200"), json.constData());
            json = json.mid(eol + 1);
        }
        const auto printed = nlohmann::ordered_json::parse(json.toStdString());
        QVERIFY(printed == nlohmann::ordered_json::parse(FakeOllama::fixture(fixture).toStdString()));
    }

    void argumentsPositionalOrByName_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("default limit 0.1 s") << QStringList { u"version"_s } << 1;
        QTest::newRow("positional") << QStringList { u"version"_s, u"2"_s } << 0;
        QTest::newRow("by name") << QStringList { u"version"_s, u"--timeout"_s, u"2"_s } << 0;
    }
    void argumentsPositionalOrByName()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        FakeOllama::Reply slow;
        slow.delay(400ms);
        slow.steps.append(FakeOllama::Reply::json(FakeOllama::fixture(u"version.json"_s)).steps);
        fake->route("GET", "/api/version", slow);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        if (status)
            QVERIFY2(run.err.contains("within 0.1 s"), run.err.constData());
    }

    void showByName()
    {
        QCOMPARE(morvane({ u"show"_s, u"--model_name"_s, u"llava"_s }).status, 0);
        QCOMPARE(morvane({ u"show"_s, u"llava"_s }).status, 0);
        for (const auto &request : fake->requests("/api/show"))
            QCOMPARE(request.body, R"({"model":"llava"})");
    }

    void bodyNotJsonFailsAfterTheSummary()
    {
        fake->route("GET", "/api/tags",
                    FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        const Run run = morvane({ u"tags"_s });
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.contains("404"));
        QVERIFY2(run.err.contains("not JSON"), run.err.constData());
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("help") << QStringList { u"--help"_s } << 0;
        QTest::newRow("unknown command") << QStringList { u"nosuch"_s } << 2;
        QTest::newRow("a toolkit option still selects this mode") << QStringList { u"-platform"_s, u"xcb"_s } << 2;
        QTest::newRow("show without a model") << QStringList { u"show"_s } << 2;
        QTest::newRow("timeout not a number") << QStringList { u"version"_s, u"soon"_s } << 2;
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        if (status == 0)
            for (const char *command : { "isValid", "version", "tags", "show", "ps" })
                QVERIFY(run.out.contains(command));
        QCOMPARE(fake->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
