/*
 * Turns each call into one blocking HTTP request and its JSON reply into a record. send() runs the
 * transfer and lets HttpError through; query() rewords that as OllamaApiError, and build() parses
 * the body and hands the tree to the record's constructor, so transfer, parse and record failures
 * reach the caller as one exception type. isValid() calls send() directly because it has to see
 * the failure's kind. The requests share m_http, which is also what abort() acts on.
 */
#include "ollamaapi.h"

#include "httptransfer.h"
#include "recorderror.h"
#include "settings.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

struct Reply
{
    QByteArray url;
    long status = 0;
    QByteArray body;
};

void writeLine(const QByteArray &line)
{
    // Written by length, so a zero byte in a reply does not cut the line short; the flush makes it
    // appear at once when stdout is a pipe.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// [[noreturn]] lets query() and build() end in a catch block without a value to return.
[[noreturn]] void fail(const QString &message)
{
    throw OllamaApiError(message.toStdString());
}

Reply send(HttpSession &http, const char *method, const char *path, const QByteArray &body = {},
           double timeoutSeconds = 0)
{
    HttpRequest request;
    request.url = server.get().toUtf8() + path;
    request.method = method;
    request.body = body;
    if (!body.isEmpty())
        request.headers = { "Content-Type: application/json" };
    request.timeout = std::chrono::milliseconds(qRound64(timeoutSeconds * 1000));
    // Zero means no limit to the transfer, so a tiny positive limit must not round down to it:
    // 0.0004 s gives 0 ms and is raised to 1 ms, while 0.1 s gives 100 ms.
    if (timeoutSeconds > 0 && request.timeout.count() == 0)
        request.timeout = std::chrono::milliseconds(1);
    request.maxBody = OllamaApi::maxReplySize;

    HttpTransfer transfer(http, request);
    Reply reply { request.url, 0, {} };
    auto error = transfer.waitForHeaders();
    if (!error)
        error = transfer.readAll(reply.body);
    if (error)
        throw *error;
    reply.status = transfer.status();
    return reply;
}

// Sends the request, turning a transfer failure into OllamaApiError.
Reply query(HttpSession &http, const char *method, const char *path, const QByteArray &body = {},
            double timeoutSeconds = 0)
{
    try {
        return send(http, method, path, body, timeoutSeconds);
    } catch (const HttpError &error) {
        fail(error.message);
    }
}

void writeSummary(const Reply &reply)
{
    writeLine("HTTP " + QByteArray::number(qlonglong(reply.status)) + " from " + reply.url);
}

// Parses the body and builds the record; a failure says where the reply came from and, when the
// server sent Ollama's {"error": ...}, what it said.
template<typename Record>
Record build(const Reply &reply)
{
    // Writing a tree out again recurses once per level; no real reply comes near this depth.
    const auto boundedDepth = [&](int depth, ordered_json::parse_event_t, ordered_json &) {
        // Thrown from inside the parse, this OllamaApiError is no parse_error, so it passes the
        // catch below unchanged.
        if (depth > OllamaApi::maxReplyDepth)
            fail(u"the reply from %1 is nested more than %2 levels deep"_s
                         .arg(QString::fromUtf8(reply.url))
                         .arg(OllamaApi::maxReplyDepth));
        return true;
    };
    ordered_json object;
    try {
        object = ordered_json::parse(reply.body.constBegin(), reply.body.constEnd(), boundedDepth);
    } catch (const ordered_json::parse_error &e) {
        fail(u"the reply from %1 (HTTP %2) is not JSON: %3"_s.arg(QString::fromUtf8(reply.url))
                     .arg(reply.status)
                     .arg(QString::fromUtf8(e.what())));
    }
    // Ollama reports a failure as {"error": "..."}; its text is the best reason to give.
    QString serverError;
    // Copied before the tree is moved into the record, since the catch below could no longer read
    // it there. The text is used only if the record refuses the tree; the HTTP status alone fails
    // nothing here.
    if (const auto error = object.is_object() ? object.find("error") : object.end();
        error != object.end() && error->is_string())
        serverError = QString::fromStdString(error->get<std::string>());
    try {
        return Record(std::move(object));
    } catch (const RecordError &e) {
        if (!serverError.isEmpty())
            fail(u"the server answered %1 for %2: %3"_s.arg(reply.status)
                         .arg(QString::fromUtf8(reply.url), serverError));
        fail(u"the reply from %1 (HTTP %2) cannot be used: %3"_s.arg(QString::fromUtf8(reply.url))
                     .arg(reply.status)
                     .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

OllamaApi::OllamaApi() = default;

void OllamaApi::abort()
{
    m_http.abort();
}

bool OllamaApi::isValid()
{
    try {
        const Reply reply = send(m_http, "GET", "/api/version");
        if (reply.status != 200)
            return false;
        writeLine(reply.body);
        return true;
    } catch (const HttpError &error) {
        // Only an unreachable server counts as "not valid"; a timeout or an oversized reply throws
        // instead.
        if (error.kind != HttpError::Kind::Connection)
            fail(error.message);
        writeLine(error.message.toUtf8());
        return false;
    }
}

Version OllamaApi::version(double timeout)
{
    const Reply reply = query(m_http, "GET", "/api/version", {}, timeout);
    // Written before build(), so the status line stands even when the body proves unusable.
    writeSummary(reply);
    return build<Version>(reply);
}

Tags OllamaApi::tags()
{
    const Reply reply = query(m_http, "GET", "/api/tags");
    writeSummary(reply);
    return build<Tags>(reply);
}

Show OllamaApi::show(const QString &model_name)
{
    // The inner pair makes this an object, and dump() escapes quotes and backslashes in the name.
    const ordered_json body = { { "model", model_name.toStdString() } };
    const Reply reply = query(m_http, "POST", "/api/show", QByteArray::fromStdString(body.dump()));
    writeSummary(reply);
    return build<Show>(reply);
}

Ps OllamaApi::ps()
{
    return build<Ps>(query(m_http, "GET", "/api/ps"));
}
