#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

// The "parameters" text of a model's details (/api/show), as the Modelfile's PARAMETER lines
// set them: one "key value" a line, a string value quoted as Go quotes it, a key such as "stop"
// on several lines.
namespace ModelParameters {

// The values read of one key; further lines of it are skipped. The settings show a key's values
// as a placeholder of a few lines, cut to 2,000 characters, and Ollama's models set a few stop
// words; a reply that repeats a key without end costs no more than these.
inline constexpr qsizetype maxValues = 100;

// Each key with its value as typed into the settings: unquoted, the values of a repeated key one
// a line (at most maxValues of them). Time in proportion to the text.
QHash<QString, QString> read(QStringView parameters);

} // namespace ModelParameters
