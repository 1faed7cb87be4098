// The window's queries against a server that holds them up: an edit of the address box is never
// stuck behind a query to the address it replaced. The server that the window starts with, from
// OLLAMA_HOST.

#include "windowharness.h"

#include "query/ollamaapi.h"

#include "compare/comparewindow.h"
#include "settings/ollamahost.h"
#include "window/modelbox.h"
#include "window/reconnector.h"
#include "window/serverwatch.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace WindowHarness;
using namespace std::chrono_literals;

namespace {

const QString unreachable
    = u"Ollama API: 请求模型版本出错 · 请确认 Ollama 正在运行（ollama serve）"_s;
const QString titleWithVersion = u"Morvane - 服务器版本 v0.5.1"_s; // version.json
const QString titleGone = u"Morvane - 未连接"_s;
const QString hint = u" · 请确认 Ollama 正在运行（ollama serve）"_s;

} // namespace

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

    // The server goes away after the first connection, and is found missing by the next check:
    // the title says so, the models stay, and the version is asked again, the wait doubling up to
    // its longest. A server on the same port then answers: the chain runs, the checks stop, and
    // only a list other than the one before is greeted.
    void serverComesBack_data()
    {
        QTest::addColumn<QByteArray>("listAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("greeted");

        QTest::newRow("same list")
            << modelList({ { u"a:1b"_s, 1 }, { u"b:7b"_s, 5 } }) << u"b:7b"_s << false;
        QTest::newRow("another list")
            << modelList({ { u"c:1b"_s, 1 }, { u"b:7b"_s, 5 } }) << u"c:1b"_s << true;
    }

    void serverComesBack()
    {
        QFETCH(QByteArray, listAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, greeted);
        s.fake->route("GET", "/api/tags",
            FakeOllama::Reply::json(modelList({ { u"a:1b"_s, 1 }, { u"b:7b"_s, 5 } })));
        Checks checks;
        QVERIFY(openGreeted(checks));
        Reconnector* reconnector = checks.reconnector;
        const QList<std::chrono::milliseconds>& waits = checks.waits;
        s.models()->setCurrentIndex(1); // the user's choice, which a return keeps

        const quint16 port = s.fake->port();
        s.fake.reset();
        Q_EMIT s.manager()->version();
        QTRY_COMPARE(s.window->windowTitle(), u"Morvane - 未连接"_s);
        QCOMPARE(s.status(), unreachable);
        QCOMPARE(s.models()->count(), 2);
        QTRY_VERIFY(waits.size() >= 4);
        QCOMPARE(waits.mid(0, 4), (QList<std::chrono::milliseconds> { 20ms, 40ms, 80ms, 80ms }));
        QTRY_VERIFY(reconnector->isWaiting()); // once the check that came due has failed

        s.fake = std::make_unique<FakeOllama>(port);
        s.fake->serveDefaults();
        s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(listAfter));
        QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
        QTRY_COMPARE(s.fake->requestCount("/api/tags"), 1);
        QTRY_COMPARE(ModelBox::current(s.models()), selectedAfter);
        QVERIFY(!reconnector->isWaiting());
        if (greeted) {
            QTRY_COMPARE(s.fake->requestCount("/api/generate"), 1);
        } else {
            QVERIFY(queuedStartsHaveFired());
            QCOMPARE(s.fake->requestCount("/api/generate"), 0);
        }
        QCOMPARE(s.fake->requestCount("/api/version"), 1);
    }

    // An edit of the address starts the waits over, and the server found there is greeted as a
    // first one, though it lists what the address before did.
    void addressEditStartsOver()
    {
        const auto list = FakeOllama::Reply::json(modelList({ { u"a:1b"_s, 1 } }));
        const auto failing
            = FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500);
        s.fake->route("GET", "/api/tags", list);
        second = std::make_unique<FakeOllama>();
        second->serveDefaults();
        second->route("GET", "/api/tags", list);
        second->route("GET", "/api/version", failing);
        Checks checks;
        QVERIFY(openGreeted(checks));
        Reconnector* reconnector = checks.reconnector;
        const QList<std::chrono::milliseconds>& waits = checks.waits;
        s.fake->route("GET", "/api/version", failing);
        Q_EMIT s.manager()->version();
        QTRY_VERIFY(waits.size() >= 3);

        s.editServer()->setText(second->url());
        const qsizetype edited = waits.size();
        QTRY_VERIFY(waits.size() > edited);
        QCOMPARE(waits[edited], 20ms);
        QCOMPARE(s.window->windowTitle(), u"Morvane - 未连接"_s);
        second->route("GET", "/api/version", FakeOllama::Reply::json(R"({"version":"0.9.1"})"));
        QTRY_COMPARE(s.window->windowTitle(), u"Morvane - 服务器版本 v0.9.1"_s);
        QTRY_COMPARE(second->requestCount("/api/generate"), 1);
        QVERIFY(!reconnector->isWaiting());
    }

    // A server that goes away between two requests is found gone by whichever request comes
    // next: the title says so, the hint and 立即重试 are on the status bar, and the checks
    // begin; 立即重试 finds it back at once, and the hint goes.
    void unreachableRequestMarksTheServerGone_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("question") << u"question"_s;
        QTest::newRow("model list (F5)") << u"models"_s;
        QTest::newRow("model details") << u"details"_s;
        QTest::newRow("running models") << u"running"_s;
        QTest::newRow("comparison run") << u"compare"_s;
    }

    void unreachableRequestMarksTheServerGone()
    {
        QFETCH(QString, request);
        const auto list = FakeOllama::Reply::json(modelList({ { u"a:1b"_s, 1 } }));
        s.fake->route("GET", "/api/tags", list);
        Checks checks;
        QVERIFY(openGreeted(checks));
        checks.reconnector->setIntervals(1h, 1h); // nothing but the request finds it gone
        QPushButton* retry = s.button(u"btn_retry_server"_s);
        QVERIFY(!retry->isVisible());
        const quint16 port = s.fake->port();
        s.fake.reset();

        if (request == u"question"_s) {
            s.button(u"btn_send"_s)->click();
        } else if (request == u"models"_s) {
            QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
            QTest::keyClick(s.window.get(), Qt::Key_F5);
        } else if (request == u"details"_s) {
            s.button(u"btn_model_info"_s)->click();
        } else if (request == u"running"_s) {
            s.widget<QAction>(u"action_running_models"_s)->trigger();
        } else {
            s.widget<QAction>(u"action_compare_models"_s)->trigger();
            auto* compare = s.window->findChild<CompareWindow*>();
            QVERIFY(compare);
            compare->findChild<QPlainTextEdit*>(u"edit_compare_prompt"_s)
                ->setPlainText(u"还在吗"_s);
            compare->findChild<QPushButton*>(u"btn_compare_start"_s)->click();
        }
        QTRY_COMPARE(s.window->windowTitle(), titleGone);
        QVERIFY2(s.status().endsWith(hint), qPrintable(s.status()));
        QVERIFY(retry->isVisible());
        QVERIFY(checks.reconnector->isWaiting());

        s.fake = std::make_unique<FakeOllama>(port);
        s.fake->serveDefaults();
        s.fake->route("GET", "/api/tags", list);
        retry->click();
        QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
        QVERIFY(!retry->isVisible());
        QVERIFY2(!s.status().endsWith(hint), qPrintable(s.status()));
        QVERIFY(!checks.reconnector->isWaiting());
    }

    // F5 while the server is gone checks it at once rather than after the wait.
    void refreshChecksAGoneServer()
    {
        s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"a:1b"_s, 1 } })));
        Checks checks;
        QVERIFY(openGreeted(checks));
        checks.reconnector->setIntervals(1h, 1h);
        const quint16 port = s.fake->port();
        s.fake.reset();
        Q_EMIT s.manager()->version();
        QTRY_COMPARE(s.window->windowTitle(), titleGone);

        s.fake = std::make_unique<FakeOllama>(port);
        s.fake->serveDefaults();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QTest::keyClick(s.window.get(), Qt::Key_F5);
        QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
        QTRY_COMPARE(s.fake->requestCount("/api/tags"), 1);
    }

    // Idle and connected, the window asks now and then: a server gone meanwhile is noticed
    // without a click.
    void idleWindowNoticesTheServerGone()
    {
        s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"a:1b"_s, 1 } })));
        Checks checks;
        QVERIFY(openGreeted(checks));
        auto* watch = s.window->findChild<ServerWatch*>();
        QVERIFY(watch);
        QVERIFY(watch->isWaiting());
        watch->setInterval(20ms);
        s.fake.reset();
        QTRY_COMPARE(s.window->windowTitle(), titleGone);
        QCOMPARE(s.status(), unreachable);
    }

    // The window opens before the server answers: the first check's failure goes once it does.
    void firstFailureGoesWhenTheServerAnswers()
    {
        s.fake->routeOnce("GET", "/api/version",
            FakeOllama::Reply::json(FakeOllama::fixture(u"error-generic-500.json"_s), 500));
        s.open();
        QSignalSpy messages(s.statusBar(), &QStatusBar::messageChanged);
        s.window->findChild<Reconnector*>()->setIntervals(20ms, 20ms);
        QTRY_COMPARE(s.window->windowTitle(), titleWithVersion);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.first().value(0).toString(), unreachable);
        QCOMPARE(s.status(), QString());
    }

    // An address typed with a slash at its end reaches the server's endpoints.
    void addressWithSlashAtItsEnd_data()
    {
        QTest::addColumn<bool>("scheme");
        QTest::newRow("http://…/") << true;
        QTest::newRow("no scheme") << false;
    }

    void addressWithSlashAtItsEnd()
    {
        QFETCH(bool, scheme);
        s.open();
        QTRY_COMPARE(s.fake->requestCount("/api/tags"), 1);
        const QString address = scheme ? s.fake->url() : s.fake->url().mid(7);
        s.editServer()->setText(address + u'/');
        QTRY_COMPARE(s.fake->requestCount("/api/tags"), 2);
        QCOMPARE(s.window->windowTitle(), titleWithVersion);
    }

