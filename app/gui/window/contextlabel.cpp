/*
 * Turns an ended answer's token count into a status line, finding the context length in steps. A
 * whole-number num_ctx settles it at once; otherwise the count stands alone while the running
 * models are asked, then the known details are tried, then details are learned. m_waiting names
 * the reply awaited, and a reply that comes in another state is ignored.
 */
#include "window/contextlabel.h"

#include "history/historyentry.h"
#include "query/ollamaapimanager.h"
#include "settings/generationsettings.h"
#include "window/modelcapabilities.h"

#include <QLocale>

using namespace Qt::StringLiterals;

ContextLabel::ContextLabel(
    OllamaApiManager* manager, ModelCapabilities* capabilities, QWidget* parent)
    : QLabel(parent)
    , m_manager(manager)
    , m_capabilities(capabilities)
{
    setObjectName(u"label_context"_s);
    setTextFormat(Qt::PlainText);
    connect(manager, &OllamaApiManager::psSignal, this, &ContextLabel::onPs);
    connect(capabilities, &ModelCapabilities::answered, this, &ContextLabel::onDetails);
    hide();
}

QString ContextLabel::text(qint64 used, std::optional<qint64> length)
{
    // Thousands separated by commas, whatever the system's locale.
    const QLocale figures(QLocale::English, QLocale::UnitedStates);
    if (!length || *length <= 0)
        return u"上下文 "_s + figures.toString(used);
    QString text = u"上下文 %1 / %2"_s.arg(figures.toString(used), figures.toString(*length));
    // Multiplying keeps this in whole numbers: for a length of 4096 the limit is 368640, so 3687
    // tokens (368700) bring the warning and 3686 (368600) do not.
    if (used * 100 >= *length * warningPercent)
        text += u" · 对话接近上下文上限，较早的内容可能被截断"_s;
    return text;
}

void ContextLabel::showTurn(const HistoryEntry& turn)
{
    if (const std::optional<qint64> used = turn.stats.contextUsed())
        showUsed(*used, turn.model, turn.settings);
    else
        clearUsed();
}

void ContextLabel::showUsed(qint64 used, const QString& model, const GenerationSettings& settings)
{
    m_used = used;
    m_model = model;
    m_waiting = Waiting::Nothing;
    if (const auto ctx = settings.options.find("num_ctx");
        ctx != settings.options.end() && ctx->is_number_integer()) {
        showLength(ctx->get<qint64>());
        return;
    }
    // The tokens at once; the length once the server has said.
    showLength(std::nullopt);
    // Set before the signal: a reply delivered from inside it would otherwise be dropped by onPs.
    m_waiting = Waiting::RunningModels;
    Q_EMIT m_manager->ps();
}

void ContextLabel::clearUsed()
{
    m_used.reset();
    m_waiting = Waiting::Nothing;
    hide();
}

void ContextLabel::onPs(const Result<Ps>& ps)
{
    // A reading that others asked for (the running models' dialog) is as new as ours.
    if (m_waiting != Waiting::RunningModels)
        return;
    m_waiting = Waiting::Nothing;
    if (ps) {
        for (const Ps::Model& running : ps->models) {
            if (running.name == m_model && running.contextLength) {
                showLength(running.contextLength);
                return;
            }
        }
    }
    // Not loaded any more, or a server that does not say: the model's own length.
    if (const std::optional<ModelCapabilities::Known> known = m_capabilities->find(m_model)) {
        showLength(known->contextLength);
        return;
    }
    m_waiting = Waiting::Details;
    m_capabilities->learn(m_model);
}

void ContextLabel::onDetails(const QString& model)
{
    // The model is compared too, since details learned for an earlier turn's model may arrive
    // while another's are awaited.
    if (m_waiting != Waiting::Details || model != m_model)
        return;
    m_waiting = Waiting::Nothing;
    if (const std::optional<ModelCapabilities::Known> known = m_capabilities->find(model))
        showLength(known->contextLength);
}

void ContextLabel::showLength(std::optional<qint64> length)
{
    // m_used must hold a count here. showUsed sets it first, and clearUsed resets m_waiting along
    // with it, so a late reply cannot get this far.
    setText(text(*m_used, length));
    show();
}
