#include "query/ollamaapiworker.h"

#include "query/ollamaapimanager.h"

namespace {

// The API request thread's boundary: nothing escapes a slot into the event loop. What a library
// threw that nothing on the way caught becomes the query's failure.
template <typename Query> auto guarded(Query query) -> decltype(query())
{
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
    Q_EMIT manager->versionSignal(guarded([&] { return ollama_api.version(); }));
}

void OllamaApiWorker::tags()
{
    Q_EMIT manager->tagsSignal(guarded([&] { return ollama_api.tags(); }));
}

void OllamaApiWorker::show(const QString& model)
{
    Q_EMIT manager->showSignal(guarded([&] { return ollama_api.show(model); }));
}

void OllamaApiWorker::capabilities(const QString& model)
{
    Q_EMIT manager->capabilitiesSignal(model, guarded([&] { return ollama_api.show(model); }));
}

void OllamaApiWorker::ps()
{
    Q_EMIT manager->psSignal(guarded([&] { return ollama_api.ps(); }));
}

void OllamaApiWorker::unload(const QString& model)
{
    Q_EMIT manager->unloadSignal(model, guarded([&] { return ollama_api.unload(model); }));
}

void OllamaApiWorker::deleteModel(const QString& model)
{
    Q_EMIT manager->deleteSignal(model, guarded([&] { return ollama_api.deleteModel(model); }));
}
