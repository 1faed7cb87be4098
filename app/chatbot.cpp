#include "chatbot.h"

#include "httptransfer.h"
#include "jsonwriter.h"
#include "replylinereader.h"
#include "replylinesplitter.h"
#include "settings.h"

using namespace Qt::StringLiterals;

Chatbot chatbot;

Chatbot::Chatbot() = default;

Chatbot::~Chatbot() = default;

std::unique_ptr<HttpTransfer> Chatbot::curl(const QString& prompt)
{
    HttpRequest request;
    // Plain concatenation: the address is used exactly as the user typed it.
    request.url = (server.get() + u"/api/generate"_s).toUtf8();
    request.method = "POST";
    request.headers = { "Content-Type: application/json" };
    request.body = JsonWriter::generateBody(qwen_model.get(), prompt);
    // No time limit: a model may take minutes to load, and only a cancel ends the wait.
    auto transfer = std::make_unique<HttpTransfer>(m_session, request);
    if (auto error = transfer->waitForHeaders())
        throw *error;
    return transfer;
}

std::optional<QString> Chatbot::generate(const QString& prompt, const Consumer& consumer)
{
    try {
        response = curl(prompt);
    } catch (const HttpError& error) {
        if (error.kind != HttpError::Kind::Aborted)
            consumer(u"请求异常，请检查网络连接."_s);
        return std::nullopt;
    }

    // Left open, body unread, until the next terminate().
    if (response->status() != 200) {
        consumer(u"请求失败，状态码: "_s + QString::number(response->status()));
        return std::nullopt;
    }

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
            if (error->kind != HttpError::Kind::Aborted)
                failure = u"读取答复时连接中断: "_s + error->message;
            break;
        }
    }

    // However the reading ended, the connection is released before the caller hears of it.
    closeResponse();
    return failure;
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
