#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <QString>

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
};

Q_DECLARE_METATYPE(Show)
