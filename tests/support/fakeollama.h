#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 that plays an Ollama server in tests.
//
// It runs on a thread of its own (plain sockets, no Qt event loop), so a test may block its own
// thread on a request while the server answers. Every accepted connection is served on its own
// thread, so a connection that hangs does not hold up the next one. Each request is answered by
// the Reply registered for its method and path (the path without query string); a request with no
// route gets Ollama's own "404 page not found" as text/plain.
//
// A Reply is a script of steps executed in order on the connection: send bytes, wait, hang,
// close. Every connection serves one request: the server closes it when the script ends, so the
// generated shapes say "Connection: close". A request with "Expect: 100-continue" is answered
// with "100 Continue" before its body is read, as Go does. The helpers build the usual shapes (a
// JSON reply with Content-Length, a chunked NDJSON stream with pauses between lines, raw bytes)
// from the real replies under tests/data.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FakeOllama {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // as sent on the request line, query string included
        QByteArray path; // target without the query string
        QList<QPair<QByteArray, QByteArray>> headers; // names as sent, in order
        QByteArray body; // decoded (Content-Length or chunked)

        // Value of the first header with this name (case-insensitive), or a null QByteArray.
        QByteArray header(const QByteArray& name) const;
        // The "messages" of a chat request's body, written compactly as the JSON library writes
        // it (members in the order sent), or a null QByteArray for a body without them.
        QByteArray messages() const;
    };

    class Reply {
    public:
        // Building blocks, executed in the order added.
        Reply& send(const QByteArray& bytes); // write these bytes as they are
        Reply& delay(std::chrono::milliseconds ms); // pause before the next step
        Reply& hang(); // keep the connection open and silent until the client or the server ends
        Reply& close(); // close the connection now (later steps are not run)

        // Shapes. Each sends a complete status line and headers, then the body.
        // A JSON reply: Content-Type application/json; charset=utf-8, Content-Length, no
        // keep-alive.
        static Reply json(const QByteArray& body, int status = 200);
        // The same JSON reply the way Go sends a body larger than its 2048-byte buffer: chunked
        // (2048-byte chunks), no Content-Length.
        static Reply jsonChunked(const QByteArray& body, int status = 200);
        // Any status, headers and body; Content-Length is added unless headers name it or
        // Transfer-Encoding already, and "Connection: close" unless headers name Connection.
        static Reply make(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
            const QByteArray& body);
        // Ollama's stream: Content-Type application/x-ndjson, chunked; one chunk per line (each
        // line is sent followed by "\n"), with `pause` before each line after the first, then the
        // terminating zero chunk.
        static Reply ndjson(const QList<QByteArray>& lines,
            std::chrono::milliseconds pause = std::chrono::milliseconds(0));
        // The status line and headers of a chunked ndjson reply, without any body: add chunk()
        // steps (and endChunks()) to script the body by hand.
        static Reply ndjsonHead(int status = 200);
        Reply& chunk(const QByteArray& data); // one chunk of a chunked body (empty: no step)
        Reply& endChunks(); // the terminating zero-length chunk
        // `reply` after a pause before its first byte: a server slow to answer.
        static Reply delayed(std::chrono::milliseconds pause, const Reply& reply);
        // One chunk sent again and again, as fast as the client reads, until the client hangs
        // up: a server that never stops. Later steps are not run.
        Reply& repeatChunk(const QByteArray& data);
        // Holds the next steps back until the test opens `gate` (or the server stops): a reply
        // that goes on, or ends, exactly when the test says so.
        struct Gate {
            std::atomic<bool> open { false };
        };
        Reply& waitFor(std::shared_ptr<Gate> gate);

        // The figures of a generate stream's final line; a member left nullopt is not sent, as
        // Ollama leaves out a 0.
        struct Figures {
            std::optional<qint64> totalDuration;
            std::optional<qint64> loadDuration;
            std::optional<qint64> promptEvalCount;
            std::optional<qint64> promptEvalDuration;
            std::optional<qint64> evalCount;
            std::optional<qint64> evalDuration;
            QByteArray doneReason = "stop"; // empty: not sent

            // Every figure sent: a load of 0.5 s, 31 prompt tokens, `evalCount` tokens in 0.4 s.
            static Figures of(qint64 evalCount)
            {
                return { 1'000'000'000, 500'000'000, 31, 62'000'000, evalCount, 400'000'000,
                    "stop" };
            }
        };
        // A generate stream of `model`: one line per piece of `words`, then the final line with
        // `figures`; `firstDelay` before the status line (the model loading), `pause` between
        // the lines.
        static Reply generateStream(const QByteArray& model, const QList<QByteArray>& words,
            const Figures& figures, std::chrono::milliseconds firstDelay = {},
            std::chrono::milliseconds pause = {});
        // The same as a chat stream: each piece in "message": {"role": "assistant", "content":
        // ...}, the final line's message empty.
        static Reply chatStream(const QByteArray& model, const QList<QByteArray>& words,
            const Figures& figures, std::chrono::milliseconds firstDelay = {},
            std::chrono::milliseconds pause = {});

        struct Step;
        QList<std::shared_ptr<const Step>> steps;
    };

    // port 0: an ephemeral port chosen by the system. A fixed port (11434 for command-line tests)
    // is bound with SO_REUSEADDR; the constructor aborts the test (qFatal) if it cannot bind.
    explicit FakeOllama(quint16 port = 0);
    ~FakeOllama(); // stops accepting, ends every open connection, joins all threads

    FakeOllama(const FakeOllama&) = delete;
    FakeOllama& operator=(const FakeOllama&) = delete;

    quint16 port() const;
    QString url() const; // "http://127.0.0.1:<port>"

    // Every later request with this method and path gets this reply (replaces an earlier route).
    void route(const QByteArray& method, const QByteArray& path, const Reply& reply);
    // The next request to this method and path gets `reply`, once; later ones fall back to the
    // route (or further queued once-replies, first in first out).
    void routeOnce(const QByteArray& method, const QByteArray& path, const Reply& reply);
    // Requests to this method and path that `matches` accepts get `reply`, before the plain
    // route (and after once-replies), the latest such route first: one endpoint that answers
    // by what the body asks.
    void routeWhen(const QByteArray& method, const QByteArray& path,
        std::function<bool(const Request&)> matches, const Reply& reply);

    // POST /api/generate requests that ask `model` for an answer get `reply` (a routeWhen): one
    // server with replies of its own for each model. An unload of the model ("keep_alive" 0 and
    // no prompt) is not matched.
    void routeModel(const QByteArray& model, const Reply& reply);
    // The same for POST /api/chat.
    void routeChat(const QByteArray& model, const Reply& reply);

    // Routes that answer like a healthy Ollama server from the real replies in tests/data:
    // GET /api/version, GET /api/tags, POST /api/show, GET /api/ps, POST /api/generate
    // (generate-stream-llama3.2.ndjson; with "keep_alive" 0 and no prompt, the unload reply),
    // POST /api/chat (chat-stream-llama3.2.ndjson), POST /api/pull (pull-llama3.2.ndjson), DELETE
    // /api/delete (200, no body), GET / ("Ollama is running"). `pace` is the pause between the
    // streamed generate and chat lines.
    void serveDefaults(std::chrono::milliseconds pace = std::chrono::milliseconds(0));

    QList<Request> requests() const; // all requests received so far, in order
    QList<Request> requests(const QByteArray& path) const; // those to this path
    int requestCount(const QByteArray& path) const;
    void clearRequests();
    // Connections accepted and not yet closed (by either side): lets a test see that the client
    // has dropped a connection, e.g. on cancel while a reply hangs.
    int openConnections() const;

    // Bytes of tests/data/<name>; aborts the test if the file is missing.
    static QByteArray fixture(const QString& name);
    // The lines of an .ndjson fixture, without their line feeds.
    static QList<QByteArray> fixtureLines(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
