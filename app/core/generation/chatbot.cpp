#include "generation/chatbot.h"

#include "generation/question.h"
#include "generation/replylinereader.h"
#include "generation/replylinesplitter.h"
#include "json/jsonreader.h"
#include "json/jsonwriter.h"
#include "net/endpointurl.h"
#include "net/httptransfer.h"
#include "settings/settings.h"
#include "text/servertext.h"

using namespace Qt::StringLiterals;

Chatbot chatbot;

namespace {

// Ollama explains a refused request in a short {"error": "..."}; more is not read for it.
constexpr qsizetype errorReplyBytes = 64 * 1024;
constexpr std::chrono::milliseconds errorReplyWait { 500 };

HttpRequest post(const QString& server, const char* path, QByteArray body)
{
    HttpRequest request;
    request.url = endpointUrl(server, path);
    request.method = "POST";
    request.headers = { "Content-Type: application/json" };
    request.body = std::move(body);
    return request;
}

HttpRequest generateRequest(const QString& server, const QString& model, const QString& prompt,
    const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return post(server, "/api/generate", JsonWriter::generateBody(model, prompt, images, settings));
}

// The conversation as the chat endpoint takes it, the system prompt first.
QList<JsonWriter::ChatMessage> messagesOf(const Question& question)
{
    using Role = JsonWriter::ChatMessage::Role;
    QList<JsonWriter::ChatMessage> messages;
    messages.reserve(2 * question.history.size() + 2);
    if (!question.settings.system.isEmpty())
        messages.append({ Role::System, question.settings.system });
    for (const ChatTurn& turn : question.history) {
        messages.append({ Role::User, turn.prompt, turn.images });
        messages.append({ Role::Assistant, turn.sentAnswer() });
    }
    messages.append({ Role::User, question.prompt, question.images });
    return messages;
}

} // namespace

Chatbot::Chatbot() = default;

Chatbot::~Chatbot() = default;

Result<std::unique_ptr<HttpTransfer>> Chatbot::curl(
    const QString& prompt, const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return curl(qwen_model.get(), prompt, images, settings);
}

Result<std::unique_ptr<HttpTransfer>> Chatbot::curl(const QString& model, const QString& prompt,
    const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return curl(server.get(), model, prompt, images, settings);
}

Result<std::unique_ptr<HttpTransfer>> Chatbot::curl(const QString& server, const QString& model,
    const QString& prompt, const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return send(generateRequest(server, model, prompt, images, settings));
}

Result<std::unique_ptr<HttpTransfer>> Chatbot::send(const HttpRequest& sent)
{
    // No time limit: a model may take minutes to load, and only a cancel ends the wait.
    auto transfer = std::make_unique<HttpTransfer>(m_session, sent);
    if (const Result<void> headers = transfer->waitForHeaders(); !headers)
        return std::unexpected(headers.error());
    return transfer;
}

Result<void> Chatbot::generate(const QString& prompt, const Consumer& consumer,
    const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return generate(qwen_model.get(), prompt, consumer, images, settings);
}

Result<void> Chatbot::generate(const QString& model, const QString& prompt,
    const Consumer& consumer, const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return generate(server.get(), model, prompt, consumer, images, settings);
}

Result<void> Chatbot::generate(const QString& server, const QString& model, const QString& prompt,
    const Consumer& consumer, const QList<QByteArray>& images, const GenerationSettings& settings)
{
    return ask(
        generateRequest(server, model, prompt, images, settings), Endpoint::Generate, consumer);
}

Result<void> Chatbot::chat(const Question& question, const Consumer& consumer)
{
    return ask(post(question.server, "/api/chat",
                   JsonWriter::chatBody(question.model, messagesOf(question), question.settings)),
        Endpoint::Chat, consumer);
}

Result<void> Chatbot::ask(const HttpRequest& asked, Endpoint endpoint, const Consumer& consumer)
{
    m_finalStats.reset();
    const Result<void> requested = request(asked, consumer);
    if (!requested && requested.error().kind() == Failure::Kind::Cancelled)
        return {}; // a cancel delivers nothing more
    if (!requested)
        return requested;
    return readReply(endpoint, consumer);
}

// Leaves `response` holding a reply of status 200, or says why there is none.
Result<void> Chatbot::request(const HttpRequest& asked, const Consumer& consumer)
{
    Result<std::unique_ptr<HttpTransfer>> sent = send(asked);
    if (!sent) {
        const Failure& failure = sent.error();
        if (failure.kind() == Failure::Kind::Cancelled || m_terminal)
            return std::unexpected(failure);
        consumer(u"请求异常，请检查网络连接."_s);
        return std::unexpected(failure.reworded(u"请求异常: "_s + failure.message()));
    }
    response = std::move(*sent);

    if (response->status() == 200)
        return {};
    const QString status = u"请求失败，状态码: "_s + QString::number(response->status());
    // Left open until the next terminate(); only what explains the status is read.
    const QString said
        = JsonReader::serverError(response->readBriefly(errorReplyBytes, errorReplyWait));
    // The answer says why below the status: the status bar, which says it too, may be out of
    // sight behind a dialog.
    if (!m_terminal)
        consumer(said.isEmpty() ? status : status + u'\n' + ServerText::line(said));
    if (m_terminal)
        return std::unexpected(Failure(Failure::Kind::HttpStatus,
            said.isEmpty() ? u"HTTP %1"_s.arg(response->status()) : said, said)
                                   .withHttpStatus(int(response->status())));
    return std::unexpected(
        Failure(Failure::Kind::HttpStatus, said.isEmpty() ? status : status + u": "_s + said, said)
            .withHttpStatus(int(response->status())));
}

// Feeds `consumer` the reply's lines as they come, each read by the line reader, until the
// final line, a failure, the consumer's stop or a cancel; then releases the connection.
Result<void> Chatbot::readReply(Endpoint endpoint, const Consumer& consumer)
{
    ReplyLineReader reader(endpoint);
    std::optional<ReplyFault> failure;
    // Handles one line; true when the reading goes on.
    const auto handle = [&](QByteArrayView line) {
        if (m_session.aborted())
            return false;
        const ReplyLineReader::Result result = reader.read(line);
        switch (result.kind) {
        case ReplyLineReader::Result::Kind::Chunk:
            return consumer(result.chunk);
        case ReplyLineReader::Result::Kind::Done:
            // The final line's own text first; figures only for a reply that was taken whole.
            if (!result.chunk || consumer(result.chunk))
                m_finalStats = result.stats;
            return false;
        case ReplyLineReader::Result::Kind::Failure:
            failure = result.fault;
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
            failure = ReplyFault { ReplyFault::Reason::LineTooLong, {}, maxLineLength };
            break;
        }
        if (ended) {
            // A server that closes right after its final object, without a line feed, loses
            // nothing: that line is complete all the same.
            if ((line = lines.last()))
                handle(*line);
            break;
        }
        if (const Result<void> read = response->readMore(lines.buffer(), ended); !read) {
            if (read.error().kind() != Failure::Kind::Cancelled)
                failure = ReplyFault { ReplyFault::Reason::ConnectionLost, read.error().message() };
            break;
        }
    }

    // However the reading ended, the connection is released before the caller hears of it.
    closeResponse();
    if (failure)
        return std::unexpected(failure->failure());
    return {};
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
