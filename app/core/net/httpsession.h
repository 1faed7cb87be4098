#pragma once

#include <QString>

#include <atomic>
#include <mutex>

typedef void CURLM;

// The libcurl multi handle that one client drives its transfers through, one transfer at a time,
// on one thread. Any other thread may call abort(): the waiting transfer wakes at once and fails
// with Failure::Kind::Cancelled. The flag stays set until clearAbort(), so an abort that comes
// before the transfer starts waiting is not lost.
class HttpSession {
public:
    HttpSession() = default; // touches no libcurl: a window constructs one on its GUI thread
    ~HttpSession();

    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void abort(); // any thread
    void clearAbort(); // the driving thread, between transfers
    bool aborted() const { return m_aborted.load(std::memory_order_acquire); }
    // The flag itself, for work after the transfer that polls it (reading a large reply).
    const std::atomic<bool>& abortFlag() const { return m_aborted; }

    // Created on first use by the driving thread; null when libcurl could not start
    // (startFailure() says why).
    CURLM* multi();

    // Why libcurl could not be set up for this process, or empty. The first caller sets it up.
    static const QString& startFailure();

private:
    std::atomic<bool> m_aborted { false };
    std::mutex m_mutex; // guards m_multi against abort() from another thread
    CURLM* m_multi = nullptr;
};
