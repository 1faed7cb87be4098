/*
 * Answers HTTP/1.1 requests on the loopback interface with scripted replies and records what was
 * asked. A Reply is a list of steps put together by its builder functions and registered under a
 * method and path. For a connection, serve() reads the request, records it and picks the reply
 * under the mutex, then plays the steps without the mutex, so that slow or silent replies do not
 * hold up the others. Routes can therefore be added while the server runs. The destructor has to
 * join the accept thread and then the connection threads before it closes the descriptors they
 * poll.
 */
#include "fakeollama.h"

// Threads: one accept thread, plus one thread per connection. Every blocking wait polls the read
// end of a self-pipe besides its socket; the destructor writes one byte into the pipe and never
// reads it, so every wait (accept, request read, delay, hang) returns at once from then on. A
// thread blocked in send() to a client that does not read is woken by shutdown() of its socket.
// A connection's fd is closed, and shut down, only under the mutex, so the destructor never
// touches a descriptor number that the system has already handed out again.
//
// Every connection serves one request and is closed after its script (the generated shapes say
// "Connection: close"), which keeps the byte stream of each test easy to reason about.

#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace std::chrono_literals;

// One action of a script. Send and Repeat use bytes, Delay uses ms and Wait uses gate; the other
// kinds need no data. Steps are held as pointers to const, so copies of a Reply share them and
// several connections can play the same script at once, each with its own position.
struct FakeOllama::Reply::Step {
    enum Kind { Send, Delay, Hang, Close, Repeat, Wait };
    Kind kind;
    QByteArray bytes;
    std::chrono::milliseconds ms { 0 };
    std::shared_ptr<Gate> gate {};
};

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// 1 MiB. readRequest() checks it before each further read while the end of the header is still
// missing, so the buffer can exceed it by one read of at most 16384 bytes. Bodies are not limited
// by it.
constexpr qsizetype maxHeaderBytes = 1 << 20;

// A status that is not listed still gets a non-empty phrase, so the status line keeps its three
// parts; a client goes by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return QByteArrayLiteral("Continue");
    case 200:
        return QByteArrayLiteral("OK");
    case 201:
        return QByteArrayLiteral("Created");
    case 204:
        return QByteArrayLiteral("No Content");
    case 301:
        return QByteArrayLiteral("Moved Permanently");
    case 302:
        return QByteArrayLiteral("Found");
    case 307:
        return QByteArrayLiteral("Temporary Redirect");
    case 308:
        return QByteArrayLiteral("Permanent Redirect");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 401:
        return QByteArrayLiteral("Unauthorized");
    case 403:
        return QByteArrayLiteral("Forbidden");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 408:
        return QByteArrayLiteral("Request Timeout");
    case 429:
        return QByteArrayLiteral("Too Many Requests");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    case 502:
        return QByteArrayLiteral("Bad Gateway");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    case 504:
        return QByteArrayLiteral("Gateway Timeout");
    default:
        return QByteArrayLiteral("Status");
    }
}

