/*
 * Runs a single-shot timer that each answer starts afresh; on timeout it emits due if the idle
 * callback agrees, else waits again.
 */
#include "window/serverwatch.h"

ServerWatch::ServerWatch(
    std::function<bool()> idle, QObject* parent, std::chrono::milliseconds interval)
    : QObject(parent)
    , m_idle(std::move(idle))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &ServerWatch::timedOut);
}

void ServerWatch::setInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

void ServerWatch::answered() { m_timer.start(); }

void ServerWatch::stop() { m_timer.stop(); }

void ServerWatch::timedOut()
{
    if (!m_idle()) {
        m_timer.start();
        return;
    }
    // The timer stays stopped from here until answered() is called.
    Q_EMIT due();
}
