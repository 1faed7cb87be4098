#include "generation/pullworker.h"

#include <QElapsedTimer>

PullWorker::PullWorker(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<PullMeter::Reading>();
}

PullWorker::~PullWorker() { cancel(); }

void PullWorker::pull(const QString& model)
{
    wait(); // a pull that has ended may still be on its way out
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
    }
    m_pull.clearAbort();
    start();
}

void PullWorker::cancel()
{
    if (!isRunning())
        return;
    m_pull.abort();
    wait();
}

void PullWorker::run()
{
    QString model;
    {
        std::lock_guard lock(m_mutex);
        model = m_model;
    }
    PullMeter meter;
    QElapsedTimer sinceShown;
    const ModelPull::Result result = m_pull.pull(model, [&](const PullProgress& progress) {
        meter.add(progress);
        if (!sinceShown.isValid() || sinceShown.elapsed() >= progressIntervalMs) {
            sinceShown.start();
            Q_EMIT Progress(meter.reading());
        }
    });
    if (result.outcome == ModelPull::Result::Outcome::Cancelled)
        return;
    Q_EMIT Progress(meter.reading());
    Q_EMIT Ended(int(result.outcome), result.error);
}