bool hasHeader(const Headers& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The status line, the header lines and the empty line that ends them. With status 200 and one
// header this gives "HTTP/1.1 200 OK\r\nName: value\r\n\r\n"; the body has to follow directly.
QByteArray head(int status, const Headers& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    return out;
}

// The key of all the route tables, such as "POST /api/generate". Registration and lookup both have
// to go through here, or a route is not found.
QByteArray routeKey(const QByteArray& method, const QByteArray& path)
{
    return method + ' ' + path;
}

// Resets fd to -1, so a second call does nothing and the destructor can tell a closed connection
// from an open one.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The value of the first header of that name, in any letter case. A missing header and an empty
// one both give an empty result.
QByteArray FakeOllama::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// The "messages" member as compact JSON, with the members in the order the client sent them, since
// ordered_json does not sort. Whitespace in the request therefore makes no difference to a
// comparison, but member order does. Gives an empty result when the body is not a JSON object or
// has no such member.
QByteArray FakeOllama::Request::messages() const
{
    const auto value = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (!value.is_object() || !value.contains("messages"))
        return {};
    return QByteArray::fromStdString(value["messages"].dump());
}

// ---- Reply -------------------------------------------------------------------------------------

FakeOllama::Reply& FakeOllama::Reply::send(const QByteArray& bytes)
{
    steps.append(std::make_shared<const Step>(Step { Step::Send, bytes, 0ms }));
    return *this;
}

FakeOllama::Reply& FakeOllama::Reply::delay(std::chrono::milliseconds ms)
{
    steps.append(std::make_shared<const Step>(Step { Step::Delay, {}, ms }));
    return *this;
}

// Ends the script: runScript() leaves this step only when the client goes away or the server
// stops, so steps added after it are not reached.
FakeOllama::Reply& FakeOllama::Reply::hang()
{
    steps.append(std::make_shared<const Step>(Step { Step::Hang, {}, 0ms }));
    return *this;
}

// Ends the script early but in an orderly way, and later steps are not run. After a chunk()
// without endChunks(), for example, the client sees a body that breaks off.
FakeOllama::Reply& FakeOllama::Reply::close()
{
    steps.append(std::make_shared<const Step>(Step { Step::Close, {}, 0ms }));
    return *this;
}

FakeOllama::Reply FakeOllama::Reply::json(const QByteArray& body, int status)
{
    return make(status, { { "Content-Type", "application/json; charset=utf-8" } }, body);
}

// Splits the body into pieces of at most 2048 bytes: 5000 bytes become chunks of 2048, 2048 and
// 904, announced as 800, 800 and 388 in hexadecimal. An empty body consists of the end mark alone.
FakeOllama::Reply FakeOllama::Reply::jsonChunked(const QByteArray& body, int status)
{
    Reply reply;
    reply.send(head(status,
        { { "Content-Type", "application/json; charset=utf-8" }, { "Transfer-Encoding", "chunked" },
            { "Connection", "close" } }));
    for (qsizetype at = 0; at < body.size(); at += 2048)
        reply.chunk(body.mid(at, 2048));
    return reply.endChunks();
}

// Content-Length and Connection are added only where the caller gave none, so a test can send a
// length that does not match the body. A Transfer-Encoding header also suppresses the length; the
// caller's body must then be framed already.
FakeOllama::Reply FakeOllama::Reply::make(
    int status, const Headers& headers, const QByteArray& body)
{
    Headers all = headers;
    if (!hasHeader(all, "Content-Length") && !hasHeader(all, "Transfer-Encoding"))
        all.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
    if (!hasHeader(all, "Connection"))
        all.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    Reply reply;
    return reply.send(head(status, all) + body);
}

// Each line becomes a chunk of its own with its line feed. The pause falls between lines, not
// before the first or after the last: three lines with a pause of 50 ms take about 100 ms.
FakeOllama::Reply FakeOllama::Reply::ndjson(
    const QList<QByteArray>& lines, std::chrono::milliseconds pause)
{
    Reply reply = ndjsonHead(200);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0 && pause > 0ms)
            reply.delay(pause);
        reply.chunk(lines[i] + '\n');
    }
    return reply.endChunks();
}

FakeOllama::Reply FakeOllama::Reply::ndjsonHead(int status)
{
    Reply reply;
    return reply.send(head(status,
        { { "Content-Type", "application/x-ndjson" }, { "Transfer-Encoding", "chunked" },
            { "Connection", "close" } }));
}

