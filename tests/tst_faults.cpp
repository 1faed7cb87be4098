// The main window against a server that misbehaves, and against addresses that are not a server:
// one row per fault, each with what the user sees, and each followed by a healthy question that
// the same window must still answer in full.

#include "windowharness.h"

#include "text/servertext.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace WindowHarness;

Q_DECLARE_METATYPE(FakeOllama::Reply)

namespace {

const QString requestFailed = u"请求异常，请检查网络连接."_s;
const QString timing = u"耗时："_s; // the status line of a shown answer
const QString noRequest = u"Ollama API: 请求异常: "_s; // the status line of a request that failed
const QString interrupted = u"Ollama API: 回答中断: "_s;
const QString readBroke = interrupted + u"读取答复时连接中断: "_s;
const QString llamaAnswer = answerOf(u"generate-stream-llama3.2.ndjson"_s);
// Far above every answer of the matrix but one.
constexpr qsizetype answerCap = 1 << 20;

// Address column values that stand for an address known only when the test runs.
const QString refusedAddress = u"<refused>"_s;
const QString fileDirAddress = u"<file-dir>"_s;

QByteArray line(const QByteArray& response)
{
    return R"({"model":"m","created_at":"2025-10-26T17:15:24.0963Z","response":")" + response
        + R"(","done":false})";
}

const QByteArray doneLine
    = R"({"model":"m","created_at":"2025-10-26T17:15:25Z","response":"","done":true,"done_reason":"stop"})";

FakeOllama::Reply stream(const QList<QByteArray>& lines)
{
    return FakeOllama::Reply::ndjson(lines);
}

// A stream that begins with one good line ("Partial"), then does `then`.
FakeOllama::Reply partialThen(const QByteArray& raw)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(line("Partial") + '\n');
    return reply.send(raw);
}

// A line sent one byte per chunk, `pause` before each byte.
FakeOllama::Reply trickle(const QByteArray& slow, std::chrono::milliseconds pause)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    const QByteArray bytes = slow + '\n';
    for (char byte : bytes)
        reply.delay(pause).chunk(QByteArray(1, byte));
    return reply.chunk(doneLine + '\n').endChunks();
}

// Texts that would show that a file was read: the first entry of /etc/passwd, the marker inside
// the files that a file:// address would reach.
const QStringList leaked = { u"root:"_s, u"/etc/passwd"_s, u"LEAKED"_s };
// The status line of a refused request names the address asked or pointed to; only what such a
// file holds would be a leak there.
const QStringList leakedContents = { u"root:"_s, u"LEAKED"_s };

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void fault_data();
    void fault();

private:
    // The views and the status line, for the leak check.
    QStringList shown() const
    {
        return { s.rawOutput()->toPlainText(), s.textOutput()->toPlainText(), s.status(),
            s.window->windowTitle() };
    }

    // Types `address` into the address box and waits for its version check to come back.
    bool typeAddress(const QString& address, bool* reached = nullptr)
    {
        // The result is emitted on the API request thread; it is taken here queued, on this one.
        QObject relay;
        std::optional<bool> checked;
        connect(
            s.manager(), &OllamaApiManager::versionSignal, &relay,
            [&](const Result<Version>& version) { checked = version.has_value(); },
            Qt::QueuedConnection);
        s.editServer()->setText(address);
        if (!QTest::qWaitFor([&] { return checked.has_value(); }, 5000))
            return false;
        if (reached)
            *reached = *checked;
        // The window's own handler of that result runs from the event loop, as this one did.
        QCoreApplication::sendPostedEvents(s.window.get(), QEvent::MetaCall);
        return true;
    }

    Fixture s;
    // Another loopback server, the target of a redirect.
    std::unique_ptr<FakeOllama> m_elsewhere;
    // A directory laid out like a server, with api/version and api/generate as files: what a
    // file:// address would read if it were followed.
    QTemporaryDir m_files;
};

