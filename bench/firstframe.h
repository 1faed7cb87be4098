#pragma once

// For the programs that bench_startup starts: prints, on standard output, the moment at which the
// first frame of the top-level window has been drawn and handed to the platform (CLOCK_MONOTONIC
// in nanoseconds, which the starting process shares), then ends the program. Each program installs
// it as soon as its application object exists:
// Q_COREAPP_STARTUP_FUNCTION(installFirstFrameWatcher).

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace FirstFrame {

inline long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A window's first frame paints the top-level widget first, then its children, and flushes the
// backing store before the event loop goes on: a zero timer started at that first paint fires
// once the frame is complete.
class Watcher : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("%lld\n", monotonicNs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace FirstFrame

inline void installFirstFrameWatcher() { qApp->installEventFilter(new FirstFrame::Watcher); }
