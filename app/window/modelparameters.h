#pragma once

#include <QHash>
#include <QString>

// The "parameters" text of a model's details (/api/show), as the Modelfile's PARAMETER lines
// set them: one "key value" a line, a string value quoted as Go quotes it, a key such as "stop"
// on several lines.
namespace ModelParameters {

// Each key with its value as typed into the settings: unquoted, the values of a repeated key one
// a line.
QHash<QString, QString> read(const QString& parameters);

} // namespace ModelParameters
