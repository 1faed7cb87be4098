#pragma once

#include "base/failure.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class OllamaApiManager;
class Show;

// Which models can be asked about pictures, from the details that the server reports for each.
// The details are asked once per server address and model, on the API request thread; a failed
// query counts as "cannot see" for that one time and is asked again next time.
class VisionModels : public QObject {
    Q_OBJECT
public:
    VisionModels(OllamaApiManager* manager, QObject* parent = nullptr);

    // Calls `then` with whether `model` at the current server can see, at once when that is
    // known, else once its details have come. Only the newest call that waits is answered.
    void whenKnown(const QString& model, std::function<void(bool)> then);

private:
    void onCapabilities(const QString& model, const Result<Show>& show);

    OllamaApiManager* m_manager;
    QHash<QString, bool> m_known; // by server address and model
    QString m_waitingKey;
    std::function<void(bool)> m_waiting;
};