FakeOllama::Reply& FakeOllama::Reply::chunk(const QByteArray& data)
{
    // An empty chunk would be read as the end of the body; endChunks() says that explicitly.
    if (data.isEmpty())
        return *this;
    // The size is hexadecimal and counts the data alone, not the line ends: 16 bytes are sent as
    // "10\r\n", the data and "\r\n".
    return send(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
}

FakeOllama::Reply& FakeOllama::Reply::endChunks() { return send(QByteArrayLiteral("0\r\n\r\n")); }

// Puts a pause in front of all the steps, so the client waits for the status line too, not just
// for the body. The steps are shared with the given reply, which stays as it was.
FakeOllama::Reply FakeOllama::Reply::delayed(std::chrono::milliseconds pause, const Reply& reply)
{
    Reply slow;
    slow.delay(pause);
    slow.steps.append(reply.steps);
    return slow;
}

namespace {

// A stream of `model` in the shape of its endpoint: one line per piece of `words`, then the final
// line with `figures`, each member as Ollama's types order them.
FakeOllama::Reply modelStream(bool chat, const QByteArray& model, const QList<QByteArray>& words,
    const FakeOllama::Reply::Figures& figures, std::chrono::milliseconds firstDelay,
    std::chrono::milliseconds pause)
{
    using Reply = FakeOllama::Reply;
    // For the word "Hi" of a generate stream this gives
    // {"model":…,"created_at":…,"response":"Hi","done":false}; a chat stream has a "message"
    // object in place of "response". ordered_json keeps the members in the order they are
    // assigned, so the order of the statements is the order on the wire.
    const auto line = [&](const char* createdAt, const std::string& text, bool done) {
        nlohmann::ordered_json line
            = { { "model", model.toStdString() }, { "created_at", createdAt } };
        if (chat)
            line["message"] = { { "role", "assistant" }, { "content", text } };
        else
            line["response"] = text;
        line["done"] = done;
        return line;
    };
    QList<QByteArray> lines;
    for (const QByteArray& word : words)
        lines.append(QByteArray::fromStdString(
            line("2025-10-26T17:15:24.588111Z", word.toStdString(), false).dump()));
    nlohmann::ordered_json last = line("2025-10-26T17:15:24.61213Z", "", true);
    if (!figures.doneReason.isEmpty())
        last["done_reason"] = figures.doneReason.toStdString();
    // A figure without a value is left out of the line instead of being sent as 0, so a test can
    // show a client a final line that lacks it.
    const auto figure = [&](const char* name, std::optional<qint64> value) {
        if (value)
            last[name] = *value;
    };
    figure("total_duration", figures.totalDuration);
    figure("load_duration", figures.loadDuration);
    figure("prompt_eval_count", figures.promptEvalCount);
    figure("prompt_eval_duration", figures.promptEvalDuration);
    figure("eval_count", figures.evalCount);
    figure("eval_duration", figures.evalDuration);
    lines.append(QByteArray::fromStdString(last.dump()));
    return firstDelay > 0ms ? Reply::delayed(firstDelay, Reply::ndjson(lines, pause))
                            : Reply::ndjson(lines, pause);
}

// The model that a request's JSON body asks for, or an empty text.
std::string modelOf(const FakeOllama::Request& request)
{
    // Parses without exceptions: the body is whatever the client sent, and an exception that
    // escapes a connection's thread would end the whole test program.
    const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return {};
    const auto model = body.find("model");
    return model != body.end() && model->is_string() ? model->get<std::string>() : std::string();
}

} // namespace

FakeOllama::Reply FakeOllama::Reply::generateStream(const QByteArray& model,
    const QList<QByteArray>& words, const Figures& figures, std::chrono::milliseconds firstDelay,
    std::chrono::milliseconds pause)
{
    return modelStream(false, model, words, figures, firstDelay, pause);
}

FakeOllama::Reply FakeOllama::Reply::chatStream(const QByteArray& model,
    const QList<QByteArray>& words, const Figures& figures, std::chrono::milliseconds firstDelay,
    std::chrono::milliseconds pause)
{
    return modelStream(true, model, words, figures, firstDelay, pause);
}

// Frames the data once and sends that frame over and over, so an endless body needs no memory
// beyond one chunk. Steps added after it are not reached. The data must not be empty, because its
// frame would be the one that ends the body.
FakeOllama::Reply& FakeOllama::Reply::repeatChunk(const QByteArray& data)
{
    const QByteArray framed = QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    steps.append(std::make_shared<const Step>(Step { Step::Repeat, framed, 0ms }));
    return *this;
}

// Holds the script until the gate is open. The gate is shared, not copied, so opening it releases
// every connection that waits on it.
FakeOllama::Reply& FakeOllama::Reply::waitFor(std::shared_ptr<Gate> gate)
{
    steps.append(std::make_shared<const Step>(Step { Step::Wait, {}, 0ms, std::move(gate) }));
    return *this;
}

// ---- Server ------------------------------------------------------------------------------------

struct FakeOllama::Impl {
    // Held through a unique_ptr, so its address stays the same while the list changes; serve()
    // keeps a reference to it until its thread ends. serve() also gets the descriptor as a plain
    // number and so can read and write without taking the mutex.
    struct Connection {
        int fd = -1; // guarded by Impl::mutex
        std::atomic<bool> done { false };
        std::thread thread;
    };

    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    quint16 port = 0;
    std::thread acceptThread;

    // Guards stopping, the connections, the count of open ones, the routes and the recorded
    // requests. The descriptors of the listener and the pipe, the port and notFound are set before
    // the accept thread starts and stay unchanged while threads run, so they are read without it.
    mutable std::mutex mutex;
    bool stopping = false;
    std::list<std::unique_ptr<Connection>> connections;
    int open = 0;
    QHash<QByteArray, Reply> routes;
    QHash<QByteArray, QList<Reply>> onceRoutes;
    QList<std::tuple<QByteArray, std::function<bool(const Request&)>, Reply>> whenRoutes;
    QList<Request> requests;
    Reply notFound;

    void acceptLoop();
    void serve(Connection& connection, int fd);
    bool waitReadable(int fd) const; // false: stopping
    bool sleepFor(std::chrono::milliseconds ms) const; // false: stopping
    bool fill(int fd, QByteArray& buffer) const; // false: closed, failed or stopping
    bool readRequest(int fd, QByteArray& buffer, Request& request) const;
    bool readChunkedBody(int fd, QByteArray& buffer, qsizetype at, QByteArray& body) const;
    bool sendAll(int fd, const QByteArray& bytes) const; // false: the client is gone
    bool runScript(int fd, const Reply& reply) const;
    Reply replyFor(const Request& request);
    void reapFinished();
};

// The pipe comes first and wins: when both are readable the answer is false, so a busy client
// cannot delay the shutdown. A hang-up or an error on fd counts as readable here, and the
// following recv() reports it.
bool FakeOllama::Impl::waitReadable(int fd) const
{
    pollfd fds[2] = { { wakeRead, POLLIN, 0 }, { fd, POLLIN, 0 } };
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && !(fds[0].revents & POLLIN);
    }
}

