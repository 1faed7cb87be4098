#include "window/framepacer.h"

#include "generation/worker.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

std::chrono::nanoseconds primaryFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    qreal hertz = screen ? screen->refreshRate() : 0;
    // Some platforms report nothing, or nonsense, for a virtual screen.
    if (!(hertz >= 1 && hertz <= 1000))
        hertz = 60;
    return std::chrono::nanoseconds(qint64(1e9 / hertz));
}

} // namespace

FramePacer::FramePacer(QWidget* window, Clock cpuTime, Clock wallTime)
    : QObject(window)
    , m_window(window)
    , m_interval(primaryFrame())
    , m_cpuTime(std::move(cpuTime))
    , m_wallTime(std::move(wallTime))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::fire);
    window->installEventFilter(this);
}

void FramePacer::request()
{
    m_pending = true;
    schedule();
}

bool FramePacer::shown() const
{
    return m_window && m_window->isVisible() && !m_window->isMinimized();
}

void FramePacer::schedule()
{
    if (!m_pending || m_timer.isActive() || !shown())
        return;
    const std::chrono::nanoseconds wait = untilFrame();
    if (wait.count() <= 0)
        fire();
    else // rounded up: the timer never fires before the wait has passed
        m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

std::chrono::nanoseconds FramePacer::interval() const
{
    const auto busy = std::chrono::duration_cast<std::chrono::nanoseconds>(
        (m_cpuTime() - m_cpuAtDue) / busyShare);
    return std::clamp<std::chrono::nanoseconds>(
        busy, m_interval, std::max<std::chrono::nanoseconds>(m_interval, longestWait));
}

std::chrono::nanoseconds FramePacer::untilFrame() const
{
    if (!m_wallAtDue)
        return {};
    return interval() - (m_wallTime() - *m_wallAtDue);
}

void FramePacer::fire()
{
    if (!m_pending || !shown())
        return; // served once the window is shown again
    if (untilFrame().count() > 0) {
        schedule();
        return;
    }
    m_pending = false;
    m_wallAtDue = m_wallTime();
    m_cpuAtDue = m_cpuTime();
    Q_EMIT due();
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    // A minimised window is still visible; its state change tells when it comes back. Served from
    // the event loop, not from inside the window's showing.
    if (watched == m_window && m_pending && !m_timer.isActive()
        && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
        m_timer.start(0);
    return QObject::eventFilter(watched, event);
}

void paceAnswers(Worker* worker, QWidget* window)
{
    worker->setPaced(true);
    auto* pacer = new FramePacer(window);
    QObject::connect(worker, &Worker::answerWaiting, pacer, &FramePacer::request);
    QObject::connect(pacer, &FramePacer::due, worker, &Worker::deliver);
}
