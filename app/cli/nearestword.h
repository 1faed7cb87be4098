#pragma once

#include <QString>
#include <QStringList>

// The word a mistyped one was most likely meant to be, for a "did you mean" (CLI11 suggests none):
// of `words`, one that begins with `typed` (two characters or more), else the nearest by edit
// distance (the optimal string alignment distance, so that two letters swapped are one edit) if
// it is at most 2 and shorter than `typed`; in any case; the first in `words` of those equally
// near. Empty when none is near.
namespace NearestWord {

QString among(const QString& typed, const QStringList& words);

} // namespace NearestWord
