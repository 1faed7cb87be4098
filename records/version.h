#pragma once

#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <QString>

// The server's version, from GET /api/version.
class Version : public ReceivedObject {
public:
    Version() = default; // the absent record
    // Throws RecordError when `orginal` is not an object with a string "version".
    explicit Version(nlohmann::ordered_json orginal);

    QString version;
};

Q_DECLARE_METATYPE(Version)
