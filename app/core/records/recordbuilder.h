#pragma once

#include "base/failure.h"

#include <nlohmann/json.hpp>

// Builds a record (Version, Tags, Show or Ps) from a reply's tree. The records' own checks give
// their failures as values; what the JSON library throws on the way is caught here, where it is
// called, and given as a failure too.
class RecordBuilder {
public:
    template <typename Record> static Result<Record> build(nlohmann::ordered_json object)
    {
        try {
            return Record::from(std::move(object));
        } catch (const nlohmann::ordered_json::exception& e) {
            return std::unexpected(
                Failure(Failure::Kind::UnusableRecord, QString::fromUtf8(e.what())));
        }
    }
};
