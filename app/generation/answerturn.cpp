#include "generation/answerturn.h"

bool AnswerTurn::take(
    const void* holder, const std::atomic<bool>& aborted, const std::function<void()>& waiting)
{
    std::unique_lock lock(m_mutex);
    if (m_holder && m_holder != holder && !aborted && waiting) {
        lock.unlock(); // the notice may take locks of its own
        waiting();
        lock.lock();
    }
    m_changed.wait(lock, [&] { return aborted || !m_holder || m_holder == holder; });
    if (aborted)
        return false;
    m_holder = holder;
    return true;
}

void AnswerTurn::give(const void* holder)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_holder != holder)
            return;
        m_holder = nullptr;
    }
    m_changed.notify_all();
}

void AnswerTurn::wake()
{
    // Under the lock, so that a take() between its check of the flag and its wait is not missed.
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

bool AnswerTurn::isHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_holder != nullptr;
}
