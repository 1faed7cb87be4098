// The query client against the fake server: requests as sent, records as built, failures with
// their reasons.

#include "fakeollama.h"
#include "query/ollamaapi.h"
#include "settings/settings.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Runs OllamaApi's queries over HTTP against a FakeOllama started within the test process. QTest
// calls init before each test function and each data row: it starts a fresh fake with its default
// routes and points the shared `server` setting at it. A test then replaces a route or the
// address, runs a query, and checks either the record or failure returned or the requests the fake
// recorded. Data functions run before init, when there is no fake yet, so rows that need its
// address carry placeholders that the test body fills in.
Q_DECLARE_METATYPE(FakeOllama::Reply)

class TestOllamaApi : public QObject {
    Q_OBJECT

private:
    // Null outside a running test, and after nothingListening has reset it; cleanup's second reset
    // is then a no-op.
    std::unique_ptr<FakeOllama> fake;

    // The message of the failure that `call` returns; empty when it succeeds.
    template <typename Call> QString failureOf(Call call)
    {
        // Only the presence of a value is tested, not the value itself, so an isValid() that
        // succeeds with false also gives an empty string.
        const auto result = call();
        return result ? QString() : result.error().message();
    }

private Q_SLOTS:
    void init()
    {
        fake = std::make_unique<FakeOllama>();
        fake->serveDefaults();
        // Setting the address each time also undoes what the test before left there, such as the
        // ftp address of unusableAddressPropagatesFromIsValid.
        server.set(fake->url());
    }
    void cleanup() { fake.reset(); }

    void versionAndTags()
    {
        OllamaApi api;
        QCOMPARE(api.version()->version, u"0.5.1"_s);
        const Tags tags = api.tags().value();
        QCOMPARE(tags.models.size(), 2);
        QCOMPARE(tags.models[0].name, u"deepseek-r1:latest"_s);
        // The size does not fit in 32 bits (4294967295 at most). QCOMPARE on doubles tolerates
        // about one part in 10^12, here some 0.005, so a size off by a single byte would still
        // fail.
        QCOMPARE(tags.models[0].size, 4683075271.0);
        QCOMPARE(tags.getOrginal().at("models").size(), 2u);
        QCOMPARE(fake->requests(u"/api/version"_s.toUtf8()).first().method, "GET");
    }

    void emptyModelList()
    {
        fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
        QVERIFY(OllamaApi().tags()->models.isEmpty());
    }

    // The address and the path meet at one slash, however the address ends; the rest of it is
    // used as typed (a scheme left out is libcurl's http).
    void addressAndPathMeetAtOneSlash_data()
    {
        QTest::addColumn<QString>("address"); // "%1": the fake server's host and port
        QTest::newRow("as Ollama writes it") << u"http://%1"_s;
        QTest::newRow("a slash at the end") << u"http://%1/"_s;
        QTest::newRow("two slashes at the end") << u"http://%1//"_s;
        QTest::newRow("no scheme, a slash at the end") << u"%1/"_s;
    }

    void addressAndPathMeetAtOneSlash()
    {
        QFETCH(QString, address);
        server.set(address.arg(fake->url().mid(int(std::strlen("http://")))));
        QCOMPARE(OllamaApi().version()->version, u"0.5.1"_s);
        QCOMPARE(fake->requests().last().target, "/api/version");
        QVERIFY(OllamaApi().unload(u"llama3.2"_s));
        QCOMPARE(fake->requests().last().target, "/api/generate");
    }

    void versionTimeLimit()
    {
        // The delay of 300 ms lies between the two limits used below: past version()'s default of
        // 0.1 s, well within the 2 s passed explicitly.
        fake->route("GET", "/api/version",
            FakeOllama::Reply::delayed(
                300ms, FakeOllama::Reply::json(FakeOllama::fixture(u"version.json"_s))));
        OllamaApi api;
        QVERIFY(failureOf([&] { return api.version(); }).contains(u"within 0.1 s"_s));
        QCOMPARE(api.version(2.0)->version, u"0.5.1"_s);
    }

