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

void VisionModels::onCapabilities(const QString& model, const Show& show, bool ok)
{
    // The query reads `server` when it runs, which is the address of the newest check: a result
    // belongs to the address current now, unless the address changed since.
    const QString key = keyOf(server.get(), model);
    if (ok)
        m_known.insert(key, show.vision);
    if (key != m_waitingKey)
        return;
    m_waitingKey.clear();
    const auto then = std::exchange(m_waiting, nullptr);
    if (then)
        then(ok && show.vision);
}
