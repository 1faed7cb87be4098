#include "net/httpsession.h"

#include <curl/curl.h>

#include <csignal>

using namespace Qt::StringLiterals;

const QString& HttpSession::startFailure()
{
    // Once for the process, by whichever thread asks first; every libcurl call of ours comes
    // after a session's multi(), so none runs while this does.
    static const QString failure = [] {
        // The transfers set CURLOPT_NOSIGNAL (they run on several threads), which leaves a write
        // to a closed socket to raise SIGPIPE in the process; a server that hangs up must not end
        // the program.
        std::signal(SIGPIPE, SIG_IGN);
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        return code == CURLE_OK
            ? QString()
            : u"libcurl failed to start: "_s + QString::fromUtf8(curl_easy_strerror(code));
    }();
    return failure;
}

HttpSession::~HttpSession()
{
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

void HttpSession::abort()
{
    m_aborted.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    // Its result is not acted on: a wakeup that fails (its pipe could not be written) leaves the
    // transfer to find the flag when its poll times out, within a second, and it ends cancelled
    // either way.
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

void HttpSession::clearAbort() { m_aborted.store(false, std::memory_order_release); }

CURLM* HttpSession::multi()
{
    const bool started = startFailure().isEmpty(); // outside the lock: abort() never waits
    std::lock_guard lock(m_mutex);
    if (!m_multi && started)
        m_multi = curl_multi_init();
    return m_multi;
}