private:
    // The window's checks after a failure, quick for a test, and the wait of each that came due.
    struct Checks {
        Reconnector* reconnector = nullptr;
        QList<std::chrono::milliseconds> waits;
        QObject scope; // ends the connection before the list goes
    };

    // Opens the window and waits until its greeting has been answered.
    bool openGreeted(Checks& checks)
    {
        s.open();
        checks.reconnector = s.window->findChild<Reconnector*>();
        if (!checks.reconnector)
            return false;
        checks.reconnector->setIntervals(20ms, 80ms);
        connect(checks.reconnector, &Reconnector::due, &checks.scope,
            [&checks] { checks.waits.append(checks.reconnector->wait()); });
        // The greeting has ended once the window has read how full its context is (the running
        // models): a server stopped before that reading would fail it instead of the check.
        // The API thread emits it: counted through a queued connection on this thread, which a
        // QSignalSpy (a direct one) would not be.
        int running = 0;
        QObject counting;
        connect(s.manager(), &OllamaApiManager::psSignal, &counting, [&running] { ++running; });
        return QTest::qWaitFor(
            [&] {
                return s.fake->requestCount("/api/generate") == 1 && !s.worker()->isRunning()
                    && running == 1;
            },
            5000);
    }

    Fixture s;
    std::unique_ptr<FakeOllama> second;
};

QTEST_MAIN(TestWindowQueries)
#include "tst_windowqueries.moc"
