// The query client against the fake server: requests as sent, records as built, failures with
// their reasons.

#include "fakeollama.h"
#include "ollamaapi.h"
#include "settings.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestOllamaApi : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeOllama> fake;

    template<typename Call>
    QString failureOf(Call call)
    {
        try {
            call();
        } catch (const OllamaApiError &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        fake = std::make_unique<FakeOllama>();
        fake->serveDefaults();
        server.set(fake->url());
    }
    void cleanup() { fake.reset(); }

    void versionAndTags()
    {
        OllamaApi api;
        QCOMPARE(api.version().version, u"0.5.1"_s);
        const Tags tags = api.tags();
        QCOMPARE(tags.models.size(), 2);
        QCOMPARE(tags.models[0].name, u"deepseek-r1:latest"_s);
        QCOMPARE(tags.models[0].size, 4683075271.0);
        QCOMPARE(tags.getOrginal().at("models").size(), 2u);
        QCOMPARE(fake->requests(u"/api/version"_s.toUtf8()).first().method, "GET");
    }

    void emptyModelList()
    {
        fake->route("GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
        QVERIFY(OllamaApi().tags().models.isEmpty());
    }

    void addressIsConcatenatedUnchanged()
    {
        server.set(fake->url() + u"/"_s);
        failureOf([] { OllamaApi().version(); }); // the server has no route for it
        QCOMPARE(fake->requests().last().target, "//api/version");
    }

    void versionTimeLimit()
    {
        const QByteArray body = FakeOllama::fixture(u"version.json"_s);
        FakeOllama::Reply slow;
        slow.delay(300ms);
        for (const auto &step : FakeOllama::Reply::json(body).steps)
            slow.steps.append(step);
        fake->route("GET", "/api/version", slow);
        OllamaApi api;
        QVERIFY(failureOf([&] { api.version(); }).contains(u"within 0.1 s"_s));
        QCOMPARE(api.version(2.0).version, u"0.5.1"_s);
    }

    void showSendsTheModelAndKeepsTheObject()
    {
        fake->route("POST", "/api/show",
                    FakeOllama::Reply::jsonChunked(FakeOllama::fixture(u"show-with-system.json"_s)));
        const Show show = OllamaApi().show(u"mario"_s);
        const auto request = fake->requests("/api/show").last();
        QCOMPARE(request.method, "POST");
        QCOMPARE(nlohmann::json::parse(request.body.toStdString()), nlohmann::json({ { "model", "mario" } }));
        QCOMPARE(request.header("Content-Type"), "application/json");
        QVERIFY(show.system.has_value());
        QVERIFY(!show.modelfile.isEmpty());
        const auto original = nlohmann::ordered_json::parse(FakeOllama::fixture(u"show-with-system.json"_s).toStdString());
        QVERIFY(show.getOrginal() == original);
        QCOMPARE(show.getOrginal().begin().key(), original.begin().key());
    }

    void showWithoutSystem()
    {
        fake->route("POST", "/api/show",
                    FakeOllama::Reply::jsonChunked(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
        QVERIFY(!OllamaApi().show(u"qwen3"_s).system.has_value());
    }

    void ps()
    {
        const Ps ps = OllamaApi().ps();
        QCOMPARE(ps.members().at("models").size(), 1u);
    }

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
                                  << FakeOllama::fixture(u"404-page-not-found.txt"_s) << u"is not JSON"_s;
        QTest::newRow("lacks the member") << QByteArray("GET") << QByteArray("/api/version") << 200
                                          << FakeOllama::fixture(u"ps-empty.json"_s) << u"lacks \"version\""_s;
        QTest::newRow("wrong type") << QByteArray("GET") << QByteArray("/api/tags") << 200
                                    << FakeOllama::fixture(u"version.json"_s) << u"lacks \"models\""_s;
        QTest::newRow("nested too deeply") << QByteArray("GET") << QByteArray("/api/ps") << 200
                                           << QByteArray(20000, '[') + QByteArray(20000, ']')
                                           << u"nested more than 512 levels"_s;
        QTest::newRow("not an object") << QByteArray("GET") << QByteArray("/api/ps") << 200
                                       << QByteArray("[1, 2]") << u"not a JSON object"_s;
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
        const QString failure = failureOf([&] {
            if (path == "/api/show")
                api.show(u"nosuch"_s);
            else if (path == "/api/tags")
                api.tags();
            else if (path == "/api/ps")
                api.ps();
            else
                api.version();
        });
        QVERIFY2(failure.contains(reason), qPrintable(failure));
    }

    void modelNotFoundNamesTheServersText()
    {
        fake->route("POST", "/api/show",
                    FakeOllama::Reply::json(FakeOllama::fixture(u"error-show-model-not-found.json"_s), 404));
        const QString failure = failureOf([] { OllamaApi().show(u"nosuch"_s); });
        QVERIFY2(failure.contains(u"not found"_s), qPrintable(failure));
    }

    void nothingListening()
    {
        const QString url = fake->url();
        fake.reset();
        server.set(url);
        OllamaApi api;
        QVERIFY(!api.isValid());
        QVERIFY(failureOf([&] { api.version(); }).contains(u"cannot reach"_s));
    }

    void isValidIsFalseOn404()
    {
        fake->route("GET", "/api/version",
                    FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        QVERIFY(!OllamaApi().isValid());
    }

    void unusableAddressPropagatesFromIsValid()
    {
        server.set(u"ftp://127.0.0.1:1"_s);
        QVERIFY(!failureOf([] { OllamaApi().isValid(); }).isEmpty());
    }

    void abortEndsAHangingQuery()
    {
        fake->route("GET", "/api/tags", FakeOllama::Reply().hang());
        OllamaApi api;
        std::thread aborter([&] {
            while (fake->requestCount("/api/tags") == 0)
                std::this_thread::sleep_for(1ms);
            api.abort();
        });
        auto join = qScopeGuard([&] { aborter.join(); });
        QVERIFY(!failureOf([&] { api.tags(); }).isEmpty());
    }

    void oversizedReplyFails()
    {
        fake->route("GET", "/api/ps",
                    FakeOllama::Reply::json(QByteArray(OllamaApi::maxReplySize + 1, ' ')));
        QVERIFY(failureOf([] { OllamaApi().ps(); }).contains(u"larger than 64 MiB"_s));
    }
};

QTEST_GUILESS_MAIN(TestOllamaApi)
#include "tst_ollamaapi.moc"
