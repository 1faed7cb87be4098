#include "net/httptransfer.h"

#include "net/httpsession.h"

#include <curl/curl.h>

#include <QElapsedTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr long maxRedirects = 10;

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// `base`, or `reference` resolved against it as libcurl resolves a Location header; null when
// either is not a URL.
UrlHandle resolved(const char* base, const char* reference = nullptr)
{
    UrlHandle url(curl_url(), &curl_url_cleanup);
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
    if (curl_url_set(url.get(), CURLUPART_URL, base, flags) != CURLUE_OK
        || (reference && curl_url_set(url.get(), CURLUPART_URL, reference, flags) != CURLUE_OK))
        return { nullptr, &curl_url_cleanup };
    return url;
}

// One part of a URL (the port with its scheme's default), lower case; empty when it has none.
QByteArray part(CURLU* url, CURLUPart which)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return {};
    QByteArray value(text);
    curl_free(text);
    return value.toLower();
}

bool isConnectionFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpTransfer::HttpTransfer(HttpSession& session, const HttpRequest& request)
    : m_session(session)
    , m_url(request.url)
    , m_method(request.method)
    , m_timeout(request.timeout)
    , m_maxBody(request.maxBody)
{
    if (!m_session.multi() || !(m_easy = curl_easy_init()))
        return; // every step says why
    curl_easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    // The address is typed by the user: only web protocols, for the request and for redirects,
    // a bounded number of redirects, and "http" for an address without a scheme.
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, maxRedirects);
    // A local server is never reached through a proxy from the environment.
    curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    // Cleanup must not wait for a threaded name lookup that is still running.
    curl_easy_setopt(m_easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    if (m_timeout.count() > 0)
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
    if (m_method != "GET") {
        curl_easy_setopt(
            m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        // Ollama's DELETE /api/delete carries a JSON body like a POST.
        if (m_method != "POST")
            curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_method.constData());
    }
    for (const QByteArray& header : request.headers)
        m_headers = curl_slist_append(m_headers, header.constData());
    if (m_headers)
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    m_multiResult = curl_multi_add_handle(m_session.multi(), m_easy);
}

HttpTransfer::~HttpTransfer() { close(); }

void HttpTransfer::close()
{
    if (!m_easy)
        return;
    curl_multi_remove_handle(m_session.multi(), m_easy);
    curl_easy_cleanup(m_easy);
    m_easy = nullptr;
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<HttpTransfer*>(self);
    const QByteArrayView line(data, qsizetype(size * count));
    t->m_replyStarted = true;
    if (line.startsWith("HTTP/")) {
        t->m_location.reset();
    } else if (line.size() > 9
        && QByteArrayView(line.first(9)).compare("location:", Qt::CaseInsensitive) == 0) {
        if (!t->m_location) // libcurl follows the first one
            t->m_location = line.sliced(9).trimmed().toByteArray();
    } else if (line == "\r\n" || line == "\n") {
        // End of one header block. 1xx blocks and redirects that libcurl follows come before the
        // final reply's block.
        long code = 0;
        curl_easy_getinfo(t->m_easy, CURLINFO_RESPONSE_CODE, &code);
        const bool followed = code >= 300 && code < 400 && t->m_location;
        if (followed && !t->redirectAllowed())
            return 0; // fails the transfer before libcurl follows
        t->m_redirected = t->m_redirected || followed;
        if (code >= 200 && !followed) {
            t->m_status = code;
            t->m_headersDone = true;
        }
    }
    return size * count;
}

bool HttpTransfer::redirectAllowed()
{
    const char* current = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &current);
    if (!m_redirected)
        m_origin = current;
    const UrlHandle origin = resolved(m_origin.constData());
    const UrlHandle target = resolved(current, m_location->constData());
    if (!origin || !target) {
        m_refusedRedirect
            = u"the reply from %1 redirected to \"%2\", which is not an address; not followed"_s
                  .arg(QString::fromUtf8(current), QString::fromUtf8(*m_location));
        return false;
    }
    const QByteArray scheme = part(origin.get(), CURLUPART_SCHEME);
    const QByteArray host = part(origin.get(), CURLUPART_HOST);
    const QByteArray port = part(origin.get(), CURLUPART_PORT);
    const QByteArray toScheme = part(target.get(), CURLUPART_SCHEME);
    const QByteArray toHost = part(target.get(), CURLUPART_HOST);
    const QByteArray toPort = part(target.get(), CURLUPART_PORT);
    const bool sameServer = toScheme == scheme && toPort == port;
    const bool upgrade = scheme == "http" && toScheme == "https";
    if (toHost == host && (sameServer || upgrade))
        return true;

    char* where = nullptr;
    curl_url_get(target.get(), CURLUPART_URL, &where, 0);
    const QString to = QString::fromUtf8(where);
    curl_free(where);
    m_refusedRedirect = u"the server at %1://%2:%3 redirected to %4, %5; not followed"_s.arg(
        QString::fromUtf8(scheme), QString::fromUtf8(host), QString::fromUtf8(port), to,
        toHost == host && toScheme != scheme ? u"another protocol"_s : u"another host"_s);
    return false;
}

QByteArray HttpTransfer::effectiveUrl() const
{
    const char* url = nullptr;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? QByteArray(url) : m_url;
}

