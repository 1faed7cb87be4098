/*
 * Runs a pull on the thread's own side and hands its results to the thread the worker object lives
 * on. run() overwrites one shared reading under the mutex, and the timer's deliver() takes it from
 * there. The end travels as a queued call.
 */
#include "generation/pullworker.h"

PullWorker::PullWorker(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<PullMeter::Reading>();
    qRegisterMetaType<Result<void>>();
    m_ticker.setInterval(progressIntervalMs);
    connect(&m_ticker, &QTimer::timeout, this, &PullWorker::deliver);
}

PullWorker::~PullWorker() { cancel(); }

void PullWorker::pull(const QString& model)
{
    wait(); // a pull that has ended may still be on its way out
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
        m_fresh.reset();
        m_cancelled = false;
    }
    // Comes after wait(), when no earlier pull uses the session, and before start(), so that an
    // abort left by cancel() does not end the new pull.
    m_pull.clearAbort();
    m_ticker.start();
    start();
}

void PullWorker::cancel()
{
    m_ticker.stop();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_fresh.reset();
    }
    if (!isRunning())
        return;
    m_pull.abort();
    wait();
}

void PullWorker::deliver()
{
    std::optional<PullMeter::Reading> reading;
    {
        std::lock_guard lock(m_mutex);
        // Emptying it hands each reading on once. The signal is emitted after the lock is
        // released, since a slot calling cancel() would lock the same mutex again.
        reading = std::exchange(m_fresh, std::nullopt);
    }
    if (reading)
        Q_EMIT progress(*reading);
}

void PullWorker::run()
{
    QString model;
    {
        std::lock_guard lock(m_mutex);
        model = m_model;
    }
    PullMeter meter;
    Result<void> result;
    try {
        result = m_pull.pull(model, [&](const PullProgress& progress) {
            meter.add(progress);
            std::lock_guard lock(m_mutex);
            m_fresh = meter.reading();
        });
    } catch (const std::exception& e) {
        result = std::unexpected(Failure::unforeseen(e));
    }
    if (!result && result.error().kind() == Failure::Kind::Cancelled)
        return;
    // Queued to this object because a QTimer must be stopped on its own thread.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            {
                std::lock_guard lock(m_mutex);
                if (m_cancelled) // cancel() came after the pull had ended
                    return;
            }
            m_ticker.stop();
            deliver();
            Q_EMIT ended(result);
        },
        Qt::QueuedConnection);
}
