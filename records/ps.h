#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMetaType>
#include <QString>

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
        double size = 0; // bytes in memory
        double sizeVram = 0; // of them on the GPU
        QString expiresAt; // RFC 3339, as received; when the server unloads it
    };
    QList<Model> models;
    // The text of Ollama's {"error": "..."} when the reply is one; empty otherwise.
    QString serverError;
};

Q_DECLARE_METATYPE(Ps)
