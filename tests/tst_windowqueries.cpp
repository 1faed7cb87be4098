// The window's queries against a server that holds them up: an edit of the address box is never
// stuck behind a query to the address it replaced.

#include "windowharness.h"

#include "query/ollamaapi.h"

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

private:
    Fixture s;
    std::unique_ptr<FakeOllama> second;
};

QTEST_MAIN(TestWindowQueries)
#include "tst_windowqueries.moc"
