#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The details of one model, from POST /api/show.
class Show : public ReceivedObject {
public:
    Show() = default; // the absent record
    // The record, unless "modelfile" is not a string, or "system", where present, is not one.
    // Built through RecordBuilder.
    static Result<Show> from(nlohmann::ordered_json orginal);

    QString modelfile;
    std::optional<QString> system; // only when the reply has "system"
    // The model can be asked about pictures: "capabilities" names "vision", or, from servers
    // older than that member, the details' "families" name "clip" (the vision projector).
    bool vision = false;
    // "capabilities" as the server names them (empty from servers older than that member), and
    // the context length that "model_info" gives under the model's architecture.
    QStringList capabilities;
    std::optional<qint64> contextLength;
    // From "details", as the server names them; empty where it names none.
    QString parameterSize; // "8.2B"
    QString quantizationLevel; // "Q4_K_M"
    QString family; // "qwen3"
    // The model's own values of the options, from "parameters" as ModelParameters reads them:
    // read here, on the thread that reads the reply, since the text may be megabytes.
    QHash<QString, QString> parameters;
};

Q_DECLARE_METATYPE(Show)
