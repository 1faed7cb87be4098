/*
 * Runs FakeOllama over loopback sockets and compares the bytes it sends and the requests it
 * records. A test sets up routes on a server of its own, sends hand-written HTTP through Client or
 * exchange(), and checks the reply, sometimes also the server's record of what was asked. Rows
 * from a method ending in _data feed the test of the same name. Reading a whole reply relies on
 * the server closing the connection after it. Where a server must end before its client, it sits
 * in an optional that the test resets.
 */
#include "fakeollama.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

using namespace std::chrono_literals;

// Lets a Reply travel in a QVariant, which a test data column of that type needs.
Q_DECLARE_METATYPE(FakeOllama::Reply)

namespace {

// A blocking client on a plain socket; reads give up after 5 s so a broken server fails the test
// instead of hanging it.
class Client {
public:
    explicit Client(quint16 port)
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const timeval timeout { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // Port and address go in network byte order: 11434 is 0x2CAA, stored as the bytes 2C AA.
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only noted here; a test that doesn't check the flag sees it as empty
        // reads.
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd); }

    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    void write(const QByteArray& bytes)
    {
        ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    }
    // One read; empty at the end of the stream or on timeout.
    QByteArray readSome()
    {
        char data[65536];
        const ssize_t n = ::recv(fd, data, sizeof data, 0);
        // The end of the stream (0) and a timeout or error (-1) both become an empty array. Where
        // the difference matters, use readsToItsEnd().
        return n > 0 ? QByteArray(data, n) : QByteArray();
    }
    // Reads until the server ends the connection: false when a read times out first.
    bool readsToItsEnd()
    {
        char data[65536];
        // What arrives is thrown away. The 5 s limit holds for each read, so a server that keeps
        // sending keeps the loop going.
        for (;;) {
            const ssize_t n = ::recv(fd, data, sizeof data, 0);
            if (n == 0)
                return true;
            // A reset also means that the server let go of the connection; a timeout leaves EAGAIN
            // in errno and gives false.
            if (n < 0)
                return errno == ECONNRESET;
        }
    }
    QByteArray readToEnd()
    {
        QByteArray all;
        // A timeout ends this loop just as the end of the stream does, so the result may be a
        // partial reply.
        for (QByteArray piece = readSome(); !piece.isEmpty(); piece = readSome())
            all += piece;
        return all;
    }

    int fd;
    bool connected = false;
};

QByteArray exchange(const FakeOllama& server, const QByteArray& request)
{
    Client client(server.port());
    client.write(request);
    return client.readToEnd();
}

// Cuts after the first blank line and leaves chunk framing in place. The response must contain
// that blank line: without it indexOf gives -1 and the result starts at byte 3.
QByteArray bodyOf(const QByteArray& response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

} // namespace

class TestFakeOllama : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsAndNotFound_data();
    void defaultsAndNotFound();
    void streamArrivesInPieces();
    void onceRoutesFallBackToRoute();
    void destructorReleasesWaits_data();
    void destructorReleasesWaits();
    void recordsRequests_data();
    void recordsRequests();
    void answersExpectContinue();
    void chatRoutesByModel();
};

void TestFakeOllama::defaultsAndNotFound_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("fixture");

    QTest::newRow("version") << QByteArray("GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n")
                             << QByteArray("HTTP/1.1 200 OK")
                             << QByteArray("application/json; charset=utf-8")
                             << QStringLiteral("version.json");
    QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
                          << QByteArray("text/plain; charset=utf-8") << QStringLiteral("root.txt");
    QTest::newRow("unknown path") << QByteArray("GET /api/nosuch HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray("text/plain; charset=utf-8")
                                  << QStringLiteral("404-page-not-found.txt");
    // A known path asked with another method gets the same 404 as an unknown path.
    QTest::newRow("wrong method") << QByteArray(
        "POST /api/version HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
                                  << QByteArray("HTTP/1.1 404 Not Found")
                                  << QByteArray("text/plain; charset=utf-8")
                                  << QStringLiteral("404-page-not-found.txt");
}

void TestFakeOllama::defaultsAndNotFound()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, fixture);

    FakeOllama server;
    server.serveDefaults();
    const QByteArray response = exchange(server, request);
    const QByteArray body = FakeOllama::fixture(fixture);
    // The added line end makes this a match of the whole status line, not of a prefix.
    QVERIFY2(response.startsWith(QByteArray(statusLine + "\r\n")), response.constData());
    QVERIFY(response.contains(QByteArray("\r\nContent-Type: " + contentType + "\r\n")));
    QVERIFY(response.contains(
        QByteArray("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n")));
    QVERIFY(response.contains("\r\nConnection: close\r\n"));
    QCOMPARE(bodyOf(response), body);
}

