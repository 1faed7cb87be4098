#include "query/ollamaapiworker.h"

#include "query/ollamaapimanager.h"

namespace {

// Runs one query; any failure gives the absent record and false. The window shows the failure
// on its status bar; echoing it here would print a line for every keystroke in the address box.
template <typename Record, typename Query> std::pair<Record, bool> attempt(Query query)
{
    try {
        return { query(), true };
    } catch (const std::exception&) {
    }
    return { Record(), false };
}

// Runs one change; a failure gives its reason, the server's own words where it sent some.
template <typename Change> std::pair<QString, bool> change(Change run)
{
    try {
        run();
        return { QString(), true };
    } catch (const OllamaApiError& e) {
        return { e.serverError().isEmpty() ? QString::fromUtf8(e.what()) : e.serverError(), false };
    } catch (const std::exception& e) {
        return { QString::fromUtf8(e.what()), false };
    }
}

} // namespace

OllamaApiWorker::OllamaApiWorker(OllamaApiManager* manager)
    : manager(manager)
{
}

void OllamaApiWorker::version()
{
    const auto [record, ok] = attempt<Version>([this] { return ollama_api.version(); });
    Q_EMIT manager->versionSignal(record, ok);
}

void OllamaApiWorker::tags()
{
    const auto [record, ok] = attempt<Tags>([this] { return ollama_api.tags(); });
    Q_EMIT manager->tagsSignal(record, ok);
}

void OllamaApiWorker::show(const QString& model)
{
    const auto [record, ok] = attempt<Show>([&] { return ollama_api.show(model); });
    Q_EMIT manager->showSignal(record, ok);
}

void OllamaApiWorker::capabilities(const QString& model)
{
    const auto [record, ok] = attempt<Show>([&] { return ollama_api.show(model); });
    Q_EMIT manager->capabilitiesSignal(model, record, ok);
}

void OllamaApiWorker::ps()
{
    const auto [record, ok] = attempt<Ps>([this] { return ollama_api.ps(); });
    Q_EMIT manager->psSignal(record, ok);
}

void OllamaApiWorker::unload(const QString& model)
{
    const auto [error, ok] = change([&] { ollama_api.unload(model); });
    Q_EMIT manager->unloadSignal(model, error, ok);
}

void OllamaApiWorker::deleteModel(const QString& model)
{
    const auto [error, ok] = change([&] { ollama_api.deleteModel(model); });
    Q_EMIT manager->deleteSignal(model, error, ok);
}
