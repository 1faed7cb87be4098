/*
 * Runs a pull on the worker's own thread and passes its progress and result to the thread that
 * owns the object. Readings go through the mailbox to the timer; the result goes through a member
 * guarded by the mutex, followed by a queued notice. A cancel clears both, so a notice already
 * queued finds nothing to tell.
 */
#include "pull/pullworker.h"

PullWorker::PullWorker(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<PullMeter::Reading>();
    qRegisterMetaType<Result<void>>();
    m_ticker.setInterval(progressIntervalMs);
    connect(&m_ticker, &QTimer::timeout, this, &PullWorker::deliver);
    // The object lives on the thread that created it, not on the one in run(), so the queued call
    // brings closePull() to the owner's side.
    connect(this, &PullWorker::pullEnded, this, &PullWorker::closePull, Qt::QueuedConnection);
}

// The thread uses this object's members, so it must have finished before they are destroyed.
PullWorker::~PullWorker() { cancel(); }

void PullWorker::pull(const QString& model)
{
    Q_ASSERT(QThread::currentThread() == thread());
    wait(); // a pull that has ended may still be on its way out
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
        m_result.reset();
        m_cancelled = false;
    }
    m_reading.reset();
    // Done after the wait and before the start, so an abort from an earlier cancel() does not end
    // the new pull.
    m_pull.clearAbort();
    m_ticker.start();
    start();
}

void PullWorker::cancel()
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_ticker.stop();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        // The thread may already have stored its result; clearing it keeps closePull() from
        // announcing a cancelled pull.
        m_result.reset();
    }
    m_reading.reset();
    if (!isRunning())
        return;
    m_pull.abort();
    wait();
}

void PullWorker::deliver()
{
    if (std::optional<PullMeter::Reading> reading = m_reading.take())
        Q_EMIT progress(*reading);
}

void PullWorker::closePull()
{
    std::optional<Result<void>> result;
    {
        std::lock_guard lock(m_mutex);
        result = std::exchange(m_result, std::nullopt);
    }
    if (!result)
        return; // cancel() came after the pull had ended
    m_ticker.stop();
    // The last reading may still be waiting for a tick, so it is handed on here before the end is
    // announced.
    deliver();
    Q_EMIT ended(*result);
}

void PullWorker::run()
{
    Q_ASSERT(QThread::currentThread() == this);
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
            m_reading.put(meter.reading()); // the timer takes it: no notice
        });
    } catch (const std::exception& e) {
        result = std::unexpected(Failure::unforeseen(e));
    }
    if (!result && result.error().kind() == Failure::Kind::Cancelled)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the same lock as the store: cancel() either sets the flag first and
        // nothing is stored, or comes later and clears the result.
        if (m_cancelled) // cancel() came after the pull had ended
            return;
        m_result = result;
    }
    Q_EMIT pullEnded(QPrivateSignal());
}
