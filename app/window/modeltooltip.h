#pragma once

#include "records/tags.h"

#include <QString>

// What an entry of the model box says of its model when the pointer rests on it: size on disk,
// parameter size, quantization, family and when it was modified, each line only where the model
// list says it.
namespace ModelToolTip {

QString text(const Tags::Model& model);

} // namespace ModelToolTip
