#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

// Holds the top-level object of a reply, shared between copies of a record: records are copied
// into queued signals and never change after they are built.
class ReceivedObject {
public:
    // The whole received object, its members in the order received and each number in the form
    // received; null for the absent record.
    const nlohmann::ordered_json& getOrginal() const;

protected:
    ReceivedObject() = default;
    void keep(nlohmann::ordered_json object);

private:
    std::shared_ptr<const nlohmann::ordered_json> m_object;
};
