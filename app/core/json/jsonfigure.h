#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QtGlobal>

#include <optional>

// Bytes, counts and durations as a server sends them: whole numbers. A double holds every whole
// number up to 2^53 exactly, and nothing Ollama counts comes near it (2^53 bytes are 9 PB, 2^53
// ns are 104 days); a figure beyond it, negative, fractional, not finite or no number at all is
// not known, so that no cast of it can overflow or wrap.
namespace JsonFigure {

constexpr qint64 max = qint64(1) << 53;

std::optional<qint64> of(double value);
std::optional<qint64> of(const nlohmann::json& value);
std::optional<qint64> of(const nlohmann::ordered_json& value);

} // namespace JsonFigure
