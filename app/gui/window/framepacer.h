#pragma once

#include "display/clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class QWidget;
class Worker;

// Paces work that shows something in a window to the display's frames and to what it costs:
// once asked, due is emitted at most once a frame of the primary screen (60 Hz where the screen
// does not say), and never while the window is hidden or minimised: a request made then is served
// as soon as the window is shown again. Every request is served: asking again before due only
// means the one due.
//
// What the GUI thread spent since the last due (the render it started, the paint and layout after
// it and anything else the thread did, as the thread's own CPU time) decides how soon the next
// may come: the thread spends at most `busyShare` of the time between two due() on it, so that a
// long answer that streams fast costs the window a small, steady part of its thread, and the
// display is updated less often rather than the window made slow. A due() is never held back longer
// than `longestWait` after the one before, so that the display keeps moving when every render is
// costly. Both the thread's CPU time and the wall time are read from the clocks the pacer is given
// (the real ones by default), so that a test decides what a render costs and when it happened.
class FramePacer : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `window`, whose visibility it follows.
    explicit FramePacer(
        QWidget* window, Clock cpuTime = threadCpuTime, Clock wallTime = steadyTime);

    static constexpr double busyShare = 0.07;
    static constexpr std::chrono::milliseconds longestWait { 80 };

    void request();
    std::chrono::nanoseconds frameInterval() const { return m_interval; }
    bool pending() const { return m_pending; }

Q_SIGNALS:
    void due();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    // The least time from the last due to the next one, as the work since that due has cost.
    std::chrono::nanoseconds interval() const;
    void fire();
    std::chrono::nanoseconds untilFrame() const; // zero or less: the next due may come now
    bool shown() const;

    QPointer<QWidget> m_window;
    std::chrono::nanoseconds m_interval;
    Clock m_cpuTime;
    Clock m_wallTime;
    QTimer m_timer;
    std::optional<std::chrono::nanoseconds> m_wallAtDue; // none until the first due
    std::chrono::nanoseconds m_cpuAtDue {}; // the thread's CPU time at the last due
    bool m_pending = false;
};

// Paces `worker`'s answers to `window`: a streaming answer is taken and shown once a frame at
// most, the final one at once, as every window that shows answers takes them. The pacer is a
// child of `window`.
void paceAnswers(Worker* worker, QWidget* window);
