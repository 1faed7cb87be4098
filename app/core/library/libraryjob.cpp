/*
 * Opens the library on the new thread and calls either callback there, so neither may assume the
 * owner's thread.
 */
#include "library/libraryjob.h"

LibraryJob::LibraryJob(
    QString path, ExperimentStore::Options options, Work work, Failed failed, QObject* parent)
    : QThread(parent)
    , m_path(std::move(path))
    , m_options(options)
    , m_work(std::move(work))
    , m_failed(std::move(failed))
{
}

// run() reads the members until it ends, so they must outlive it.
LibraryJob::~LibraryJob() { wait(); }

void LibraryJob::run()
{
    Q_ASSERT(QThread::currentThread() == this);
    try {
        Result<std::unique_ptr<ExperimentStore>> store = ExperimentStore::open(m_path, m_options);
        if (store)
            m_work(**store);
        else
            m_failed(store.error());
    } catch (const std::exception& e) {
        // Also reached when m_work throws, so m_failed can follow a call already begun.
        m_failed(Failure::unforeseen(e));
    }
}
