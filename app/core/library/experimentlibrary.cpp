/*
 * Runs each store call on a LibraryJob thread while the queue, the callbacks and the shared state
 * stay on the object's own thread. The public calls wrap one ExperimentStore method in a lambda
 * and hand it to ask(), which queues it with a place for its result. startNext() moves the front
 * of the queue into a job, and the job's finished signal leads to callEnded(), which starts the
 * next call and then delivers the result. A non-null m_running means a job is in hand, so at most
 * one runs at a time.
 */
#include "library/experimentlibrary.h"

#include "sweep/sweeprun.h"

ExperimentLibrary::ExperimentLibrary(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
}

ExperimentLibrary::~ExperimentLibrary()
{
    // Waiting here does not deliver the running call's result: callEnded() would need the event
    // loop, which gets no turn during destruction.
    if (m_running)
        m_running->wait();
    // A vote or a run just ended is still written; nothing is told of it.
    for (const Call& call : m_waiting) {
        if (!call.writes)
            continue;
        LibraryJob job(m_path, m_options, call.work, call.failed);
        job.start();
        job.wait();
    }
}

template <typename T, typename Job>
void ExperimentLibrary::ask(Job job, QObject* context, Done<T> done, bool writes)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Written by the job's thread, read here once that thread has ended.
    auto result = std::make_shared<Result<T>>(std::unexpected(Failure()));
    // Three closures share one result: the first fills it with the store's answer, the second with
    // a failure, the third hands it to `done`. It starts as a failure because a Result<T> needs
    // some value before the job has filled it.
    m_waiting.push_back(
        { [result, job = std::move(job)](ExperimentStore& store) { *result = job(store); },
            [result](const Failure& failure) { *result = std::unexpected(failure); },
            [result, done = std::move(done)] { done(*result); }, context, writes });
    // While a job runs, callEnded() takes the next call, so starting one here would break the
    // one-at-a-time order.
    if (!m_running)
        startNext();
}

void ExperimentLibrary::startNext()
{
    if (m_waiting.empty())
        return;
    // The job takes over `work` and `failed`; `done` and `context` stay behind in m_current for
    // callEnded().
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_running = std::make_unique<LibraryJob>(
        m_path, m_options, std::move(m_current.work), std::move(m_current.failed));
    connect(m_running.get(), &QThread::finished, this, &ExperimentLibrary::callEnded);
    m_running->start();
}

void ExperimentLibrary::callEnded()
{
    // finished is emitted from the job's thread shortly before that thread ends. Waiting for the
    // real end allows the QThread to be destroyed and the result to be read.
    m_running->wait();
    m_running.reset();
    // Taken out first because startNext() overwrites m_current. The next job starts before `done`
    // is called, so a slow callback does not hold up the queue, and a call asked from within
    // `done` goes behind those already waiting.
    const Call ended = std::exchange(m_current, Call());
    startNext();
    if (ended.context)
        ended.done();
    // Tested after `done`, which may itself have asked for another call; idle() then waits for
    // that one.
    if (!m_running)
        Q_EMIT idle();
}

void ExperimentLibrary::open(QObject* context, Done<void> done)
{
    // The work is empty, since what is asked is whether the store opens at all; a failure to open
    // arrives through the `failed` closure.
    ask<void>([](ExperimentStore&) -> Result<void> { return {}; }, context, std::move(done), false);
}

void ExperimentLibrary::list(
    const QString& filter, QObject* context, Done<QList<ExperimentSummary>> done)
{
    ask<QList<ExperimentSummary>>([filter](ExperimentStore& store) { return store.list(filter); },
        context, std::move(done), false);
}

void ExperimentLibrary::load(qint64 id, QObject* context, Done<SavedExperiment> done)
{
    ask<SavedExperiment>(
        [id](ExperimentStore& store) { return store.load(id); }, context, std::move(done), false);
}

void ExperimentLibrary::save(const Experiment& experiment, const QList<BlindRound>& rounds,
    const QString& name, QObject* context, Done<qint64> done)
{
    // Captured by value: the caller's objects may change or be gone by the time the job's thread
    // reads them.
    ask<qint64>([experiment, rounds, name](
                    ExperimentStore& store) { return store.save(experiment, rounds, name); },
        context, std::move(done), true);
}

void ExperimentLibrary::saveRun(
    qint64 id, int run, const SweepRun& ended, QObject* context, Done<void> done)
{
    ask<void>([id, run, ended](ExperimentStore& store) { return store.saveRun(id, run, ended); },
        context, std::move(done), true);
}

void ExperimentLibrary::saveRound(
    qint64 id, int round, const BlindRound& blind, QObject* context, Done<void> done)
{
    ask<void>(
        [id, round, blind](ExperimentStore& store) { return store.saveRound(id, round, blind); },
        context, std::move(done), true);
}

void ExperimentLibrary::saveVote(
    qint64 id, int round, int pair, BlindVerdict verdict, QObject* context, Done<void> done)
{
    ask<void>([id, round, pair, verdict](
                  ExperimentStore& store) { return store.saveVote(id, round, pair, verdict); },
        context, std::move(done), true);
}

void ExperimentLibrary::remove(qint64 id, QObject* context, Done<void> done)
{
    ask<void>(
        [id](ExperimentStore& store) { return store.remove(id); }, context, std::move(done), true);
}
