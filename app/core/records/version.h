#pragma once

#include "base/failure.h"
#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <QString>

// The server's version, from GET /api/version.
class Version : public ReceivedObject {
public:
    Version() = default; // the absent record
    // The record, unless `orginal` is not an object with a string "version". Built through
    // RecordBuilder, which catches what the JSON library throws.
    static Result<Version> from(nlohmann::ordered_json orginal);

    QString version;
};

Q_DECLARE_METATYPE(Version)
