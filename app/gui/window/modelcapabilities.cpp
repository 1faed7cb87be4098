/*
 * Keeps what each model can do, keyed by server address and model name, filled from model lists
 * and from details replies. learnList stores what a list tells and queues the rest; askNext sends
 * one queued query, and its reply in onDetails starts the next. learn and whenKnown go past the
 * queue and ask at once. Each sent query stays in m_asked until its reply, so a reply that arrives
 * after an address change is still matched, but not stored.
 */
#include "window/modelcapabilities.h"

#include "query/ollamaapimanager.h"
#include "records/show.h"
#include "settings/settings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString keyOf(const QString& address, const QString& model) { return address + u'\n' + model; }

QString keyOf(const QString& model) { return keyOf(server.get(), model); }

// Takes all that follows the first line break: "host\nqwen3:8b" gives "qwen3:8b".
QString modelOf(const QString& key) { return key.section(u'\n', 1); }

} // namespace

ModelCapabilities::ModelCapabilities(OllamaApiManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(manager, &OllamaApiManager::capabilitiesSignal, this, &ModelCapabilities::onDetails);
}

void ModelCapabilities::learnList(const QList<Tags::Model>& models)
{
    // The queue holds bare names, which askNext pairs with the current address, so names from an
    // earlier list must go.
    m_queue.clear();
    for (const Tags::Model& model : models) {
        const QString key = keyOf(model.name);
        if (!model.capabilities.isEmpty()) {
            m_known.insert(key,
                { model.capabilities, model.capabilities.contains(u"vision"_s),
                    model.contextLength });
        } else if (!m_known.contains(key) && m_queue.size() < maxAsked) {
            m_queue.append(model.name);
        }
    }
    // With a background query still out, its reply calls askNext; starting here too would run two
    // chains at once.
    if (m_background.isEmpty())
        askNext();
}

void ModelCapabilities::whenKnown(
    const QString& model, std::function<void(const std::optional<Known>&)> then)
{
    const QString key = keyOf(model);
    if (const auto known = m_known.constFind(key); known != m_known.cend()) {
        then(*known);
        return;
    }
    // Replaces a callback that still waits, which is then never called.
    m_waitingKey = key;
    m_waiting = std::move(then);
    learn(model);
}

void ModelCapabilities::learn(const QString& model)
{
    const QString key = keyOf(model);
    if (m_known.contains(key))
        return;
    // Unqueued, so the background chain does not ask it a second time; a query already out serves
    // this call too.
    m_queue.removeAll(model);
    if (!m_asked.contains(key))
        ask(model);
}

void ModelCapabilities::forgetList() { m_queue.clear(); }

std::optional<ModelCapabilities::Known> ModelCapabilities::find(const QString& model) const
{
    const auto known = m_known.constFind(keyOf(model));
    return known == m_known.cend() ? std::nullopt : std::optional(*known);
}

bool ModelCapabilities::isPending(const QString& model) const
{
    return m_queue.contains(model) || m_asked.contains(keyOf(model));
}

Tags::Model ModelCapabilities::completed(Tags::Model model) const
{
    if (const std::optional<Known> known = find(model.name)) {
        if (model.capabilities.isEmpty())
            model.capabilities = known->capabilities;
        if (!model.contextLength)
            model.contextLength = known->contextLength;
    }
    return model;
}

bool ModelCapabilities::onlyEmbeds(const QStringList& capabilities)
{
    // An empty list means unknown, not embedding, and all_of alone would return true for it.
    return !capabilities.isEmpty()
        && std::all_of(capabilities.cbegin(), capabilities.cend(),
            [](const QString& capability) { return capability == u"embedding"_s; });
}

QString ModelCapabilities::onlyEmbedsText() { return u"仅支持嵌入（embedding），不能用于提问"_s; }

void ModelCapabilities::ask(const QString& model)
{
    m_asked.append(keyOf(model));
    Q_EMIT m_manager->capabilities(model);
}

void ModelCapabilities::askNext()
{
    while (!m_queue.isEmpty()) {
        const QString model = m_queue.takeFirst();
        const QString key = keyOf(model);
        // A queued model may have been learned or asked through learn since it was queued.
        if (m_known.contains(key) || m_asked.contains(key))
            continue;
        m_background = key;
        ask(model);
        return;
    }
}

void ModelCapabilities::onDetails(const QString& model, const Result<Show>& show)
{
    // The results come in the order asked. The details that others ask (the settings dialog's)
    // come here too, and are not ours to take.
    const auto asked = std::find_if(m_asked.cbegin(), m_asked.cend(),
        [&](const QString& key) { return modelOf(key) == model; });
    if (asked == m_asked.cend())
        return;
    // Copied before the erase, which invalidates the iterator.
    const QString key = *asked;
    m_asked.erase(asked);
    const bool background = key == m_background;
    if (background)
        m_background.clear();
    // The query read `server` when it ran: a result is taken only while the address is still the
    // one it was asked for (one that an address change overtook most often failed: the change
    // ends a query to the old address).
    if (key == keyOf(model)) {
        std::optional<Known> known;
        if (show) {
            known = Known { show->capabilities, show->vision, show->contextLength };
            m_known.insert(key, *known);
        }
        if (key == m_waitingKey) {
            m_waitingKey.clear();
            // m_waiting is emptied before the call, so the callback may itself call whenKnown
            // without its new wait being wiped.
            if (const auto then = std::exchange(m_waiting, nullptr))
                then(known);
        }
        Q_EMIT answered(model);
    }
    // A server that cannot be reached is not asked the rest; the next list asks them.
    if (!show && show.error().unreachable())
        m_queue.clear();
    // Runs for a former address's reply too: a list learned meanwhile saw m_background set and
    // left its queue to this call.
    if (background)
        askNext();
}
