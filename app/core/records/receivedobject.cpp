/*
 * Keeps a reply behind a shared pointer to const, so copying a record copies the pointer, not the
 * tree.
 */
#include "records/receivedobject.h"

#include <nlohmann/json.hpp>

const nlohmann::ordered_json& ReceivedObject::getOrginal() const
{
    static const nlohmann::ordered_json absent;
    return m_object ? *m_object : absent;
}

void ReceivedObject::keep(nlohmann::ordered_json object)
{
    m_object = std::make_shared<const nlohmann::ordered_json>(std::move(object));
}
