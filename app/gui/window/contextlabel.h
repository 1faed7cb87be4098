#pragma once

#include "base/failure.h"
#include "records/ps.h"

#include <QLabel>

#include <optional>

class ModelCapabilities;
class OllamaApiManager;
struct GenerationSettings;
struct HistoryEntry;

// How full the model's context is after the last answer, on the status bar: "上下文 1,234 / 4,096",
// the tokens of the prompt (for a conversation all of it) and of the answer against the context
// in use, followed by a warning from 90 % on, when the conversation's start may no longer reach the
// model. The context in use is the settings' num_ctx, else what the running model was loaded with
// (/api/ps, asked once the answer has ended), else the model's own (its details, known or asked);
// until it is known, or where none is, the line gives the tokens alone.
class ContextLabel : public QLabel {
    Q_OBJECT
public:
    ContextLabel(OllamaApiManager* manager, ModelCapabilities* capabilities, QWidget* parent);

    static constexpr int warningPercent = 90;

    // After `turn` (an answer that has ended, or one put back): what its figures say of the
    // context; nothing, where they say nothing.
    void showTurn(const HistoryEntry& turn);
    void clearUsed();

    static QString text(qint64 used, std::optional<qint64> length);

private:
    // An answer of `model`, asked with `settings`, left `used` tokens of the context filled.
    void showUsed(qint64 used, const QString& model, const GenerationSettings& settings);
    void onPs(const Result<Ps>& ps);
    void onDetails(const QString& model);
    void showLength(std::optional<qint64> length);

    // What the length shown waits for.
    enum class Waiting { Nothing, RunningModels, Details };

    OllamaApiManager* m_manager;
    ModelCapabilities* m_capabilities;
    std::optional<qint64> m_used;
    QString m_model;
    Waiting m_waiting = Waiting::Nothing;
};
