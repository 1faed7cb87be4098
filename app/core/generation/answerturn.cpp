/*
 * Hands a single turn from client to client, first come, first served. take() either grants it
 * through its return value or stores a callback, which give() later runs directly, inside the
 * releasing client's call.
 */
#include "generation/answerturn.h"

#include <QThread>

#include <algorithm>

AnswerTurn::AnswerTurn(QObject* parent)
    : QObject(parent)
{
}

bool AnswerTurn::take(QObject* client, std::function<void()> granted)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The holder is a QPointer, so one that has been destroyed reads as null and the turn counts
    // as free.
    if (!m_holder || m_holder == client) {
        m_holder = client;
        return true;
    }
    const bool queued = std::any_of(m_queue.cbegin(), m_queue.cend(),
        [&](const Waiting& waiting) { return waiting.client == client; });
    if (!queued)
        m_queue.append(Waiting { client, std::move(granted) });
    return false;
}

void AnswerTurn::give(QObject* client)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_queue.removeIf([&](const Waiting& waiting) { return waiting.client == client; });
    if (m_holder != client)
        return;
    m_holder = nullptr;
    // A client that has gone without leaving the queue is passed over.
    while (!m_queue.isEmpty()) {
        // The entry leaves the queue and becomes the holder before its callback runs, so the
        // callback may itself call take() or give().
        const Waiting next = m_queue.takeFirst();
        if (next.client) {
            m_holder = next.client;
            next.granted();
            return;
        }
    }
}

bool AnswerTurn::isHeld() const
{
    Q_ASSERT(QThread::currentThread() == thread());
    return !m_holder.isNull();
}
