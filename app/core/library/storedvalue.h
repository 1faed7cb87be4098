#pragma once

#include "base/failure.h"
#include "settings/generationsettings.h"

#include <QString>

#include <optional>

// The values of an experiment that the library keeps as text, in forms that a later Morvane
// still reads: generation settings as JSON, a failure's kind by its name, never by a number that
// a new kind would shift.
namespace StoredValue {

// {"system", "options", "think", "format", "keep_alive"}: every member as set, keep_alive as
// typed, the options in the order they were set.
QString settingsText(const GenerationSettings& settings);
// The settings that settingsText() wrote; a member missing or of another type stays at its
// default. nullopt for a text that is not a JSON object.
std::optional<GenerationSettings> settingsOf(const QString& text);

// "connection", "timeout", ..., "library": the kind's name in the enum, in lower case with an
// underscore between words ("not_json", "http_status").
QString kindName(Failure::Kind kind);
// The kind of that name; Unforeseen for one that this Morvane does not know.
Failure::Kind kindNamed(const QString& name);

} // namespace StoredValue