// The end is fixed once, so a poll() interrupted by a signal goes on with the time that is left
// instead of starting again.
bool FakeOllama::Impl::sleepFor(std::chrono::milliseconds ms) const
{
    const auto until = std::chrono::steady_clock::now() + ms;
    pollfd wake = { wakeRead, POLLIN, 0 };
    for (;;) {
        // Rounded up, as poll() takes whole milliseconds: with 0.4 ms left, rounding down would
        // give a timeout of 0 and a busy loop until the time is over.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return true;
        const int n = ::poll(&wake, 1, int(left.count()));
        if (n > 0)
            return false;
    }
}

// Appends what one recv() delivers, which may be any part of a request, so callers loop until they
// have what they need. A result of 0 from recv() means that the client has ended its side.
bool FakeOllama::Impl::fill(int fd, QByteArray& buffer) const
{
    if (!waitReadable(fd))
        return false;
    char data[16384];
    ssize_t n;
    do {
        n = ::recv(fd, data, sizeof data, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    buffer.append(data, n);
    return true;
}

// False means that there is no complete request: serve() then closes the connection without
// recording or answering anything. Bytes that arrived together with the header stay in the buffer
// as the start of the body.
bool FakeOllama::Impl::readRequest(int fd, QByteArray& buffer, Request& request) const
{
    qsizetype end;
    while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
        if (buffer.size() > maxHeaderBytes || !fill(fd, buffer))
            return false;
    }
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2)
        return false;
    request.method = requestLine[0];
    request.target = requestLine[1];
    // The query is cut off for the route lookup: the target "/api/tags?x=1" has the path
    // "/api/tags". The target keeps the full text.
    const qsizetype query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
    }
    buffer.remove(0, end + 4);

    // libcurl waits a second for this before it sends a large body anyway.
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        ::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);

    // Checked before Content-Length, because a chunked body carries its own sizes and its end can
    // be found only by reading them.
    if (request.header("Transfer-Encoding").toLower().contains("chunked"))
        return readChunkedBody(fd, buffer, 0, request.body);
    bool ok = false;
    const qsizetype length = request.header("Content-Length").toLongLong(&ok);
    // Without a usable length the request has no body, which is the normal case for a GET; waiting
    // for more bytes here would block until the client closes.
    if (!ok || length <= 0)
        return true;
    while (buffer.size() < length) {
        if (!fill(fd, buffer))
            return false;
    }
    request.body = buffer.left(length);
    buffer.remove(0, length);
    return true;
}

