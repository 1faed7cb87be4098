#include "net/httpsession.h"

#include "net/curllibrary.h"

// A session has a multi handle only once a transfer has opened libcurl.

HttpSession::~HttpSession()
{
    if (m_multi)
        CurlLibrary::instance().multi_cleanup(m_multi);
}

void HttpSession::abort()
{
    m_aborted.store(true, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    if (m_multi)
        CurlLibrary::instance().multi_wakeup(m_multi);
}

void HttpSession::clearAbort() { m_aborted.store(false, std::memory_order_release); }

CURLM* HttpSession::multi()
{
    const CurlLibrary& curl = CurlLibrary::instance(); // outside the lock: abort() never waits
    std::lock_guard lock(m_mutex);
    if (!m_multi && !curl.failure())
        m_multi = curl.multi_init();
    return m_multi;
}