void TestFakeOllama::streamArrivesInPieces()
{
    const QByteArray request = "POST /api/generate HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    const QList<QByteArray> lines { "{\"response\":\"a\"}", "{\"done\":true}" };
    {
        FakeOllama server;
        server.route("POST", "/api/generate", FakeOllama::Reply::ndjson(lines));
        const QByteArray received = exchange(server, request);
        QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(received.contains("\r\nContent-Type: application/x-ndjson\r\n"));
        QVERIFY(received.contains("\r\nTransfer-Encoding: chunked\r\n"));
        // Chunk sizes are hexadecimal and count the line feed added to each line: 16 + 1 = 17 is
        // 11, and 13 + 1 = 14 is e. The chunk of size 0 ends the body.
        QCOMPARE(bodyOf(received),
            QByteArray("11\r\n{\"response\":\"a\"}\n\r\ne\r\n{\"done\":true}\n\r\n0\r\n\r\n"));
    }

    // A pause longer than any test holds the second line back, however slow the machine; the
    // server's end cuts it short.
    std::optional<FakeOllama> server(std::in_place);
    server->route("POST", "/api/generate", FakeOllama::Reply::ndjson(lines, 1h));
    Client client(server->port());
    QVERIFY(client.connected);
    client.write(request);
    QByteArray received;
    // A read may stop anywhere in the reply, so pieces are joined until the first line and the end
    // of its chunk are there.
    while (!received.contains("{\"response\":\"a\"}\n\r\n")) {
        const QByteArray piece = client.readSome();
        // An empty piece means that the stream ended or timed out; without this check the loop
        // would never finish.
        QVERIFY(!piece.isEmpty());
        received += piece;
    }
    server.reset();
    received += client.readToEnd();
    QVERIFY2(!received.contains("done"), "the second line came without the pause");
}

void TestFakeOllama::onceRoutesFallBackToRoute()
{
    FakeOllama server;
    server.route("GET", "/api/tags", FakeOllama::Reply::json("{\"route\":1}"));
    server.routeOnce("GET", "/api/tags", FakeOllama::Reply::json("{\"once\":1}", 503));
    // Sent as raw bytes with no length header, so only the close marks the end of the body.
    server.routeOnce(
        "GET", "/api/tags", FakeOllama::Reply().send("HTTP/1.1 200 OK\r\n\r\npartial").close());

    const QByteArray request = "GET /api/tags HTTP/1.1\r\n\r\n";
    const QByteArray first = exchange(server, request);
    QVERIFY(first.startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    QCOMPARE(bodyOf(first), QByteArray("{\"once\":1}"));
    QCOMPARE(exchange(server, request), QByteArray("HTTP/1.1 200 OK\r\n\r\npartial"));
    QCOMPARE(bodyOf(exchange(server, request)), QByteArray("{\"route\":1}"));
    QCOMPARE(bodyOf(exchange(server, request)), QByteArray("{\"route\":1}"));
    // Replies given once count as well: 503, partial, then the lasting route twice.
    QCOMPARE(server.requestCount("/api/tags"), 4);
}

void TestFakeOllama::destructorReleasesWaits_data()
{
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::newRow("hang") << FakeOllama::Reply().hang();
    QTest::newRow("long delay") << FakeOllama::Reply::ndjsonHead().delay(1h).endChunks();
    // This is 33,554,432 bytes, and the client reads none of them until the server is gone, so the
    // server is left waiting to send.
    QTest::newRow("stalled client") << FakeOllama::Reply().send(QByteArray(32 << 20, 'x'));
}

void TestFakeOllama::destructorReleasesWaits()
{
    QFETCH(FakeOllama::Reply, reply);

    std::optional<FakeOllama> server(std::in_place);
    server->route("GET", "/api/ps", reply);
    Client client(server->port());
    client.write("GET /api/ps HTTP/1.1\r\n\r\n");
    // The server must have the request before it is destroyed, or there might be no wait to
    // release.
    QTRY_COMPARE(server->requestCount("/api/ps"), 1);
    QCOMPARE(server->openConnections(), 1);

    // Every wait is longer than the test may take: the destructor returns only by ending it, and
    // the client sees its connection closed, not a read that times out.
    server.reset();
    QVERIFY(client.readsToItsEnd());
}

void TestFakeOllama::recordsRequests_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::addColumn<QByteArray>("encodedBody");
    QTest::newRow("content-length")
        << QByteArray("Content-Length: 11") << QByteArray("{\"a\":\"b c\"}");
    // Chunks of 4 and 7 bytes make the same 11-byte body as the row above. The chunk extension and
    // the trailer must not end up in it.
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked")
                             << QByteArray(
                                    "4\r\n{\"a\"\r\n7;x=y\r\n:\"b c\"}\r\n0\r\nTrailer: 1\r\n\r\n");
}

