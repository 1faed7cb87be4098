#pragma once

#include "records/tags.h"

#include <QDateTime>
#include <QString>

// `morvane list [PATTERN]`: the installed models as `ollama list` prints them, in the server's
// order and aligned columns (TerminalTable). NAME; ID, the first 12 hex digits of the digest;
// SIZE as Ollama prints sizes ("-" for a cloud model, whose weights are not here); MODIFIED, how
// long ago (ServerTime::relative). Each of the server's texts on one line and cut as any line
// (ServerText); "-" for one the server did not send, "unknown" for a size or time that is none.
namespace ModelTable {

// The models whose name begins with `pattern`, in any case (all of them for an empty one).
QString text(const QList<Tags::Model>& models, const QString& pattern, const QDateTime& now);

} // namespace ModelTable