// Parses from the offset at and removes nothing from the buffer before the end, so offsets stay
// valid while fill() appends. For "5\r\nhello\r\n0\r\n\r\n", at goes from 0 to 3 (data), 10 (next
// size), 13 (trailers) and 15 (end), and the body is "hello".
bool FakeOllama::Impl::readChunkedBody(
    int fd, QByteArray& buffer, qsizetype at, QByteArray& body) const
{
    for (;;) {
        qsizetype lineEnd;
        while ((lineEnd = buffer.indexOf("\r\n", at)) < 0) {
            if (!fill(fd, buffer))
                return false;
        }
        QByteArray sizeText = buffer.mid(at, lineEnd - at);
        // A chunk extension may follow the size after a semicolon: "5;name=value" counts as 5.
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            for (;;) {
                while ((lineEnd = buffer.indexOf("\r\n", at)) < 0) {
                    if (!fill(fd, buffer))
                        return false;
                }
                const bool last = lineEnd == at;
                at = lineEnd + 2;
                if (last) {
                    buffer.remove(0, at);
                    return true;
                }
            }
        }
        // The 2 is for the line end after the data, which has to be there before at can move past
        // it to the next size.
        while (buffer.size() < at + size + 2) {
            if (!fill(fd, buffer))
                return false;
        }
        body += buffer.mid(at, size);
        at += size + 2;
    }
}

bool FakeOllama::Impl::sendAll(int fd, const QByteArray& bytes) const
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // May accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error; otherwise SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, data, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// True means that the script ran to its end or to a Close step, and serve() then closes gently.
// False means that the client is gone or the server is stopping, so there is nothing left to wait
// for.
bool FakeOllama::Impl::runScript(int fd, const Reply& reply) const
{
    for (const auto& step : reply.steps) {
        switch (step->kind) {
        case Reply::Step::Send:
            if (!sendAll(fd, step->bytes))
                return false;
            break;
        case Reply::Step::Delay:
            if (!sleepFor(step->ms))
                return false;
            break;
        case Reply::Step::Hang: {
            // Silent until the client goes away; whatever it still sends is dropped.
            QByteArray ignored;
            while (fill(fd, ignored))
                ignored.clear();
            return false;
        }
        case Reply::Step::Close:
            return true;
        case Reply::Step::Wait:
            // Polls the gate every 5 ms through sleepFor(), which also notices a shutdown, so a
            // gate that is never opened does not block the destructor.
            while (!step->gate->open) {
                if (!sleepFor(5ms))
                    return false;
            }
            break;
        case Reply::Step::Repeat: {
            // Until the client goes away (the send fails) or the server stops.
            pollfd wake = { wakeRead, POLLIN, 0 };
            // The poll with timeout 0 only looks whether the destructor has written to the pipe;
            // it does not slow the sending down.
            while (sendAll(fd, step->bytes) && ::poll(&wake, 1, 0) == 0) { }
            return false;
        }
        }
    }
    return true;
}

// The caller holds the mutex. Replies for one use come first, then the conditional routes, then
// the plain route, then the 404. Two one-time replies for a path thus answer its first two
// requests, and the third gets what the other tables say.
FakeOllama::Reply FakeOllama::Impl::replyFor(const Request& request)
{
    const QByteArray key = routeKey(request.method, request.path);
    if (auto once = onceRoutes.find(key); once != onceRoutes.end() && !once->isEmpty())
        return once->takeFirst();
    for (const auto& [whenKey, matches, reply] : whenRoutes) {
        if (whenKey == key && matches(request))
            return reply;
    }
    if (auto route = routes.constFind(key); route != routes.constEnd())
        return *route;
    return notFound;
}

void FakeOllama::Impl::serve(Connection& connection, int fd)
{
    QByteArray buffer;
    Request request;
    if (readRequest(fd, buffer, request)) {
        Reply reply;
        {
            // Recorded before the first byte of the reply is sent, so a test that has received any
            // of the reply finds the request in requests(). The reply is a copy, so changing a
            // route does not affect a script that is running.
            std::lock_guard lock(mutex);
            requests.append(request);
            reply = replyFor(request);
        }
        if (runScript(fd, reply)) {
            // Half-close and wait for the client's end: closing with unread input would send a
            // reset that can destroy the reply before the client has read it.
            ::shutdown(fd, SHUT_WR);
            pollfd fds[2] = { { wakeRead, POLLIN, 0 }, { fd, POLLIN, 0 } };
            char sink[4096];
            // Ends when the client closes, when the server stops, or after one second in which
            // nothing arrives.
            while (::poll(fds, 2, 1000) > 0 && !(fds[0].revents & POLLIN)
                && ::recv(fd, sink, sizeof sink, 0) > 0) { }
        }
    }
    // done must be set under the mutex, as the last thing: reapFinished() joins this thread while
    // it holds the mutex, which would deadlock if this thread still had to take it.
    std::lock_guard lock(mutex);
    closeFd(connection.fd);
    --open;
    connection.done = true;
}

