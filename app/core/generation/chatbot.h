#pragma once

#include "base/failure.h"
#include "generation/endpoint.h"
#include "generation/serverstats.h"
#include "net/httpsession.h"
#include "settings/generationsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class HttpTransfer;
struct HttpRequest;
struct Question;

// The generation client: asks the server's generate endpoint for the answer to one prompt, or its
// chat endpoint for the next turn of a conversation, and hands the streamed reply on line by line,
// each line as one chunk, the moment it is complete.
//
// A request that cannot be made, or that the server answers with a status other than 200,
// becomes one text chunk saying so, so that the consumer shows it in place of the answer (a
// status with the server's own reason on the line below, cut to a line), and is returned as the
// transfer's failure or as HttpStatus. A failure while the reply is read ends the
// sequence and is returned as Interrupted.
//
// One thread drives an instance (the generation thread; the transfer's libcurl handles are used
// there only). abort() is the one operation for other threads: it wakes the transfer at once.
class Chatbot {
public:
    using Chunk = std::optional<QString>; // nullopt: a line whose "response" is not text
    // Returns false to stop (abandon the sequence) after this chunk.
    using Consumer = std::function<bool(const Chunk&)>;

    Chatbot();
    ~Chatbot();

    Chatbot(const Chatbot&) = delete;
    Chatbot& operator=(const Chatbot&) = delete;

    // Sends the generate request for `prompt` to the current `server`, naming the current
    // `qwen_model`, and returns once the final reply's status line and headers are in, the body
    // unread, or the transfer's failure on the way. Used by generate().
    // `images`: base64 PNGs asked about with the prompt (a request without them has none);
    // `settings`: how the model is asked to answer (the defaults add nothing to the request).
    Result<std::unique_ptr<HttpTransfer>> curl(const QString& prompt,
        const QList<QByteArray>& images = {}, const GenerationSettings& settings = {});
    // The same for a model named by the caller (the command line's).
    Result<std::unique_ptr<HttpTransfer>> curl(const QString& model, const QString& prompt,
        const QList<QByteArray>& images = {}, const GenerationSettings& settings = {});
    // The same at a server named by the caller (the worker's, fixed with its question).
    Result<std::unique_ptr<HttpTransfer>> curl(const QString& server, const QString& model,
        const QString& prompt, const QList<QByteArray>& images = {},
        const GenerationSettings& settings = {});

    // Sends the request and feeds `consumer` the chunks of the reply while it streams in. Returns
    // why no answer came (the request's failure: a transfer's, or HttpStatus with the server's
    // text) or why it did not come whole (Interrupted), in words for the user; nothing when the
    // reply ended normally, the consumer stopped, or abort() cancelled the run (a cancel
    // delivers nothing more).
    Result<void> generate(const QString& prompt, const Consumer& consumer,
        const QList<QByteArray>& images = {}, const GenerationSettings& settings = {});
    // The same for a model named by the caller.
    Result<void> generate(const QString& model, const QString& prompt, const Consumer& consumer,
        const QList<QByteArray>& images = {}, const GenerationSettings& settings = {});
    // The same at a server named by the caller.
    Result<void> generate(const QString& server, const QString& model, const QString& prompt,
        const Consumer& consumer, const QList<QByteArray>& images = {},
        const GenerationSettings& settings = {});

    // Asks the chat endpoint of the question's server for its next turn: the system prompt of its
    // settings, each earlier turn of its history as the user's message and the model's answer
    // (without its thinking section), then its prompt with its pictures. Otherwise as generate():
    // its chunks, its failures, a refused request's status (a 404 for the route, from a server
    // older than the endpoint, is Failure::isMissingRoute()). The question's model and server are
    // used as they are.
    Result<void> chat(const Question& question, const Consumer& consumer);

    // The server's figures from the final line of the latest reply; nullopt until a reply has
    // ended with its final line (not for one that broke off, failed or was cancelled).
    const std::optional<ServerStats>& finalStats() const { return m_finalStats; }

    // For the command line: a failed request delivers no text chunk, and its failure says in the
    // terminal's words what the window says in its own: the transport's message, or the
    // server's own text, else the status. The window's way is the default.
    void setForTerminal(bool terminal) { m_terminal = terminal; }

    // Closes the response that an earlier request left open (one whose status was not 200, or
    // one whose reading a cancel cut short).
    void terminate();

    void abort(); // any thread: a generate() in progress ends at once
    void clearAbort(); // re-arm once the cancelled generate() has returned
    bool aborted() const { return m_session.aborted(); }

    // The response of the latest request that reached the server, if still held; for tests.
    const HttpTransfer* heldResponse() const { return response.get(); }

    // Longest reply line accepted; a longer one ends the reading as a failure.
    static constexpr qsizetype maxLineLength = qsizetype(16) << 20;

private:
    // A request sent and its reply read, as generate() and chat() describe them.
    Result<void> ask(const HttpRequest& asked, Endpoint endpoint, const Consumer& consumer);
    // Returns once the headers of the reply to `sent` are in, or its failure on the way.
    Result<std::unique_ptr<HttpTransfer>> send(const HttpRequest& sent);
    // The two stages of ask(): the request up to a status of 200, then the reply's lines.
    Result<void> request(const HttpRequest& asked, const Consumer& consumer);
    Result<void> readReply(Endpoint endpoint, const Consumer& consumer);
    void closeResponse();

    HttpSession m_session;
    std::unique_ptr<HttpTransfer> response;
    std::optional<ServerStats> m_finalStats;
    bool m_terminal = false;
};

extern Chatbot chatbot;
