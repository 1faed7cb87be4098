/*
 * Times top-level events in notify and keeps the figures in atomics, so another thread can poll
 * longestMs while a handler still blocks the GUI thread.
 */
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>

// The longest event that the GUI thread handles at the top level, also one still running.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // An event nested in a handler, or in its inner event loop, counts towards the outer one's
        // time.
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        m_eventStart = m_clock.nsecsElapsed();
        const bool result = QApplication::notify(receiver, event);
        m_longest = std::max<qint64>(m_longest, m_clock.nsecsElapsed() - m_eventStart);
        m_eventStart = -1;
        --m_depth;
        return result;
    }

    // Any thread.
    double longestMs() const
    {
        // Read once, since the event may end between test and subtraction: started at 2 ms, now 9
        // ms, gives 7.
        const qint64 start = m_eventStart;
        const qint64 running = start < 0 ? 0 : m_clock.nsecsElapsed() - start;
        return double(std::max<qint64>(m_longest, running)) / 1e6;
    }
    void reset() { m_longest = 0; }

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // -1 means no event is running.
    std::atomic<qint64> m_eventStart { -1 };
    std::atomic<qint64> m_longest { 0 };
    int m_depth = 0;
};