// The caller holds the mutex. Runs when a new connection is accepted, so the threads of finished
// connections stay in the list until the next one arrives or the destructor joins them.
void FakeOllama::Impl::reapFinished()
{
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void FakeOllama::Impl::acceptLoop()
{
    while (waitReadable(listenFd)) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors and the like: back off instead of spinning.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && !sleepFor(10ms))
                return;
            continue;
        }
        // Sends small chunks at once instead of holding them back until earlier data is
        // acknowledged, which would blur the pauses of a script.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        reapFinished();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        ++open;
        Connection& served = *connection;
        // Started while the mutex is held: even a connection that ends at once cannot mark itself
        // done before it is in the list, because serve() needs the mutex for that.
        connection->thread = std::thread([this, &served, fd] { serve(served, fd); });
        connections.push_back(std::move(connection));
    }
}

// ---- FakeOllama --------------------------------------------------------------------------------

FakeOllama::FakeOllama(quint16 port)
    : d(std::make_unique<Impl>())
{
    d->notFound = Reply::make(404, { { "Content-Type", "text/plain; charset=utf-8" } },
        fixture(QStringLiteral("404-page-not-found.txt")));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        qFatal("FakeOllama: pipe: %s", std::strerror(errno));
    d->wakeRead = wake[0];
    d->wakeWrite = wake[1];

    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        qFatal("FakeOllama: socket: %s", std::strerror(errno));
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        qFatal("FakeOllama: cannot bind 127.0.0.1:%u: %s", unsigned(port), std::strerror(errno));
    if (::listen(d->listenFd, 128) != 0)
        qFatal("FakeOllama: listen: %s", std::strerror(errno));
    // With port 0 the system has picked a free port, which can only be learned from the bound
    // socket; port() and url() report this one.
    socklen_t length = sizeof address;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    d->port = ntohs(address.sin_port);

    // Last, since the thread uses the pipe, the listener and the 404 reply straight away.
    d->acceptThread = std::thread([impl = d.get()] { impl->acceptLoop(); });
}

FakeOllama::~FakeOllama()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    const char byte = 'x';
    while (::write(d->wakeWrite, &byte, 1) < 0 && errno == EINTR) { }
    // After this the list of connections can no longer grow, so the loop below reaches all of
    // them.
    d->acceptThread.join();

    std::list<std::unique_ptr<Impl::Connection>> connections;
    {
        std::lock_guard lock(d->mutex);
        for (const auto& connection : d->connections) {
            if (connection->fd >= 0)
                ::shutdown(connection->fd, SHUT_RDWR); // wakes a send() to a client that stalls
        }
        // Taken out of the shared list so that the threads can be joined without the mutex, which
        // each of them needs to finish. The local list keeps the Connection objects alive until
        // then.
        connections.swap(d->connections);
    }
    for (const auto& connection : connections)
        connection->thread.join();

    // Only now, when no thread polls these descriptors any more.
    closeFd(d->listenFd);
    closeFd(d->wakeRead);
    closeFd(d->wakeWrite);
}

quint16 FakeOllama::port() const { return d->port; }

QString FakeOllama::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(d->port);
}

// Replaces an earlier plain route for the same method and path, so a test can call serveDefaults()
// first and then override single endpoints.
void FakeOllama::route(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    std::lock_guard lock(d->mutex);
    d->routes.insert(routeKey(method, path), reply);
}

// Queues the reply behind earlier ones for the same method and path; each is used up by one
// request.
void FakeOllama::routeOnce(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    std::lock_guard lock(d->mutex);
    d->onceRoutes[routeKey(method, path)].append(reply);
}

// The newest route is asked first, so a later one overrides an earlier one that matches the same
// request. The predicate runs on a connection's thread with the mutex held: it must not call the
// server's own functions that lock, or it deadlocks.
void FakeOllama::routeWhen(const QByteArray& method, const QByteArray& path,
    std::function<bool(const Request&)> matches, const Reply& reply)
{
    std::lock_guard lock(d->mutex);
    d->whenRoutes.prepend({ routeKey(method, path), std::move(matches), reply });
}