    void showSendsTheModelAndKeepsTheObject()
    {
        fake->route("POST", "/api/show",
            FakeOllama::Reply::jsonChunked(FakeOllama::fixture(u"show-with-system.json"_s)));
        const Show show = OllamaApi().show(u"mario"_s).value();
        const auto request = fake->requests("/api/show").last();
        QCOMPARE(request.method, "POST");
        // Compared as parsed JSON, so spacing does not matter, but a member besides "model" would
        // fail the test.
        QCOMPARE(nlohmann::json::parse(request.body.toStdString()),
            nlohmann::json({ { "model", "mario" } }));
        QCOMPARE(request.header("Content-Type"), "application/json");
        QVERIFY(show.system.has_value());
        QVERIFY(!show.modelfile.isEmpty());
        // ordered_json keeps members in the order they were received, where plain json sorts them
        // by key; a record that lost the order can then be told apart, and the first key is
        // checked for that below.
        const auto original = nlohmann::ordered_json::parse(
            FakeOllama::fixture(u"show-with-system.json"_s).toStdString());
        QVERIFY(show.getOrginal() == original);
        QCOMPARE(show.getOrginal().begin().key(), original.begin().key());
    }

    void showWithoutSystem()
    {
        fake->route("POST", "/api/show",
            FakeOllama::Reply::jsonChunked(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
        // A reply without the member must leave the optional empty, which differs from a system
        // prompt that is present but blank.
        QVERIFY(!OllamaApi().show(u"qwen3"_s)->system.has_value());
    }

    void ps()
    {
        const Ps ps = OllamaApi().ps().value();
        QCOMPARE(ps.members().at("models").size(), 1u);
    }

    // Each row serves `body` with `status` on one route; `reason` is only a part of the expected
    // message, so the wording around it may change freely.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("model not found: the server's text and status")
            << QByteArray("POST") << QByteArray("/api/show") << 404
            << FakeOllama::fixture(u"error-show-model-not-found.json"_s) << u"answered 404"_s;
        QTest::newRow("not JSON") << QByteArray("GET") << QByteArray("/api/tags") << 404
                                  << FakeOllama::fixture(u"404-page-not-found.txt"_s)
                                  << u"is not JSON"_s;
        QTest::newRow("lacks the member")
            << QByteArray("GET") << QByteArray("/api/version") << 200
            << FakeOllama::fixture(u"ps-empty.json"_s) << u"lacks \"version\""_s;
        QTest::newRow("wrong type")
            << QByteArray("GET") << QByteArray("/api/tags") << 200
            << FakeOllama::fixture(u"version.json"_s) << u"lacks \"models\""_s;
        // The brackets balance, so depth is the only thing wrong with the syntax. The body is an
        // array too, yet the depth has to be reported, not the "not a JSON object" of the next
        // row.
        QTest::newRow("nested too deeply")
            << QByteArray("GET") << QByteArray("/api/ps") << 200
            << QByteArray(20000, '[') + QByteArray(20000, ']') << u"nested more than 512 levels"_s;
        QTest::newRow("not an object") << QByteArray("GET") << QByteArray("/api/ps") << 200
                                       << QByteArray("[1, 2]") << u"not a JSON object"_s;
        // A double ends near 1.8e308. The "version" member is fine here, so the failure has to
        // come from a number elsewhere in the reply.
        QTest::newRow("a number beyond a double's range")
            << QByteArray("GET") << QByteArray("/api/version") << 200
            << QByteArray(R"({"version":"0.5.7","x":1e400})") << u"beyond a double's range"_s;
        QTest::newRow("a size below a double's range")
            << QByteArray("GET") << QByteArray("/api/tags") << 200
            << QByteArray(R"({"models":[{"name":"m","size":-1e400}]})")
            << u"beyond a double's range"_s;
    }
    void failures()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        fake->route(method, path, FakeOllama::Reply::json(body, status));
        OllamaApi api;
        QString failure;
        // The path picks the query. A new row with a path not named here would run version() and
        // never reach its route.
        if (path == "/api/show")
            failure = failureOf([&] { return api.show(u"nosuch"_s); });
        else if (path == "/api/tags")
            failure = failureOf([&] { return api.tags(); });
        else if (path == "/api/ps")
            failure = failureOf([&] { return api.ps(); });
        else
            failure = failureOf([&] { return api.version(); });
        QVERIFY2(failure.contains(reason), qPrintable(failure));
    }

    void modelNotFoundNamesTheServersText()
    {
        fake->route("POST", "/api/show",
            FakeOllama::Reply::json(
                FakeOllama::fixture(u"error-show-model-not-found.json"_s), 404));
        // The failures row for the same reply checks the status in the message; this checks that
        // the server's own text is in it as well.
        const QString failure = failureOf([] { return OllamaApi().show(u"nosuch"_s); });
        QVERIFY2(failure.contains(u"not found"_s), qPrintable(failure));
    }

