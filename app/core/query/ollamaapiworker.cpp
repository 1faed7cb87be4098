#include "query/ollamaapiworker.h"

#include "query/ollamaapimanager.h"

#include <QThread>

namespace {

// The API request thread's boundary: nothing escapes a slot into the event loop. What a library
// threw that nothing on the way caught becomes the query's failure. `worker` is on that thread.
template <typename Query>
auto guarded(const OllamaApiWorker* worker, Query query) -> decltype(query())
{
    Q_ASSERT(QThread::currentThread() == worker->thread());
    try {
        return query();
    } catch (const std::exception& e) {
        return std::unexpected(Failure::unforeseen(e));
    }
}

} // namespace

OllamaApiWorker::OllamaApiWorker(OllamaApiManager* manager)
    : manager(manager)
{
}

void OllamaApiWorker::version()
{
    Q_EMIT manager->versionSignal(guarded(this, [&] { return ollama_api.version(); }));
}

void OllamaApiWorker::alive()
{
    Q_EMIT manager->aliveSignal(guarded(this, [&] { return ollama_api.version(); }));
}

void OllamaApiWorker::tags()
{
    Q_EMIT manager->tagsSignal(guarded(this, [&] { return ollama_api.tags(); }));
}

void OllamaApiWorker::show(const QString& model)
{
    Q_EMIT manager->showSignal(guarded(this, [&] { return ollama_api.show(model); }));
}

void OllamaApiWorker::capabilities(const QString& model)
{
    Q_EMIT manager->capabilitiesSignal(
        model, guarded(this, [&] { return ollama_api.show(model); }));
}

void OllamaApiWorker::ps()
{
    Q_EMIT manager->psSignal(guarded(this, [&] { return ollama_api.ps(); }));
}

void OllamaApiWorker::unload(const QString& model)
{
    Q_EMIT manager->unloadSignal(model, guarded(this, [&] { return ollama_api.unload(model); }));
}

void OllamaApiWorker::deleteModel(const QString& model)
{
    Q_EMIT manager->deleteSignal(
        model, guarded(this, [&] { return ollama_api.deleteModel(model); }));
}
