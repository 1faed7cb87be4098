#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QWidget;

// Paces work that shows something in a window to the display's frames: once asked, Due is
// emitted at most once a frame of the primary screen (60 Hz where the screen does not say), at
// once if a frame has passed since the last one, and never while the window is hidden or
// minimised: a request made then is served as soon as the window is shown again. Every request
// is served: asking again before Due only means the one Due.
class FramePacer : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `window`, whose visibility it follows.
    explicit FramePacer(QWidget* window);

    void request();
    std::chrono::nanoseconds frameInterval() const { return m_interval; }
    bool pending() const { return m_pending; }

Q_SIGNALS:
    void Due();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void fire();
    std::chrono::nanoseconds untilFrame() const; // zero or less: a frame has passed
    bool shown() const;

    QPointer<QWidget> m_window;
    std::chrono::nanoseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_sinceDue; // invalid until the first Due
    bool m_pending = false;
};
