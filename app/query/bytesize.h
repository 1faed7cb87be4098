#pragma once

#include <QString>

// Sizes as Ollama's own command line prints them: decimal units (1 GB = 10^9 bytes), one
// decimal below 10 of a unit ("2.0 GB", "4.7 GB"), whole numbers from 10 up ("137 MB").
namespace ByteSize {

QString text(double bytes);

} // namespace ByteSize
