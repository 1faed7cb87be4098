#pragma once

#include "records/tags.h"

#include <QString>

// What an entry of the model box says of its model when the pointer rests on it: size on disk,
// parameter size, quantization, family, when it was modified, what it can do and its context
// length, each line only where the model list (or the model's details, once asked) says it.
namespace ModelToolTip {

QString text(const Tags::Model& model);
// "补全, 工具, 思考": what a model can do, in the window's words (any capability the window does
// not know as the server names it), cut where a line is cut however many the server names.
QString capabilities(const QStringList& capabilities);

} // namespace ModelToolTip
