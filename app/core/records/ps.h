#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The models currently loaded, from GET /api/ps: the reply's top-level members, as received.
class Ps : private ReceivedObject {
public:
    Ps() = default;
    // The record, unless the reply is not an object. Built through RecordBuilder.
    static Result<Ps> from(nlohmann::ordered_json members);

    const nlohmann::ordered_json& members() const { return getOrginal(); }

    // The entries of "models" that name a model, in the reply's order; other members, and
    // entries without a name, are kept in members() only.
    struct Model {
        QString name;
        // Bytes in memory and of them on the GPU; nullopt when missing or no byte count.
        std::optional<qint64> size;
        std::optional<qint64> sizeVram;
        QString expiresAt; // RFC 3339, as received; when the server unloads it
        // The context the model was loaded with, in tokens; servers before v0.10 send none.
        std::optional<qint64> contextLength;
    };
    QList<Model> models;
    // The text of Ollama's {"error": "..."} when the reply is one; empty otherwise.
    QString serverError;
};

Q_DECLARE_METATYPE(Ps)
