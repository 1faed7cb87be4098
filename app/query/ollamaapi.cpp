#include "query/ollamaapi.h"

#include "base/standardstream.h"
#include "json/jsonreader.h"
#include "json/terminaltext.h"
#include "net/endpointurl.h"
#include "net/httptransfer.h"
#include "query/queryreply.h"
#include "settings/settings.h"

#include <QScopeGuard>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Every line written here carries text that the server chose (a body, an address it redirected
// to, an error message). A failed write is the command line's to report, once it ends.
void writeLine(const QByteArray& text)
{
    StandardStream::out().write(TerminalText::escaped(text) + '\n');
}

// The command line checks the limits it is given; what reaches here is brought into range.
std::chrono::milliseconds timeLimit(double seconds)
{
    const double bounded = seconds > 0 ? std::min(seconds, OllamaApi::maxTimeout) : 0.0; // NaN: 0
    return std::max(
        std::chrono::milliseconds(1), std::chrono::milliseconds(qRound64(bounded * 1000)));
}

} // namespace

OllamaApi::OllamaApi() = default;

OllamaApi::OllamaApi(QString address)
    : m_address(std::move(address))
{
}

QString OllamaApi::begin()
{
    std::lock_guard lock(m_mutex);
    m_inFlight = m_address.value_or(server.get());
    if (!m_stopped)
        m_http.clearAbort(); // an abort meant for the call before
    return *m_inFlight;
}

void OllamaApi::end()
{
    std::lock_guard lock(m_mutex);
    m_inFlight.reset();
}

void OllamaApi::abort()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_http.abort();
}

void OllamaApi::abortUnlessFor(const QString& address)
{
    std::lock_guard lock(m_mutex);
    if (m_inFlight && *m_inFlight != address)
        m_http.abort();
}

Result<QueryReply> OllamaApi::fetch(const QString& address, const char* method, const char* path,
    const QByteArray& body, double timeout)
{
    HttpRequest request;
    request.url = endpointUrl(address, path);
    request.method = method;
    request.body = body;
    if (!body.isEmpty())
        request.headers = { "Content-Type: application/json" };
    request.timeout = timeLimit(timeout);
    request.maxBody = maxReplySize;

    HttpTransfer transfer(m_http, request);
    QueryReply reply;
    Result<void> read = transfer.waitForHeaders();
    if (read)
        read = transfer.readAll(reply.body);
    if (!read && read.error().kind() == Failure::Kind::Cancelled)
        return std::unexpected(read.error().reworded(
            u"the query to %1 was cancelled"_s.arg(QString::fromUtf8(request.url))));
    if (!read)
        return std::unexpected(read.error());
    reply.url = transfer.effectiveUrl();
    reply.status = transfer.status();
    return reply;
}

// One query, from reading `server` to the record built, marked as in flight throughout: an abort
// for it ends the reading of a large reply too.
template <typename Record>
Result<Record> OllamaApi::query(
    const char* method, const char* path, const QByteArray& body, double timeout, bool summary)
{
    const QString address = begin();
    const auto done = qScopeGuard([this] { end(); });
    const Result<QueryReply> reply = fetch(address, method, path, body, timeout);
    if (!reply)
        return std::unexpected(reply.error());
    if (summary) // written before the body is read, so that it stands also when that fails
        writeLine("HTTP " + QByteArray::number(qlonglong(reply->status)) + " from " + reply->url);
    return reply->record<Record>(&m_http.abortFlag());
}

Result<bool> OllamaApi::isValid(double timeout)
{
    const QString address = begin();
    const auto done = qScopeGuard([this] { end(); });
    const Result<QueryReply> reply = fetch(address, "GET", "/api/version", {}, timeout);
    if (!reply) {
        if (reply.error().kind() != Failure::Kind::Connection)
            return std::unexpected(reply.error());
        writeLine(reply.error().message().toUtf8());
        return false;
    }
    if (reply->status != 200)
        return false;
    writeLine(reply->body);
    return true;
}

Result<Version> OllamaApi::version(double timeout)
{
    return query<Version>("GET", "/api/version", {}, timeout, true);
}

Result<Tags> OllamaApi::tags(double timeout)
{
    return query<Tags>("GET", "/api/tags", {}, timeout, true);
}

Result<Tags> OllamaApi::tagsQuietly(double timeout)
{
    return query<Tags>("GET", "/api/tags", {}, timeout, false);
}

Result<Show> OllamaApi::show(const QString& model_name, double timeout)
{
    const nlohmann::ordered_json body = { { "model", model_name.toStdString() } };
    return query<Show>("POST", "/api/show", QByteArray::fromStdString(body.dump()), timeout, true);
}

Result<Ps> OllamaApi::ps(double timeout) { return query<Ps>("GET", "/api/ps", {}, timeout, false); }

// A request that changes something on the server and whose reply says only whether it did:
// status 200, or another with Ollama's {"error": "..."}.
Result<void> OllamaApi::change(const char* method, const char* path, const QString& model,
    const nlohmann::ordered_json& extra, double timeout)
{
    const QString address = begin();
    const auto done = qScopeGuard([this] { end(); });
    nlohmann::ordered_json body = { { "model", model.toStdString() } };
    body.update(extra);
    const Result<QueryReply> reply
        = fetch(address, method, path, QByteArray::fromStdString(body.dump()), timeout);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status == 200)
        return {};
    const QString said = JsonReader::serverError(reply->body);
    const QString status = QString::number(reply->status);
    const QString where = QString::fromUtf8(reply->url);
    return std::unexpected(Failure(Failure::Kind::HttpStatus,
        said.isEmpty() ? u"the server answered %1 for %2"_s.arg(status, where)
                       : u"the server answered %1 for %2: %3"_s.arg(status, where, said),
        said));
}

Result<void> OllamaApi::unload(const QString& model, double timeout)
{
    return change("POST", "/api/generate", model, { { "keep_alive", 0 } }, timeout);
}

Result<void> OllamaApi::deleteModel(const QString& model, double timeout)
{
    return change("DELETE", "/api/delete", model, nlohmann::ordered_json::object(), timeout);
}
