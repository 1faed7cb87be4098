// The API request thread: one query at a time in the order requested, each reading the address
// when it runs, every request answered once, and a stop that never hangs.

#include "fakeollama.h"
#include "query/ollamaapi.h"
#include "query/ollamaapimanager.h"
#include "settings/settings.h"

#include <QtTest>

#include <cstdio>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

FakeOllama::Reply delayed(std::chrono::milliseconds pause, const QString& fixture)
{
    return FakeOllama::Reply::delayed(pause, FakeOllama::Reply::json(FakeOllama::fixture(fixture)));
}

} // namespace

// The worker emits the results on the API request thread, and a QSignalSpy records in the thread
// that emits, unguarded. So each spy watches this relay, which the results reach queued, on the
// test's thread.
class Results : public QObject {
    Q_OBJECT
public:
    explicit Results(OllamaApiManager& manager)
    {
        connect(&manager, &OllamaApiManager::versionSignal, this, &Results::versionSignal,
            Qt::QueuedConnection);
        connect(&manager, &OllamaApiManager::tagsSignal, this, &Results::tagsSignal,
            Qt::QueuedConnection);
    }

Q_SIGNALS:
    void versionSignal(const Result<Version>& version);
    void tagsSignal(const Result<Tags>& tags);
};

// The result that a spied signal carried.
template <typename Record> Result<Record> resultOf(const QList<QVariant>& arguments)
{
    return arguments.at(0).value<Result<Record>>();
}

class TestApiManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsBeforeStartReachNothing()
    {
        FakeOllama fake;
        fake.serveDefaults();
        server.set(fake.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy results(&relay, &Results::versionSignal);
        Q_EMIT manager.version();
        manager.start();
        Q_EMIT manager.version();
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(fake.requestCount("/api/version"), 1);
    }

    void failuresAreNotEchoed()
    {
        // In the window every keystroke in the address box is a check; its failure belongs on
        // the status bar, not as a line on standard output.
        QTemporaryFile captured;
        QVERIFY(captured.open());
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(captured.handle(), STDOUT_FILENO);
        auto restore = qScopeGuard([&] {
            std::fflush(stdout);
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        });
        {
            const FakeOllama gone;
            server.set(gone.url());
        }
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy results(&relay, &Results::versionSignal);
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });
        Q_EMIT manager.version();
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(resultOf<Version>(results[0]).has_value(), false);
        std::fflush(stdout);
        QCOMPARE(QFile(captured.fileName()).size(), 0);
    }

    void eachQueryReadsTheAddressWhenItRuns()
    {
        FakeOllama first, second;
        first.serveDefaults();
        second.serveDefaults();
        first.route("GET", "/api/tags", delayed(300ms, u"tags.json"_s));
        server.set(first.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy versions(&relay, &Results::versionSignal);
        QSignalSpy tags(&relay, &Results::tagsSignal);
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });

        Q_EMIT manager.tags(); // holds the queue while the address changes
        QTRY_COMPARE(first.requestCount("/api/tags"), 1);
        server.set(second.url());
        for (int i = 0; i < 3; ++i)
            Q_EMIT manager.version();
        QTRY_COMPARE(versions.size(), 3);
        QCOMPARE(tags.size(), 1);
        QCOMPARE(first.requestCount("/api/version"), 0);
        QCOMPARE(second.requestCount("/api/version"), 3);
        for (const auto& result : versions)
            QVERIFY(resultOf<Version>(result));
    }

    // A query to an address that is no longer the current one is ended, as a failure, when the
    // check of the new address is queued; the queue keeps its order and the new check succeeds.
    void changedAddressEndsAQueryToTheOldOne()
    {
        FakeOllama first, second;
        first.route("GET", "/api/tags", FakeOllama::Reply().hang());
        second.serveDefaults();
        server.set(first.url());
        OllamaApiManager manager;
        Results relay(manager);
        QList<bool> order; // the flags of the tags result, then of the version result
        connect(&relay, &Results::tagsSignal, this,
            [&](const Result<Tags>& tags) { order << tags.has_value(); });
        connect(&relay, &Results::versionSignal, this,
            [&](const Result<Version>& version) { order << version.has_value(); });
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });

        Q_EMIT manager.tags();
        QTRY_COMPARE(first.requestCount("/api/tags"), 1);
        server.set(second.url());
        manager.abortQueryUnlessFor(second.url());
        Q_EMIT manager.version();
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, QList<bool>({ false, true }));
        QCOMPARE(second.requestCount("/api/version"), 1);
    }

    void detailsWaitBehindASlowModelList()
    {
        FakeOllama fake;
        fake.serveDefaults();
        fake.route("GET", "/api/tags", delayed(300ms, u"tags.json"_s));
        server.set(fake.url());
        OllamaApiManager manager;
        QStringList order;
        connect(&manager, &OllamaApiManager::tagsSignal, this, [&] { order << u"tags"_s; });
        connect(&manager, &OllamaApiManager::showSignal, this, [&](const Result<Show>& show) {
            QVERIFY(show);
            QVERIFY(!show->modelfile.isEmpty());
            order << u"show"_s;
        });
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });
        Q_EMIT manager.tags();
        Q_EMIT manager.show(u"llava"_s);
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, QStringList({ u"tags"_s, u"show"_s }));
        QCOMPARE(fake.requests().at(0).path, "/api/tags");
        QCOMPARE(fake.requests().at(1).path, "/api/show");
    }

    void failuresCarryTheirReason_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QByteArray>("versionBody");
        QTest::newRow("nothing listening") << false << QByteArray();
        QTest::newRow("not JSON") << true << QByteArray("<html>proxy error</html>");
        QTest::newRow("lacks version") << true << QByteArray("{}");
    }
    void failuresCarryTheirReason()
    {
        QFETCH(bool, listening);
        QFETCH(QByteArray, versionBody);
        auto fake = std::make_unique<FakeOllama>();
        fake->route("GET", "/api/version", FakeOllama::Reply::json(versionBody));
        server.set(fake->url());
        if (!listening)
            fake.reset();
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy versions(&relay, &Results::versionSignal);
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });
        Q_EMIT manager.version();
        Q_EMIT manager.version(); // the thread goes on after a failure
        QTRY_COMPARE(versions.size(), 2);
        const Result<Version> failed = resultOf<Version>(versions.at(0));
        QVERIFY(!failed);
        // The reason reaches the window, not only that there was one.
        QVERIFY2(failed.error().message().contains(fake ? fake->url() : u"cannot reach"_s),
            qPrintable(failed.error().message()));
    }

    void slowVersionFails()
    {
        FakeOllama fake;
        fake.route("GET", "/api/version", delayed(300ms, u"version.json"_s));
        server.set(fake.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy versions(&relay, &Results::versionSignal);
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });
        Q_EMIT manager.version();
        QTRY_COMPARE(versions.size(), 1);
        const Result<Version> version = resultOf<Version>(versions.at(0));
        QVERIFY(!version);
        QCOMPARE(version.error().kind(), Failure::Kind::Timeout);
    }

    // Deletes and unloads share the one thread with every query: one the server never answers
    // fails at the query limit, and the model list asked after it is answered then.
    void hangingChangeHoldsBackNoLongerThanTheQueryLimit_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::newRow("delete") << false;
        QTest::newRow("unload") << true;
    }
    void hangingChangeHoldsBackNoLongerThanTheQueryLimit()
    {
        QFETCH(bool, unload);
        FakeOllama fake;
        fake.route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s)));
        fake.route("DELETE", "/api/delete", FakeOllama::Reply().hang());
        fake.route("POST", "/api/generate", FakeOllama::Reply().hang());
        server.set(fake.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy tags(&relay, &Results::tagsSignal);
        QList<Result<void>> changes;
        const auto changed = [&](const QString&, const Result<void>& result) { changes << result; };
        connect(&manager, &OllamaApiManager::deleteSignal, this, changed);
        connect(&manager, &OllamaApiManager::unloadSignal, this, changed);
        manager.start();
        auto stop = qScopeGuard([&] { manager.stop(); });

        if (unload)
            Q_EMIT manager.unload(u"llama3.2"_s);
        else
            Q_EMIT manager.deleteModel(u"llama3.2"_s);
        Q_EMIT manager.tags();
        QTRY_COMPARE_WITH_TIMEOUT(tags.size(), 1, int(OllamaApi::queryTimeout * 1000) + 3000);
        QVERIFY(resultOf<Tags>(tags.at(0)));
        QCOMPARE(changes.size(), 1);
        QVERIFY(!changes[0]);
        QCOMPARE(changes[0].error().kind(), Failure::Kind::Timeout);
    }

    void stopLetsARunningQueryFinish()
    {
        FakeOllama fake;
        fake.route("GET", "/api/tags", delayed(100ms, u"tags.json"_s));
        server.set(fake.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy tags(&relay, &Results::tagsSignal);
        manager.start();
        Q_EMIT manager.tags();
        QTRY_COMPARE(fake.requestCount("/api/tags"), 1);
        manager.stop();
        QCoreApplication::sendPostedEvents(&relay);
        QCOMPARE(tags.size(), 1); // emitted before stop returned
        QVERIFY(resultOf<Tags>(tags.at(0)));
        // Stopped already: a second stop has nothing to wait for, and brings nothing.
        manager.stop();
        QCoreApplication::sendPostedEvents(&relay);
        QCOMPARE(tags.size(), 1);
    }

    void stopNeverHangsOnASilentServer()
    {
        FakeOllama fake;
        fake.route("GET", "/api/tags", FakeOllama::Reply().hang());
        server.set(fake.url());
        OllamaApiManager manager;
        Results relay(manager);
        QSignalSpy tags(&relay, &Results::tagsSignal);
        manager.start();
        Q_EMIT manager.tags();
        QTRY_COMPARE(fake.requestCount("/api/tags"), 1);
        manager.stop();
        // Aborted: a stop that waited for the query's own time limit would find it timed out.
        QCoreApplication::sendPostedEvents(&relay);
        QCOMPARE(tags.size(), 1);
        const Result<Tags> aborted = resultOf<Tags>(tags.at(0));
        QVERIFY(!aborted);
        QCOMPARE(aborted.error().kind(), Failure::Kind::Cancelled);
        QTRY_COMPARE(fake.openConnections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiManager)
#include "tst_apimanager.moc"
