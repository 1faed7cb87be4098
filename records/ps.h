#pragma once

#include "records/receivedobject.h"

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>

// The models currently loaded, from GET /api/ps: the reply's top-level members, as received.
class Ps : private ReceivedObject {
public:
    Ps() = default;
    // Throws RecordError when the reply is not an object.
    explicit Ps(nlohmann::ordered_json members);

    const nlohmann::ordered_json& members() const { return getOrginal(); }
};

Q_DECLARE_METATYPE(Ps)
