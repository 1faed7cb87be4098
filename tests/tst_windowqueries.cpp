// The window's queries against a server that holds them up: an edit of the address box is never
// stuck behind a query to the address it replaced. The server that the window starts with, from
// OLLAMA_HOST.

#include "windowharness.h"

#include "query/ollamaapi.h"

#include "settings/ollamahost.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

class TestWindowQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup()
    {
        s.tearDown();
        second.reset();
    }

    // The first server accepts the model-list query and never answers it; the address is then
    // changed to a second server. Its version check runs at once, well within the model list's
    // time limit, and its model list arrives.
    void newAddressIsNotHeldUpBySilentServer()
    {
        s.fake->route("GET", "/api/tags", FakeOllama::Reply().hang());
        second = std::make_unique<FakeOllama>();
        second->route("GET", "/api/version", FakeOllama::Reply::json(R"({"version":"0.9.1"})"));
        second->route(
            "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"second:1b"_s, 1000 } })));
        s.open();
        QTRY_COMPARE(s.fake->requestCount("/api/tags"), 1);

        s.editServer()->setText(second->url());
        const auto limit = int(OllamaApi::queryTimeout * 1000) / 2;
        QTRY_COMPARE_WITH_TIMEOUT(s.window->windowTitle(), u"Morvane - 服务器版本 v0.9.1"_s, limit);
        QTRY_COMPARE_WITH_TIMEOUT(s.models()->count(), 1, limit);
        QCOMPARE(s.models()->itemText(0), u"second:1b"_s);
        QCOMPARE(s.fake->requestCount("/api/version"), 1);
        QCOMPARE(second->requestCount("/api/tags"), 1);
    }

    // OLLAMA_HOST names the server where Ollama's own tools find it: the address box and the
    // first check get it, whatever the address before.
    void ollamaHostIsTheStartingServer()
    {
        const auto unset = qScopeGuard([] { qunsetenv(OllamaHost::variable); });
        second = std::make_unique<FakeOllama>();
        second->serveDefaults();
        second->route("GET", "/api/version", FakeOllama::Reply::json(R"({"version":"0.9.1"})"));
        qputenv(OllamaHost::variable, ":" + QByteArray::number(second->port()));
        s.open();
        QCOMPARE(s.editServer()->text(), second->url());
        QCOMPARE(server.get(), second->url());
        QTRY_COMPARE(s.window->windowTitle(), u"Morvane - 服务器版本 v0.9.1"_s);
        QTRY_COMPARE(second->requestCount("/api/tags"), 1);
        QCOMPARE(second->requestCount("/api/version"), 1);
        QCOMPARE(s.fake->requests().size(), 0);
    }

    // An unusable value is said on the status bar, stays in the address box to be corrected, and
    // nothing is checked, the default address neither.
    void ollamaHostUnusable()
    {
        const auto unset = qScopeGuard([] { qunsetenv(OllamaHost::variable); });
        qputenv(OllamaHost::variable, "127.0.0.1:http");
        s.open();
        const QString said = u"OLLAMA_HOST 的地址无法使用（端口须为 1 到 65535 的整数）: "
                             u"127.0.0.1:http，请在地址栏中填写服务器地址"_s;
        QCOMPARE(s.status(), said);
        QCOMPARE(s.editServer()->text(), u"127.0.0.1:http"_s);
        QCOMPARE(server.get(), u"127.0.0.1:http"_s);
        // A check of that text would fail at once and say so instead.
        QVERIFY(queuedStartsHaveFired());
        QCOMPARE(s.status(), said);

        // Corrected in the address box, the server is checked as always.
        s.editServer()->setText(s.fake->url());
        QTRY_COMPARE(s.window->windowTitle(), u"Morvane - 服务器版本 v0.5.1"_s);
    }

    // A password in the value is shown neither on the status bar nor in the address box, which
    // holds the value masked, to be corrected.
    void ollamaHostWithPassword()
    {
        const auto unset = qScopeGuard([] { qunsetenv(OllamaHost::variable); });
        qputenv(OllamaHost::variable, "http://user:s3cret@" + s.fake->url().mid(7).toUtf8());
        s.open();
        const QString masked = u"http://user:***@"_s + s.fake->url().mid(7);
        QCOMPARE(s.status(),
            u"OLLAMA_HOST 的地址无法使用（含有用户名或密码）: "_s + masked
                + u"，请在地址栏中填写服务器地址"_s);
        QCOMPARE(s.editServer()->text(), masked);
        QCOMPARE(server.get(), masked);
        QVERIFY(queuedStartsHaveFired());
        QVERIFY(!s.status().contains(u"s3cret"_s));
        QCOMPARE(s.fake->requests().size(), 0);
    }

private:
    Fixture s;
    std::unique_ptr<FakeOllama> second;
};

QTEST_MAIN(TestWindowQueries)
#include "tst_windowqueries.moc"
