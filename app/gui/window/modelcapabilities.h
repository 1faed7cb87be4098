#pragma once

#include "base/failure.h"
#include "records/tags.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class OllamaApiManager;
class Show;

// What each model can do, by server address and model: its capabilities ("completion",
// "vision", "thinking", "embedding", …) and its context length, from the model list where the
// server names them there (newer servers), else from the model's details (/api/show), asked on the
// API request thread.
//
// After a model list, the models it leaves unknown are asked in the list's order, one at a time,
// the next once the last has answered: the API request thread is one queue, and a check of the
// server waits behind one of these at most. A list can be long, so at most `maxAsked` of them are
// asked. A model whose details are not known (not asked yet, beyond the bound, or failed) is taken
// to be one that answers questions. A failed query is asked again when the model is next needed.
class ModelCapabilities : public QObject {
    Q_OBJECT
public:
    struct Known {
        QStringList capabilities; // empty from servers older than that member
        bool vision = false; // can be asked about pictures (also told by older servers)
        std::optional<qint64> contextLength;
    };

    static constexpr qsizetype maxAsked = 64;

    ModelCapabilities(OllamaApiManager* manager, QObject* parent = nullptr);

    // `models`, just listed by the current server: what they say is taken, the rest is asked.
    void learnList(const QList<Tags::Model>& models);
    // Asks for `model`'s details now, before the list's others, unless they are known or on
    // their way; answered tells when they have come.
    void learn(const QString& model);
    // Another address: the models listed before are not asked.
    void forgetList();
    // Calls `then` with what `model` at the current server can do, at once when that is known,
    // else once its details have come (nullopt when they could not be read). Only the newest
    // call that waits is answered.
    void whenKnown(const QString& model, std::function<void(const std::optional<Known>&)> then);

    std::optional<Known> find(const QString& model) const;
    // Its details are on their way, or waiting to be asked after a list.
    bool isPending(const QString& model) const;
    // `model` with what is known of it that its list entry does not say.
    Tags::Model completed(Tags::Model model) const;

    // Only for embedding: a model that no question can be asked of (Ollama refuses it with 400
    // "does not support generate").
    static bool onlyEmbeds(const QStringList& capabilities);
    // Why such a model is not offered, for a tooltip.
    static QString onlyEmbedsText();

Q_SIGNALS:
    // The details asked of `model` have come, or could not be read.
    void answered(const QString& model);

private:
    void onDetails(const QString& model, const Result<Show>& show);
    void ask(const QString& model);
    void askNext();

    OllamaApiManager* m_manager;
    QHash<QString, Known> m_known; // by server address and model
    QStringList m_asked; // the keys of the queries on their way, in the order asked
    QStringList m_queue; // the current server's models to ask after a list
    QString m_background; // the key of the query on its way for the queue
    QString m_waitingKey;
    std::function<void(const std::optional<Known>&)> m_waiting;
};
