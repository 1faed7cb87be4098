/*
 * Accepts a number only if it is whole and from 0 to `max`, with one template serving both JSON
 * types and passing floats on to the overload for doubles.
 */
#include "json/jsonfigure.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

template <typename Json> std::optional<qint64> figure(const Json& value)
{
    // Asked first, because the library's `is_number_integer` is true for unsigned values as well,
    // and a large one read as signed would wrap.
    if (value.is_number_unsigned()) {
        const auto whole = value.template get<std::uint64_t>();
        return whole <= std::uint64_t(JsonFigure::max) ? std::optional(qint64(whole))
                                                       : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto whole = value.template get<std::int64_t>();
        return whole >= 0 && whole <= JsonFigure::max ? std::optional(qint64(whole)) : std::nullopt;
    }
    if (value.is_number_float())
        return JsonFigure::of(value.template get<double>());
    return std::nullopt;
}

} // namespace

namespace JsonFigure {

std::optional<qint64> of(double value)
{
    // The range is checked before the cast; 3.0 gives 3, 3.5 gives nothing.
    if (!std::isfinite(value) || value < 0 || value > double(max) || value != std::trunc(value))
        return std::nullopt;
    return qint64(value);
}

std::optional<qint64> of(const nlohmann::json& value) { return figure(value); }

std::optional<qint64> of(const nlohmann::ordered_json& value) { return figure(value); }

} // namespace JsonFigure