    void nothingListening()
    {
        // The URL must be read before the reset destroys the fake; afterwards its port refuses
        // connections.
        const QString url = fake->url();
        fake.reset();
        server.set(url);
        OllamaApi api;
        // The same refusal shows in two ways: isValid() turns it into a plain false, while
        // version() returns the failure with its kind.
        QCOMPARE(api.isValid(), false);
        const Result<Version> version = api.version();
        QVERIFY(!version);
        QCOMPARE(version.error().kind(), Failure::Kind::Connection);
        QVERIFY2(version.error().message().contains(u"cannot reach"_s),
            qPrintable(version.error().message()));
    }

    void isValidIsFalseOn404()
    {
        fake->route("GET", "/api/version",
            FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        QCOMPARE(OllamaApi().isValid(), false);
    }

    // With an address that cannot be used, isValid() returns a failure instead of false, so a
    // mistyped setting can be told from a server that is down.
    void unusableAddressPropagatesFromIsValid()
    {
        server.set(u"ftp://127.0.0.1:1"_s);
        QVERIFY(!failureOf([] { return OllamaApi().isValid(); }).isEmpty());
    }

    void abortEndsAHangingQuery()
    {
        fake->route("GET", "/api/tags", FakeOllama::Reply().hang());
        OllamaApi api;
        // Waits until the fake has recorded the request, so that the abort meets a query in flight
        // and does not come before it.
        std::thread aborter([&] {
            while (fake->requestCount("/api/tags") == 0)
                std::this_thread::sleep_for(1ms);
            api.abort();
        });
        // QVERIFY returns from the function when it fails, and destroying a thread still joinable
        // ends the program; the guard joins on every way out.
        auto join = qScopeGuard([&] { aborter.join(); });
        QVERIFY(!failureOf([&] { return api.tags(); }).isEmpty());
    }

    // Where a redirect may lead: `location` with {self} for this server, {other} for another
    // one that would answer, {gone} for a port where nothing listens.
    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("failure"); // empty: followed, and this server's answer used
        QTest::newRow("a path on this server") << QByteArray("/v2/version") << QString();
        QTest::newRow("this server, in full") << QByteArray("{self}/v2/version") << QString();
        QTest::newRow("another port")
            << QByteArray("{other}/api/version")
            << u"the server at {self} redirected to {other}/api/version, another host; not followed"_s;
        QTest::newRow("another name of this host")
            << QByteArray("http://localhost:{port}/v2/version")
            << u"redirected to http://localhost:{port}/v2/version, another host; not followed"_s;
        // Nothing listens at the target, so the proof of following is the error: it names the
        // redirect's address, not the fake's.
        QTest::newRow("https on this host, any port: followed")
            << QByteArray("https://127.0.0.1:{goneport}/api/version")
            << u"cannot reach https://127.0.0.1:{goneport}/api/version"_s;
        QTest::newRow("a file")
            << QByteArray("file:///etc/passwd")
            << u"redirected to file:///etc/passwd, another host; not followed"_s;
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, failure);
        // A live server that would answer, so that a redirect wrongly followed shows in its
        // request list and not merely as a failed connection.
        FakeOllama other;
        other.serveDefaults();
        quint16 gonePort = 0;
        {
            // Started only to obtain a port, then destroyed at the end of the block so that
            // nothing listens there.
            const FakeOllama gone;
            gonePort = gone.port();
        }
        const auto fill = [&](QString text) {
            return text.replace(u"{self}"_s, fake->url())
                .replace(u"{other}"_s, other.url())
                .replace(u"{port}"_s, QString::number(fake->port()))
                .replace(u"{goneport}"_s, QString::number(gonePort));
        };
        location = fill(QString::fromUtf8(location)).toUtf8();
        failure = fill(failure);
        // 307 keeps the method and the body: the model's name would go along.
        fake->route(
            "POST", "/api/show", FakeOllama::Reply::make(307, { { "Location", location } }, {}));
        // Answers with a show record despite its path, because the redirected query is still a
        // POST from show().
        fake->route("POST", "/v2/version",
            FakeOllama::Reply::json(FakeOllama::fixture(u"show-with-system.json"_s)));