void TestFakeOllama::recordsRequests()
{
    QFETCH(QByteArray, framing);
    QFETCH(QByteArray, encodedBody);

    FakeOllama server;
    server.route("POST", "/api/show", FakeOllama::Reply::json("{}"));
    Client client(server.port());
    // The body is split after 5 bytes, which in the chunked row falls inside the first chunk's
    // data, so the server has to cope with a body that comes in parts.
    client.write("POST /api/show?verbose=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Case: One\r\n" + framing
        + "\r\n\r\n" + encodedBody.left(5));
    client.write(encodedBody.mid(5));
    QVERIFY(client.readToEnd().startsWith("HTTP/1.1 200 OK\r\n"));

    const QList<FakeOllama::Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const FakeOllama::Request& request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/show?verbose=1"));
    QCOMPARE(request.path, QByteArray("/api/show"));
    // Headers keep their order and spelling, Host being at index 0, while the lookup by name below
    // ignores case.
    QCOMPARE(request.headers.value(1), qMakePair(QByteArray("X-Case"), QByteArray("One")));
    QCOMPARE(request.header("x-case"), QByteArray("One"));
    QVERIFY(request.header("Missing").isNull());
    QCOMPARE(request.body, QByteArray("{\"a\":\"b c\"}"));
    QCOMPARE(server.requests("/api/show").size(), 1);
    QCOMPARE(server.requestCount("/api/tags"), 0);
}

void TestFakeOllama::answersExpectContinue()
{
    FakeOllama server;
    server.serveDefaults();
    Client client(server.port());
    client.write("POST /api/show HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    // The body is still unsent, so this read can hold nothing but the interim reply.
    QCOMPARE(client.readSome(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    client.write("{}");
    QCOMPARE(
        bodyOf(client.readToEnd()), FakeOllama::fixture(QStringLiteral("show-llava-docs.json")));
}

// A chat route of its own for one model, the default chat stream for any other; the messages of
// what each asked are read back as sent.
void TestFakeOllama::chatRoutesByModel()
{
    FakeOllama server;
    server.serveDefaults();
    server.routeChat("a", FakeOllama::Reply::chatStream("a", { "A" }, {}));
    const auto ask = [&](const QByteArray& body) {
        return bodyOf(exchange(server,
            "POST /api/chat HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\n\r\n" + body));
    };
    const QByteArray a = ask(R"({"model":"a","messages":[{"role":"user","content":"hi"}]})");
    QVERIFY2(
        a.contains(R"("message":{"role":"assistant","content":"A"},"done":false)"), a.constData());
    const QByteArray other = ask(R"({"model":"b","messages":[]})");
    QVERIFY2(other.contains(R"("content":"The")"), other.constData());

    const QList<FakeOllama::Request> requests = server.requests("/api/chat");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].messages(), R"([{"role":"user","content":"hi"}])");
    QCOMPARE(requests[1].messages(), "[]");
    // A request without a body gives null, which differs from the "[]" of an empty message list.
    QVERIFY(FakeOllama::Request().messages().isNull());
}

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFakeOllama)
#include "tst_fakeollama.moc"
