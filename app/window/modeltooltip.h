#pragma once

#include "records/tags.h"

#include <QString>

// What an entry of the model box says of its model when the pointer rests on it: size on disk,
// parameter size, quantization, family, when it was modified, what it can do and its context
// length, each line only where the model list (or the model's details, once asked) says it.
namespace ModelToolTip {

QString text(const Tags::Model& model);

} // namespace ModelToolTip