        const QString got = failureOf([] { return OllamaApi().show(u"mario"_s); });
        if (failure.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(failure), qPrintable(got));
        QCOMPARE(other.requests().size(), 0);
        // Followed rows reach the new path exactly once; the https row is followed too, but to
        // another port, so it counts 0 here.
        QCOMPARE(fake->requestCount("/v2/version"), failure.isEmpty() ? 1 : 0);
    }

    void timeLimits_data()
    {
        QTest::addColumn<FakeOllama::Reply>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("nothing sent")
            << FakeOllama::Reply().hang() << u"no reply from %1/api/tags within 0.2 s"_s;
        // Neither a length nor chunked encoding is announced, so only closing the connection would
        // end the body. The JSON is complete, yet the query must wait and then say that the reply
        // did not end.
        QByteArray openEnded = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
        openEnded += FakeOllama::fixture(u"tags.json"_s);
        QTest::newRow("the whole body, then left open")
            << FakeOllama::Reply().send(openEnded).hang()
            << u"the reply from %1/api/tags did not end within 0.2 s"_s;
    }
    void timeLimits()
    {
        QFETCH(FakeOllama::Reply, reply);
        QFETCH(QString, failure);
        fake->route("GET", "/api/tags", reply);
        QCOMPARE(failureOf([] { return OllamaApi().tags(0.2); }), failure.arg(fake->url()));
    }

    // Two ways to be too long: a single line of 1048576 padding bytes, and 400 lines, each modest,
    // that add up to about 406 KB.
    void headerTooLong_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("1 MiB status line") << "HTTP/1.1 200 " + QByteArray(1 << 20, 'x') + "\r\n";
        QByteArray many = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 400; ++i)
            many += "X-Padding-" + QByteArray::number(i) + ": " + QByteArray(1000, 'p') + "\r\n";
        QTest::newRow("400 headers of 1 KB") << many;
    }
    void headerTooLong()
    {
        QFETCH(QByteArray, head);
        fake->route("GET", "/api/version", FakeOllama::Reply().send(head + "\r\n{}").close());
        // The limit of 2 s replaces the short default, so that the header's size and not the time
        // ends the query.
        const QString failure = failureOf([] { return OllamaApi().version(2); });
        QVERIFY2(failure.startsWith(
                     u"the header of the reply from %1/api/version is too long"_s.arg(fake->url())),
            qPrintable(failure));
    }

    // An abort for a changed address ends only a query that went to another address, and only
    // the one in flight.
    void abortUnlessFor()
    {
        OllamaApi api;
        api.abortUnlessFor(u"http://elsewhere"_s); // nothing in flight: no effect on what follows
        QCOMPARE(api.version()->version, u"0.5.1"_s);

        // Aborts the next query once the server has it, unless it is for `address`.
        const auto abortWhenAsked = [&](const QString& address) {
            // The address is captured by value because the thread outlives this call, and with it
            // a temporary passed as the argument.
            return std::thread([this, &api, address] {
                while (fake->requestCount("/api/tags") == 0)
                    std::this_thread::sleep_for(1ms);
                api.abortUnlessFor(address);
            });
        };

        fake->route("GET", "/api/tags",
            FakeOllama::Reply::delayed(
                300ms, FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s))));
        std::thread aborter = abortWhenAsked(fake->url());
        auto join = qScopeGuard([&] { aborter.join(); });
        QCOMPARE(api.tags()->models.size(), 2); // the query's own address: it goes on
        // The thread must be joined before `aborter` is assigned again, since assigning to a
        // joinable thread ends the program. The first guard is then dismissed, or it would join a
        // second time at the end.
        aborter.join();
        join.dismiss();

        // Without this the count would still be 1 from the first query, and the new thread would
        // call abortUnlessFor before the second query is under way.
        fake->clearRequests();
        fake->route("GET", "/api/tags", FakeOllama::Reply().hang());
        aborter = abortWhenAsked(u"http://elsewhere"_s);
        auto joinAgain = qScopeGuard([&] { aborter.join(); });
        // The limit of 60 s keeps a timeout from ending the query first; the exact message shows
        // that the abort did.
        QCOMPARE(failureOf([&] { return api.tags(60); }),
            u"the query to %1/api/tags was cancelled"_s.arg(fake->url()));
        QCOMPARE(api.version()->version, u"0.5.1"_s); // the next query is not hit
    }

    void oversizedReplyFails()
    {
        // One byte over the limit. A body of nothing but spaces is no valid JSON either, so the
        // message also shows that size is reported ahead of syntax.
        fake->route("GET", "/api/ps",
            FakeOllama::Reply::json(QByteArray(OllamaApi::maxReplySize + 1, ' ')));
        QVERIFY(failureOf([] { return OllamaApi().ps(); }).contains(u"larger than 64 MiB"_s));
    }
};

QTEST_GUILESS_MAIN(TestOllamaApi)
#include "tst_ollamaapi.moc"
