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
