#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The installed models, from GET /api/tags.
class Tags : public ReceivedObject {
public:
    struct Model {
        QString name; // as the server lists it
        std::optional<qint64> size; // bytes; nullopt when the number is no byte count
        // What "details" and "modified_at" say of the model; empty where the entry says nothing.
        QString parameterSize; // "3.2B"
        QString quantizationLevel; // "Q4_K_M"
        QString family; // "llama"
        QString modifiedAt; // RFC 3339, as received
        // What newer servers say the model can do ("completion", "vision", …), and the details'
        // context length; empty and nullopt where the entry does not say.
        QStringList capabilities;
        std::optional<qint64> contextLength;
        QString digest; // the model's digest, hex, as received; empty where the entry has none
        QString remoteModel; // a cloud model's name on the host that runs it; empty for others
    };

    Tags() = default; // the absent record
    // The record, unless "models" is not an array of objects with a string "name" and a
    // numeric "size". Built through RecordBuilder.
    static Result<Tags> from(nlohmann::ordered_json orginal);

    QList<Model> models; // in the reply's order
};

Q_DECLARE_METATYPE(Tags)
Q_DECLARE_METATYPE(Tags::Model)
