/*
 * Spaces out retries: each wait that failed starts doubles the next, up to a limit, until
 * succeeded or reset starts over.
 */
#include "window/reconnector.h"

#include <algorithm>

Reconnector::Reconnector(
    QObject* parent, std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : QObject(parent)
    , m_first(first)
    , m_longest(longest)
    , m_next(first)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::due);
}

void Reconnector::setIntervals(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_first = first;
    m_longest = longest;
    m_next = first;
}

void Reconnector::failed()
{
    m_failed = true;
    // A failure during a wait neither restarts nor lengthens it.
    if (m_timer.isActive())
        return;
    m_timer.start(m_next);
    // From 1 s with a limit of 5 s, the waits are 1, 2, 4, 5, 5 s.
    m_next = std::min(m_next * 2, m_longest);
}

bool Reconnector::succeeded()
{
    // Read before reset clears it.
    const bool cameBack = m_failed;
    reset();
    return cameBack;
}

void Reconnector::reset()
{
    m_timer.stop();
    m_next = m_first;
    m_failed = false;
}