size_t HttpTransfer::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* t = static_cast<HttpTransfer*>(self);
    const qsizetype n = qsizetype(size * count);
    if (t->m_maxBody > 0 && t->m_received + n > t->m_maxBody) {
        t->m_tooLarge = true;
        return 0; // fails the transfer with CURLE_WRITE_ERROR
    }
    if (!t->m_headersDone) { // a reply without a final blank header line
        curl_easy_getinfo(t->m_easy, CURLINFO_RESPONSE_CODE, &t->m_status);
        t->m_headersDone = true;
    }
    t->m_received += n;
    t->m_pending.append(data, n);
    return size * count;
}

template <typename Done> Result<void> HttpTransfer::drive(Done done)
{
    if (!m_easy)
        return std::unexpected(Failure(Failure::Kind::Transfer,
            HttpSession::startFailure().isEmpty() ? u"the transfer is closed"_s
                                                  : HttpSession::startFailure()));
    CURLM* multi = m_session.multi();
    for (;;) {
        // A call of the multi interface that failed (adding the transfer, the last poll) leaves
        // the transfer where it was: it would never end.
        if (m_multiResult != CURLM_OK)
            return std::unexpected(multiFailure());
        if (m_session.aborted())
            return std::unexpected(Failure(Failure::Kind::Cancelled, u"cancelled"_s));
        if (!m_finished) {
            int running = 0;
            m_multiResult = curl_multi_perform(multi, &running);
            if (m_multiResult != CURLM_OK)
                return std::unexpected(multiFailure());
            int left = 0;
            // The session runs one transfer at a time, so every message is this transfer's.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
                    m_finished = true;
                    m_result = msg->data.result;
                }
            }
        }
        if (done())
            return {};
        if (m_finished) {
            if (m_result != CURLE_OK)
                return std::unexpected(failureFor(m_result));
            // libcurl takes a reply cut off inside its headers for a complete one without a body.
            if (!m_headersDone)
                return std::unexpected(Failure(Failure::Kind::Connection,
                    u"the connection to %1 closed before the reply's headers ended"_s.arg(
                        QString::fromUtf8(m_url))));
            return {};
        }
        m_multiResult = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

Result<void> HttpTransfer::waitForHeaders()
{
    return drive([this] { return m_headersDone; });
}

Result<void> HttpTransfer::readMore(QByteArray& out, bool& ended)
{
    auto read = drive([this] { return !m_pending.isEmpty(); });
    out.append(m_pending);
    m_pending.clear();
    // The last bytes and a failure can arrive together (a bad chunk, a close inside the body):
    // the bytes are handed out now, the failure on the next call, so that a broken body never
    // passes for a complete one.
    ended = read && m_finished && m_result == CURLE_OK;
    return read;
}

Result<void> HttpTransfer::readAll(QByteArray& out)
{
    auto read = drive([] { return false; });
    out.append(m_pending);
    m_pending.clear();
    return read;
}

QByteArray HttpTransfer::readBriefly(qsizetype max, std::chrono::milliseconds wait)
{
    QElapsedTimer timer;
    timer.start();
    drive([&] { return m_finished || m_pending.size() >= max || timer.hasExpired(wait.count()); });
    return std::exchange(m_pending, QByteArray()).left(max);
}

Failure HttpTransfer::multiFailure() const
{
    return { Failure::Kind::Transfer,
        u"request to %1 failed: %2"_s.arg(QString::fromUtf8(m_url),
            QString::fromUtf8(curl_multi_strerror(CURLMcode(m_multiResult)))) };
}

Failure HttpTransfer::failureFor(int result) const
{
    const auto code = CURLcode(result);
    const QString url = QString::fromUtf8(m_redirected ? effectiveUrl() : m_url);
    const QString detail = m_errorText[0] ? QString::fromUtf8(m_errorText)
                                          : QString::fromUtf8(curl_easy_strerror(code));
    if (!m_refusedRedirect.isEmpty())
        return { Failure::Kind::Transfer, m_refusedRedirect };
    if (m_tooLarge)
        return { Failure::Kind::TooLarge,
            u"the reply from %1 is larger than %2 MiB"_s.arg(
                url, QString::number(m_maxBody >> 20)) };
    if (code == CURLE_OPERATION_TIMEDOUT) {
        const double seconds = double(m_timeout.count()) / 1000.0;
        if (m_replyStarted)
            return { Failure::Kind::Timeout,
                u"the reply from %1 did not end within %2 s"_s.arg(url, QString::number(seconds)) };
        return { Failure::Kind::Timeout,
            u"no reply from %1 within %2 s"_s.arg(url, QString::number(seconds)) };
    }
    // libcurl's limits on the headers: 100 KiB a line (it reports running out of memory) and
    // 300 KiB in all.
    if (!m_headersDone
        && (code == CURLE_OUT_OF_MEMORY
            || (code == CURLE_RECV_ERROR && detail.startsWith(u"Too large response headers"_s))))
        return { Failure::Kind::Transfer,
            u"the header of the reply from %1 is too long (more than 100 KiB a line or 300 KiB in all)"_s
                .arg(url) };
    if (isConnectionFailure(code))
        return { Failure::Kind::Connection, u"cannot reach %1: %2"_s.arg(url, detail) };
    return { Failure::Kind::Transfer, u"request to %1 failed: %2"_s.arg(url, detail) };
}
