#pragma once

#include <QString>

#include <optional>

// Sizes as Ollama's own command line prints them: decimal units (1 GB = 10^9 bytes), one
// decimal below 10 of a unit ("2.0 GB", "4.7 GB"), whole numbers from 10 up ("137 MB").
namespace ByteSize {

// A size that is not known, or is negative, not finite or above JsonFigure::max (no count the
// server sends), reads as `unknown`: "未知" in the window, "unknown" on the command line.
QString text(std::optional<double> bytes, QStringView unknown);

} // namespace ByteSize
