/*
 * Owns the request thread and the worker on it, and ties each request signal to the worker's slot.
 * start() stops an earlier run, makes a new worker, connects it and moves it before the thread
 * runs. stop() ends the thread but leaves the worker object in place until it is replaced or the
 * manager is destroyed.
 */
#include "query/ollamaapimanager.h"

#include "query/ollamaapiworker.h"

#include <QThread>

OllamaApiManager::OllamaApiManager(QObject* parent)
    : QObject(parent)
    , m_thread(std::make_unique<QThread>())
{
    qRegisterMetaType<Failure>();
    qRegisterMetaType<Result<Version>>();
    qRegisterMetaType<Result<Tags>>();
    qRegisterMetaType<Result<Show>>();
    qRegisterMetaType<Result<Ps>>();
    qRegisterMetaType<Result<void>>();
}

OllamaApiManager::~OllamaApiManager()
{
    stop();
    worker.reset(); // the thread has finished; the worker goes before the thread object
}

void OllamaApiManager::start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    stop();
    // The old worker is destroyed here, which is allowed because stop() has ended its thread. Its
    // connections go with it, so a request is not performed twice.
    worker = std::make_unique<OllamaApiWorker>(this);
    connect(this, &OllamaApiManager::version, worker.get(), &OllamaApiWorker::version);
    connect(this, &OllamaApiManager::alive, worker.get(), &OllamaApiWorker::alive);
    connect(this, &OllamaApiManager::tags, worker.get(), &OllamaApiWorker::tags);
    connect(this, &OllamaApiManager::show, worker.get(), &OllamaApiWorker::show);
    connect(this, &OllamaApiManager::capabilities, worker.get(), &OllamaApiWorker::capabilities);
    connect(this, &OllamaApiManager::ps, worker.get(), &OllamaApiWorker::ps);
    connect(this, &OllamaApiManager::unload, worker.get(), &OllamaApiWorker::unload);
    connect(this, &OllamaApiManager::deleteModel, worker.get(), &OllamaApiWorker::deleteModel);
    // The connections above are automatic and choose their delivery when a signal is emitted, so
    // requests are queued to the new thread although they were connected before the move.
    worker->moveToThread(m_thread.get());
    m_thread->start();
}

void OllamaApiManager::abortQueryUnlessFor(const QString& address)
{
    if (worker)
        worker->abortUnlessFor(address);
}

void OllamaApiManager::stop()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_thread->isRunning())
        return;
    // quit() takes effect when the running slot returns to the event loop, which gives a query
    // under way its chance to finish.
    m_thread->quit();
    if (!m_thread->wait(QDeadlineTimer(shutdownGraceMs))) {
        worker->abort();
        // This wait has no limit, so it relies on the abort to make the running query return.
        m_thread->wait();
    }
}
