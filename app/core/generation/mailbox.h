#pragma once

#include <mutex>
#include <optional>
#include <utility>

// The newest value of something that one thread produces and another takes: the back-pressure
// for a taker that falls behind. Nothing queues up while the taker is busy; it takes the newest
// value once, however many changes came in between.
//
// update() changes the value in place (the answer grows chunk by chunk without a copy), and says
// when the taker must be told: only when it has taken everything before, so that one notice is
// outstanding at a time. take() hands out a copy of a value that may still change (for an
// implicitly shared value, copied again only once the producer changes it), and moves out one
// that is closed.
template <class T> class Mailbox {
public:
    // Producer. Changes the value through `change(T&)`; true when the taker must be told.
    template <class Change> bool update(Change&& change)
    {
        std::lock_guard lock(m_mutex);
        std::forward<Change>(change)(m_value);
        m_fresh = true;
        return !std::exchange(m_told, true);
    }
    bool put(T value)
    {
        return update([&](T& held) { held = std::move(value); });
    }
    // Producer: no more changes. The value is released once taken, at once if it has been; one
    // not taken yet is settled first by `settle(T&)` (the answer drops the room that appending
    // left in it, as much again as its size, before it stays in the views).
    template <class Settle> void close(Settle&& settle)
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        if (!m_fresh)
            m_value = T();
        else
            std::forward<Settle>(settle)(m_value);
    }
    void close()
    {
        close([](T&) {});
    }

    // Taker. The newest value, if there is one not taken yet.
    std::optional<T> take()
    {
        std::lock_guard lock(m_mutex);
        m_told = false;
        if (!std::exchange(m_fresh, false))
            return std::nullopt;
        if (m_closed)
            return std::exchange(m_value, T());
        return m_value;
    }

    // Either side, while the other is not using it: drops the value and starts afresh. A notice
    // still on its way stays outstanding, and takes nothing or the next value.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_value = T();
        m_fresh = m_closed = false;
    }

private:
    std::mutex m_mutex;
    T m_value {};
    bool m_fresh = false; // m_value has not been taken
    bool m_told = false; // the taker has been told and has not taken yet
    bool m_closed = false;
};
