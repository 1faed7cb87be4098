#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Asks for the server again while it does not answer: a failed check is followed by another after
// `first`, the wait doubling after each failure up to `longest`. A server that is only restarting
// is found again within seconds; one that stays away costs a check every `longest`.
class Reconnector : public QObject {
    Q_OBJECT
public:
    explicit Reconnector(QObject* parent, std::chrono::milliseconds first = std::chrono::seconds(5),
        std::chrono::milliseconds longest = std::chrono::seconds(30));

    // Also starts over from `first`.
    void setIntervals(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // A check failed: the next is due after the current wait. Failures while one is due already
    // (several checks on their way at once) do not lengthen the wait.
    void failed();
    // A check succeeded; true where checks had failed since the last success or reset: the server
    // came back.
    bool succeeded();
    // Another address: nothing known of it yet, nothing due.
    void reset();

    // Checks have failed since the last success or reset: the server is taken to be gone.
    bool failing() const { return m_failed; }
    bool isWaiting() const { return m_timer.isActive(); }
    // The wait of the check due, or of the last one that came due.
    std::chrono::milliseconds wait() const { return m_timer.intervalAsDuration(); }

Q_SIGNALS:
    void due();

private:
    QTimer m_timer;
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    std::chrono::milliseconds m_next;
    bool m_failed = false;
};
