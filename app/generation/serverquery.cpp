/*
 * Runs a job on its own thread; the destructor aborts before waiting, while the job's members
 * still exist.
 */
#include "generation/serverquery.h"

ServerQuery::ServerQuery(const QString& address, Job job, QObject* parent)
    : QThread(parent)
    , m_job(std::move(job))
    , m_api(address)
{
}

ServerQuery::~ServerQuery()
{
    m_api.abort();
    wait();
}

void ServerQuery::run()
{
    Q_ASSERT(QThread::currentThread() == this);
    m_job(m_api);
}
