#include "generation/chatbot.h"

#include "generation/replylinereader.h"
#include "generation/replylinesplitter.h"
#include "json/jsonreader.h"
#include "json/jsonwriter.h"
#include "net/httptransfer.h"
#include "settings/settings.h"

using namespace Qt::StringLiterals;

Chatbot chatbot;

namespace {

// Ollama explains a refused request in a short {"error": "..."}; more is not read for it.
constexpr qsizetype errorReplyBytes = 64 * 1024;
constexpr std::chrono::milliseconds errorReplyWait { 500 };

} // namespace

Chatbot::Chatbot() = default;

Chatbot::~Chatbot() = default;

std::unique_ptr<HttpTransfer> Chatbot::curl(const QString& prompt, const QList<QByteArray>& images)
{
    return curl(qwen_model.get(), prompt, images);
}

std::unique_ptr<HttpTransfer> Chatbot::curl(
    const QString& model, const QString& prompt, const QList<QByteArray>& images)
{
    HttpRequest request;
    // Plain concatenation: the address is used exactly as the user typed it.
    request.url = (server.get() + u"/api/generate"_s).toUtf8();
    request.method = "POST";
    request.headers = { "Content-Type: application/json" };
    request.body = JsonWriter::generateBody(model, prompt, images);
    // No time limit: a model may take minutes to load, and only a cancel ends the wait.
    auto transfer = std::make_unique<HttpTransfer>(m_session, request);
    if (auto error = transfer->waitForHeaders())
        throw *error;
    return transfer;
}

std::optional<Chatbot::Failure> Chatbot::generate(
    const QString& prompt, const Consumer& consumer, const QList<QByteArray>& images)
{
    return generate(qwen_model.get(), prompt, consumer, images);
}

std::optional<Chatbot::Failure> Chatbot::generate(const QString& model, const QString& prompt,
    const Consumer& consumer, const QList<QByteArray>& images)
{
    m_finalStats.reset();
    std::optional<Failure> failure;
    if (!request(model, prompt, consumer, images, failure))
        return failure; // nothing to read: the request failed, or a cancel ended it
    return readReply(consumer);
}

// True when `response` holds a reply of status 200; otherwise `failure` says why there is none
// (and stays empty for a cancel).
bool Chatbot::request(const QString& model, const QString& prompt, const Consumer& consumer,
    const QList<QByteArray>& images, std::optional<Failure>& failure)
{
    try {
        response = curl(model, prompt, images);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::Aborted)
            return false;
        if (m_failureChunks)
            consumer(u"请求异常，请检查网络连接."_s);
        failure = Failure { Failure::Stage::Request, u"请求异常: "_s + error.message(),
            error.message() };
        return false;
    }

    if (response->status() == 200)
        return true;
    const QString status = u"请求失败，状态码: "_s + QString::number(response->status());
    if (m_failureChunks)
        consumer(status);
    // Left open until the next terminate(); only what explains the status is read.
    const QString said
        = JsonReader::serverError(response->readBriefly(errorReplyBytes, errorReplyWait));
    failure = Failure { Failure::Stage::Request, said.isEmpty() ? status : status + u": "_s + said,
        said.isEmpty() ? u"HTTP %1"_s.arg(response->status()) : said };
    return false;
}

// Feeds `consumer` the reply's lines as they come, each read by the line reader, until the
// final line, a failure, the consumer's stop or a cancel; then releases the connection.
std::optional<Chatbot::Failure> Chatbot::readReply(const Consumer& consumer)
{
    ReplyLineReader reader;
    std::optional<QString> failure;
    // Handles one line; true when the reading goes on.
    const auto handle = [&](QByteArrayView line) {
        if (m_session.aborted())
            return false;
        const ReplyLineReader::Result result = reader.read(line);
        switch (result.kind) {
        case ReplyLineReader::Result::Kind::Chunk:
            return consumer(result.chunk);
        case ReplyLineReader::Result::Kind::Done:
            m_finalStats = result.stats;
            return false;
        case ReplyLineReader::Result::Kind::Failure:
            failure = result.reason;
            return false;
        }
        return false;
    };

    ReplyLineSplitter lines(maxLineLength);
    bool ended = false;
    for (;;) {
        bool goOn = true;
        std::optional<QByteArrayView> line;
        while (goOn && (line = lines.next()))
            goOn = handle(*line);
        if (!goOn)
            break;
        if (lines.tooLong()) {
            failure = u"服务器发来的答复行超过 %1 MiB."_s.arg(maxLineLength >> 20);
            break;
        }
        if (ended) {
            // A server that closes right after its final object, without a line feed, loses
            // nothing: that line is complete all the same.
            if ((line = lines.last()))
                handle(*line);
            break;
        }
        if (auto error = response->readMore(lines.buffer(), ended)) {
            if (error->kind() != HttpError::Kind::Aborted)
                failure = u"读取答复时连接中断: "_s + error->message();
            break;
        }
    }

    // However the reading ended, the connection is released before the caller hears of it.
    closeResponse();
    if (failure)
        return Failure { Failure::Stage::Reading, *failure, *failure };
    return std::nullopt;
}

void Chatbot::terminate()
{
    // HttpTransfer::close() cannot fail; the closed response is kept, as a closed one.
    if (response)
        response->close();
}

void Chatbot::closeResponse()
{
    if (response)
        response->close();
    response.reset();
}

void Chatbot::abort() { m_session.abort(); }

void Chatbot::clearAbort() { m_session.clearAbort(); }
