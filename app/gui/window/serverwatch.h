#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Asks now and then whether the server still answers, while the window is connected and idle, so
// that a server that went away between two questions is noticed without a click. A check is due
// `interval` after the server last answered one; one that comes due while the window is busy (an
// answer streaming, which is news of the server itself) waits another interval. One check at a
// time: the next is armed only by the answer to the last.
class ServerWatch : public QObject {
    Q_OBJECT
public:
    ServerWatch(std::function<bool()> idle, QObject* parent,
        std::chrono::milliseconds interval = std::chrono::seconds(30));

    void setInterval(std::chrono::milliseconds interval);

    // The server answered a check: the next one is due after the interval.
    void answered();
    // The server is gone, or another address is being checked: nothing is due until it answers.
    void stop();

    bool isWaiting() const { return m_timer.isActive(); }

Q_SIGNALS:
    void due();

private:
    void timedOut();

    std::function<bool()> m_idle;
    QTimer m_timer;
};
