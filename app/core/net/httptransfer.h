#pragma once

#include "base/failure.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>

typedef void CURL;
struct curl_slist;
class HttpSession;

struct HttpRequest {
    QByteArray url;
    QByteArray method = "GET"; // GET, POST or DELETE
    QByteArray body; // sent whole, with its length (POST and DELETE only)
    QList<QByteArray> headers; // "Name: value"
    std::chrono::milliseconds timeout { 0 }; // for the whole transfer; 0 sets none
    qsizetype maxBody = 0; // a larger body fails the transfer as TooLarge; 0 sets no limit
};

// One HTTP request through a session's multi handle, driven by the calling thread. Every step
// returns why it failed (Connection, Timeout, TooLarge, Cancelled or Transfer), with a text that
// says what failed and where; where libcurl could not start, every step says so.
// The body can be read as it arrives (readMore) or whole (readAll). The transfer is closed by
// close() or the destructor; closing it before the body has ended drops the connection.
//
// Redirects are followed only where the request was meant to go: to the same scheme, host and
// port, or from http to https on the same host (any port). Any other one fails the transfer as
// soon as its headers are in, before a byte is sent to where it points: a 307 or 308 would send
// the request's body there.
class HttpTransfer {
public:
    HttpTransfer(HttpSession& session, const HttpRequest& request);
    ~HttpTransfer();

    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Drives the transfer until the status line and headers of the final reply (after redirects)
    // are in.
    Result<void> waitForHeaders();
    long status() const { return m_status; }
    // The URL that answered: the request's own, or where the redirects followed led. Complete,
    // with scheme, even when the request's had none.
    QByteArray effectiveUrl() const;

    // Drives the transfer until body bytes arrive or the body ends; appends what arrived to `out`
    // and sets `ended` once the whole body is in.
    Result<void> readMore(QByteArray& out, bool& ended);
    // The rest of the body.
    Result<void> readAll(QByteArray& out);
    // What of the body arrives within `wait`, at most `max` bytes, failures ignored: for a short
    // reply that only explains a status, such as Ollama's {"error": "..."}.
    QByteArray readBriefly(qsizetype max, std::chrono::milliseconds wait);

    void close();
    bool isOpen() const { return m_easy != nullptr; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    template <typename Done> Result<void> drive(Done done);
    Failure failureFor(int code) const;
    Failure multiFailure() const;
    bool redirectAllowed();

    HttpSession& m_session;
    QByteArray m_url;
    QByteArray m_method; // libcurl keeps a pointer to it
    std::chrono::milliseconds m_timeout;
    qsizetype m_maxBody;
    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    char m_errorText[256] = {};

    long m_status = 0;
    bool m_replyStarted = false; // a header line has arrived
    bool m_headersDone = false;
    bool m_redirected = false; // a redirect was followed
    std::optional<QByteArray> m_location; // of the header block being read
    QByteArray m_origin; // the first request's complete URL, once a redirect comes
    QString m_refusedRedirect; // why a redirect was not followed
    bool m_finished = false;
    bool m_tooLarge = false;
    int m_result = 0;
    int m_multiResult = 0; // the multi interface's last answer: CURLM_OK, or why it failed
    qsizetype m_received = 0;
    QByteArray m_pending; // body bytes not yet handed out
};