// Leaves a request with "keep_alive" 0 and no prompt to the other routes, so unloading the model
// still gets the unload reply of serveDefaults() and not a stream.
void FakeOllama::routeModel(const QByteArray& model, const Reply& reply)
{
    routeWhen(
        "POST", "/api/generate",
        [model = model.toStdString()](const Request& request) {
            if (modelOf(request) != model)
                return false;
            const auto body = nlohmann::json::parse(request.body.toStdString());
            return !(
                body.value("keep_alive", -1) == 0 && body.value("prompt", std::string()).empty());
        },
        reply);
}

void FakeOllama::routeChat(const QByteArray& model, const Reply& reply)
{
    routeWhen(
        "POST", "/api/chat",
        [model = model.toStdString()](const Request& request) { return modelOf(request) == model; },
        reply);
}

// The pace is the pause between the lines of the generate and chat streams; the pull stream comes
// without one. Conditional routes added before this call are asked after the unload route added
// here.
void FakeOllama::serveDefaults(std::chrono::milliseconds pace)
{
    const auto text = [](const QByteArray& body) {
        return Reply::make(200, { { "Content-Type", "text/plain; charset=utf-8" } }, body);
    };
    route("GET", "/", text(fixture(QStringLiteral("root.txt"))));
    route("GET", "/api/version", Reply::json(fixture(QStringLiteral("version.json"))));
    route("GET", "/api/tags", Reply::json(fixture(QStringLiteral("tags.json"))));
    route("POST", "/api/show", Reply::json(fixture(QStringLiteral("show-llava-docs.json"))));
    route("GET", "/api/ps", Reply::json(fixture(QStringLiteral("ps.json"))));
    route("POST", "/api/generate",
        Reply::ndjson(fixtureLines(QStringLiteral("generate-stream-llama3.2.ndjson")), pace));
    // Ollama unloads a model when asked for nothing with "keep_alive" 0.
    routeWhen(
        "POST", "/api/generate",
        [](const Request& request) {
            const auto body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
            // keep_alive may as well be a duration ("5m") asked with a question.
            if (!body.is_object())
                return false;
            const auto keepAlive = body.find("keep_alive");
            const auto prompt = body.find("prompt");
            return keepAlive != body.end() && keepAlive->is_number() && *keepAlive == 0
                && (prompt == body.end()
                    || (prompt->is_string() && prompt->get_ref<const std::string&>().empty()));
        },
        Reply::json(fixture(QStringLiteral("generate-unload.json"))));
    route("POST", "/api/chat",
        Reply::ndjson(fixtureLines(QStringLiteral("chat-stream-llama3.2.ndjson")), pace));
    route("POST", "/api/pull", Reply::ndjson(fixtureLines(QStringLiteral("pull-llama3.2.ndjson"))));
    route("DELETE", "/api/delete", Reply::make(200, {}, {}));
}

// A copy, so the caller's list does not change when further requests arrive.
QList<FakeOllama::Request> FakeOllama::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// Compares the path without its query and ignores the method, so a GET and a POST to the same path
// are both in the list, in the order they were recorded.
QList<FakeOllama::Request> FakeOllama::requests(const QByteArray& path) const
{
    std::lock_guard lock(d->mutex);
    QList<Request> matching;
    for (const auto& request : d->requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

int FakeOllama::requestCount(const QByteArray& path) const
{
    std::lock_guard lock(d->mutex);
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(),
        [&](const Request& request) { return request.path == path; }));
}

// Forgets the recorded requests only; the routes and the one-time replies not yet used stay.
void FakeOllama::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// Counts a connection from its acceptance until its descriptor is closed, which comes after the
// wait for the client's end. It can therefore still be above 0 just after a client has received
// its whole reply.
int FakeOllama::openConnections() const
{
    std::lock_guard lock(d->mutex);
    return d->open;
}

// A fixture that cannot be read ends the test program, so a wrong name does not pass as an empty
// reply.
QByteArray FakeOllama::fixture(const QString& name)
{
    QFile file(QString::fromUtf8(MORVANE_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("FakeOllama: cannot read fixture %s: %s", qPrintable(file.fileName()),
            qPrintable(file.errorString()));
    return file.readAll();
}

QList<QByteArray> FakeOllama::fixtureLines(const QString& name)
{
    QList<QByteArray> lines = fixture(name).split('\n');
    // A file that ends in a line feed splits into one empty piece too many: "a\nb\n" gives "a",
    // "b" and "". It is dropped because ndjson() adds a line feed to each line and would send a
    // blank line for it.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
