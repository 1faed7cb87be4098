#include "net/httpsession.h"

#include <curl/curl.h>

#include <csignal>

namespace {

// libcurl is used with CURLOPT_NOSIGNAL (it runs on several threads), which leaves a write to a
// closed socket to raise SIGPIPE in the process; a server that hangs up must not end the program.
void ignoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

} // namespace

HttpSession::HttpSession() { ignoreSigpipeOnce(); }

HttpSession::~HttpSession()
{
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

void HttpSession::abort()
{
    m_aborted.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

void HttpSession::clearAbort() { m_aborted.store(false, std::memory_order_release); }

CURLM* HttpSession::multi()
{
    std::lock_guard lock(m_mutex);
    if (!m_multi)
        m_multi = curl_multi_init();
    return m_multi;
}