void TestFaults::initTestCase()
{
    m_elsewhere = std::make_unique<FakeOllama>();
    m_elsewhere->serveDefaults();
    m_elsewhere->route("POST", "/api/generate", stream({ line("别处的回答"), doneLine }));

    QVERIFY(m_files.isValid());
    QDir(m_files.path()).mkdir(u"api"_s);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(m_files.filePath(u"api/"_s + name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(u"version"_s, R"({"version":"LEAKED"})"));
    QVERIFY(write(u"generate"_s, line("LEAKED") + '\n' + doneLine + '\n'));
}

void TestFaults::fault_data()
{
    // The generate reply for the question (none: the healthy default), or the address typed
    // into the address box before it; then what the user sees once the answer has ended.
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("cancel"); // Escape once the server has the question
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("statusExact"); // false: the status line begins with `status`

    const FakeOllama::Reply none;
    const QByteArray okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n";

    QTest::newRow("connection refused")
        << none << refusedAddress << false << requestFailed << noRequest << false;
    QTest::newRow("accepted, closed without a byte")
        << FakeOllama::Reply().close() << QString() << false << requestFailed << noRequest << false;
    QTest::newRow("closed during the headers")
        << FakeOllama::Reply().send(okHead).close() << QString() << false << requestFailed
        << noRequest << false;
    QTest::newRow("bad chunk length") << partialThen("zz\r\n" + line("Never") + "\n\r\n")
                                      << QString() << false << u"Partial"_s << readBroke << false;
    const QByteArray half = line("Half") + '\n';
    QTest::newRow("closed in the middle of the stream")
        << partialThen(QByteArray::number(half.size(), 16) + "\r\n" + half.left(20)).close()
        << QString() << false << u"Partial"_s << readBroke << false;

    FakeOllama::Reply longHeader = FakeOllama::Reply::make(200,
        { { "Content-Type", "application/x-ndjson" },
            { "X-Padding", QByteArray(200 * 1024, 'h') } },
        line("Never") + '\n' + doneLine + '\n');
    QTest::newRow("200 KiB header line")
        << longHeader << QString() << false << requestFailed << noRequest << false;

    // 17 MiB without a line feed, and then silence: the client must give up on its own.
    QTest::newRow("endless line without a line feed")
        << partialThen(QByteArray::number((17 << 20) + 1, 16) + "\r\n{" + QByteArray(17 << 20, 'x'))
               .hang()
        << QString() << false << u"Partial"_s << interrupted + u"服务器发来的答复行超过 16 MiB."_s
        << true;

    // One byte every 100 ms: a short line with a character of three bytes, so that its bytes
    // arrive in separate reads, about 3 s in all.
    QTest::newRow("one byte every 100 ms") << trickle(R"({"response":"慢","done":false})", 100ms)
                                           << QString() << false << u"慢"_s << timing << false;

    // Silence before the status line, as while a large model loads; cancelled long before.
    FakeOllama::Reply silent = FakeOllama::Reply().delay(10s);
    silent.steps += stream({ line("Late"), doneLine }).steps;
    QTest::newRow("ten seconds of silence, cancelled")
        << silent << QString() << true << QString() << u"已停止"_s << true;

    QTest::newRow("404 with Ollama's error")
        << FakeOllama::Reply::json(
               FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404)
        << QString() << false << u"请求失败，状态码: 404\nmodel 'nosuchmodel' not found"_s
        << u"模型 test-model 不在服务器上，可在「模型 → 拉取模型…」中拉取"_s << true;
    QTest::newRow("503 with Ollama's error")
        << FakeOllama::Reply::json(FakeOllama::fixture(u"error-server-busy-503.json"_s), 503)
        << QString() << false
        << u"请求失败，状态码: 503\nserver busy, please try again.  maximum pending requests exceeded"_s
        << u"Ollama API: 请求失败，状态码: 503: server busy, please try again.  maximum pending requests exceeded"_s
        << true;

    // The error line arrives with good lines in one read, and the server then keeps the
    // connection open: the answer ends at the error, not when the server hangs up.
    FakeOllama::Reply errorLine = FakeOllama::Reply::ndjsonHead(200);
    errorLine.chunk(line("Yes") + '\n' + line(", but") + '\n'
        + R"({"error":"model runner has unexpectedly stopped"})" + '\n');
    QTest::newRow("error line after the stream began")
        << errorLine.hang() << QString() << false << u"Yes, but"_s
        << interrupted + u"model runner has unexpectedly stopped"_s << true;

    // An error of megabytes is shown cut to the bar's one line, after the text already shown.
    const auto hugeError = [&](const QString& text) {
        FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
        reply.chunk(line("Yes") + '\n');
        reply.chunk(R"({"error":")" + text.toUtf8() + "\"}\n");
        return reply.hang();
    };
    const auto cut = [](const QString& text) -> QString {
        return text.first(ServerText::lineChars - 1) + u"…"_s;
    };
    const QString fourMillionX(4'000'000, u'x');
    const QString fourMillionWords = u"这是错误 "_s.repeated(800'000);
    QTest::newRow("error line of four million x")
        << hugeError(fourMillionX) << QString() << false << u"Yes"_s
        << cut(interrupted + fourMillionX) << true;
    QTest::newRow("error line of four million characters of words")
        << hugeError(fourMillionWords) << QString() << false << u"Yes"_s
        << cut(interrupted + fourMillionWords) << true;

    QTest::newRow("redirect to file://")
        << FakeOllama::Reply::make(302, { { "Location", "file:///etc/passwd" } }, {}) << QString()
        << false << requestFailed << noRequest << false;
    // 307 would send the question on to the other server: not followed, nothing reaches it.
    QTest::newRow("redirect to another loopback port")
        << FakeOllama::Reply::make(
               307, { { "Location", m_elsewhere->url().toUtf8() + "/api/generate" } }, {})
        << QString() << false << requestFailed << noRequest << false;

    // Invalid UTF-8 inside a string and between the members: the bytes are dropped.
    QTest::newRow("invalid UTF-8 inside a line")
        << stream({ QByteArray("{\"response\":\"a\xff\xfe"
                               "b\xc3(c\",\x80 \"done\":false}"),
               doneLine })
        << QString() << false << u"ab(c"_s << timing << false;
    // An escaped NUL is text like any other; a raw one inside a string is not JSON.
    const QByteArray rawNul = QByteArray(R"({"response":"c)") + '\0' + R"(d","done":false})";
    QTest::newRow("NUL bytes inside a line")
        << stream({ line(R"(a\u0000b)"), rawNul, line("Never"), doneLine }) << QString() << false
        << u"a"_s + QChar(0) + u"b"_s << interrupted + u"服务器发来的答复行不是 JSON."_s << true;

    // Nesting beyond the reader's bound, in the error member that would be written out again.
    const QByteArray deepError
        = "{\"error\":" + QByteArray(1000000, '[') + QByteArray(1000000, ']') + '}';
    QTest::newRow("error line nested a million levels")
        << stream({ line("Partial"), deepError, doneLine }) << QString() << false << u"Partial"_s
        << interrupted + u"服务器发来的答复行嵌套超过 512 层."_s << true;
    QTest::newRow("number beyond a double in a line")
        << stream(
               { line("Partial"), R"({"response":"x","done":false,"eval_count":1e400})", doneLine })
        << QString() << false << u"Partial"_s
        << interrupted + u"服务器发来的答复行中有超出范围的数."_s << true;

    // A server that never stops; the matrix runs with a cap of 1 MiB (see fault()).
    const QByteArray endlessText = QByteArray("Endless answer text. ").repeated(47);
    const QString endlessChunk = QString::fromLatin1(endlessText) + u'\n';
    QTest::newRow("endless answer crosses the cap")
        << FakeOllama::Reply::ndjsonHead(200)
               .chunk(line("Partial") + '\n')
               .repeatChunk(line(endlessText + "\\n") + '\n')
        << QString() << false
        << u"Partial"_s + endlessChunk.repeated((answerCap - 7) / endlessChunk.size())
        << interrupted + u"回答超过 1 MiB."_s << true;

    QByteArray many;
    QString manyAnswer;
    // A hundred words a line: the raw view shows a line of more than 8,192 characters in pieces.
    for (int i = 0; i < 10000; ++i) {
        const bool feed = i % 100 == 99;
        many += line(" w" + QByteArray::number(i) + (feed ? "\\n" : "")) + '\n';
        manyAnswer += u" w"_s + QString::number(i) + (feed ? u"\n"_s : QString());
    }
    FakeOllama::Reply tenThousand = FakeOllama::Reply::ndjsonHead(200);
    tenThousand.chunk(many + doneLine + '\n').endChunks();
    QTest::newRow("ten thousand lines in one write")
        << tenThousand << QString() << false << manyAnswer << timing << false;

    // Without a scheme an address is http: this one is 127.0.0.1:11434 (a server of this test)
    // asked over HTTP, never FTP as the host name's prefix would suggest.
    QTest::newRow("address ftp.localhost:11434")
        << none << u"ftp.localhost:11434"_s << false << llamaAnswer << timing << false;
    QTest::newRow("address file:///etc/passwd")
        << none << u"file:///etc/passwd"_s << false << requestFailed << noRequest << false;
    QTest::newRow("address file:// of a directory laid out like a server")
        << none << fileDirAddress << false << requestFailed << noRequest << false;
    QTest::newRow("address a space")
        << none << u" "_s << false << requestFailed << noRequest << false;
    QTest::newRow("address 10,000 characters")
        << none << QString(10000, u'a') << false << requestFailed << noRequest << false;
}

void TestFaults::fault()
{
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(QString, address);
    QFETCH(bool, cancel);
    QFETCH(QString, raw);
    QFETCH(QString, status);
    QFETCH(bool, statusExact);

    // The HTTP server that the "ftp." address reaches; nothing else may hold the port meanwhile.
    std::unique_ptr<FakeOllama> fixedPort;
    if (address.startsWith(u"ftp."_s)) {
        fixedPort = std::make_unique<FakeOllama>(11434);
        fixedPort->serveDefaults();
        fixedPort->route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
    }
    if (address == refusedAddress) {
        const FakeOllama gone;
        address = gone.url(); // nothing listens there once it has gone
    } else if (address == fileDirAddress) {
        address = QUrl::fromLocalFile(m_files.path()).toString();
    }

    if (!reply.steps.isEmpty())
        s.fake->routeOnce("POST", "/api/generate", reply);
    s.open();
    const int barHeight = s.statusBar()->height();
    s.worker()->setMaxAnswerBytes(answerCap);
    QTRY_COMPARE(s.fake->requestCount("/api/tags"), 1); // the check chain has ended
    s.textInput()->setPlainText(u"天空为什么是蓝色的？"_s);

    if (!address.isEmpty()) {
        bool reached = false;
        QVERIFY(typeAddress(address, &reached));
        QCOMPARE(reached, fixedPort != nullptr);
    }

    s.button(u"btn_send"_s)->click();
    QVERIFY(queuedStartsHaveFired());
    if (cancel) {
        QTRY_COMPARE(s.fake->requestCount("/api/generate"), 1);
        QVERIFY(s.worker()->isRunning());
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        s.textInput()->setFocus();
        QTest::keyClick(s.textInput(), Qt::Key_Escape);
    }
    // A cancel ends the run well within the server's ten seconds of silence. The other servers
    // never hang up by themselves, so the run ends on its own however long it takes: reading an
    // error line of megabytes takes seconds under ThreadSanitizer.
    QTRY_VERIFY_WITH_TIMEOUT(!s.worker()->isRunning(), cancel ? 8000 : 60000);
    QTRY_COMPARE(s.rawOutput()->toPlainText(), raw);
    if (statusExact)
        QTRY_COMPARE(s.status(), status);
    else
        QTRY_VERIFY2(s.status().startsWith(status), qPrintable(s.status()));
    // Whatever the server said, the bar keeps its one line.
    QVERIFY(s.status().size() <= ServerText::lineChars);
    QCOMPARE(s.statusBar()->height(), barHeight);
    for (const QString& view : shown()) {
        for (const QString& text : view == s.status() ? leakedContents : leaked)
            QVERIFY2(!view.contains(text), qPrintable(view.left(200)));
    }
    if (fixedPort) {
        const auto asked = fixedPort->requests("/api/generate");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].method, "POST");
        QCOMPARE(asked[0].header("Host"), "ftp.localhost:11434");
    }
    // No question goes to another server, whatever this one answered.
    QCOMPARE(m_elsewhere->requests().size(), 0);

    // The same window answers the next question in full.
    if (!address.isEmpty())
        QVERIFY(typeAddress(s.fake->url()));
    const qsizetype asked = s.fake->requestCount("/api/generate");
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.fake->requestCount("/api/generate"), asked + 1);
    QTRY_VERIFY(s.rawOutput()->toPlainText() == llamaAnswer && !s.worker()->isRunning());
    QTRY_VERIFY2(s.status().startsWith(timing), qPrintable(s.status()));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
