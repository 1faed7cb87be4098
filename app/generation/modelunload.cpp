#include "generation/modelunload.h"

ModelUnload::ModelUnload(QString model, QObject* parent)
    : QThread(parent)
    , m_model(std::move(model))
{
}

ModelUnload::~ModelUnload()
{
    m_api.abort();
    wait();
}

void ModelUnload::run()
{
    Q_ASSERT(QThread::currentThread() == this);
    // Whether it worked changes nothing for the runs: a model that failed to load is not loaded,
    // and a server that has gone fails the next run.
    (void)m_api.unload(m_model);
}
