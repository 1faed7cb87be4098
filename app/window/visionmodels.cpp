#include "window/visionmodels.h"

#include "query/ollamaapimanager.h"
#include "settings/settings.h"

namespace {

QString keyOf(const QString& address, const QString& model) { return address + u'\n' + model; }

} // namespace

VisionModels::VisionModels(OllamaApiManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(manager, &OllamaApiManager::capabilitiesSignal, this, &VisionModels::onCapabilities);
}

void VisionModels::whenKnown(const QString& model, std::function<void(bool)> then)
{
    const QString key = keyOf(server.get(), model);
    if (const auto known = m_known.constFind(key); known != m_known.cend()) {
        then(*known);
        return;
    }
    const bool asked = !m_waitingKey.isEmpty() && m_waitingKey == key;
    m_waitingKey = key;
    m_waiting = std::move(then);
    if (!asked)
        Q_EMIT m_manager->capabilities(model);
}

void VisionModels::onCapabilities(const QString& model, const Result<Show>& show)
{
    // The query read `server` when it ran. A result is taken only while the address is still the
    // one it was asked for; one that an address change overtook is dropped (and most often
    // failed: the change ends a query to the old address).
    const QString key = keyOf(server.get(), model);
    if (key != m_waitingKey)
        return;
    if (show)
        m_known.insert(key, show->vision);
    m_waitingKey.clear();
    const auto then = std::exchange(m_waiting, nullptr);
    if (then)
        then(show && show->vision);
}
