#pragma once

#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <QString>

#include <optional>

// The details of one model, from POST /api/show.
class Show : public ReceivedObject {
public:
    Show() = default; // the absent record
    // Throws RecordError unless "modelfile" is a string, and "system", where present, too.
    explicit Show(nlohmann::ordered_json orginal);

    QString modelfile;
    std::optional<QString> system; // only when the reply has "system"
    // The model can be asked about pictures: "capabilities" names "vision", or, from servers
    // older than that member, the details' "families" name "clip" (the vision projector).
    bool vision = false;
};

Q_DECLARE_METATYPE(Show)
