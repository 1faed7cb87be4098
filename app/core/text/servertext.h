#pragma once

#include <QString>

// A text that came from a server (a status, an error, a model's name or details) on its way into
// a widget. A server may send megabytes where a word is expected, and laying that out blocks the
// GUI thread for seconds and stretches a dialog across many screens; so what is shown is cut to a
// length that fits where it goes, with "…" where it was cut. A cut never splits a surrogate pair.
// The full text stays wherever it is used again (sent back to the server, kept in item data).
namespace ServerText {

// A label's line, a status bar message, a table cell, an entry of a list.
inline constexpr qsizetype lineChars = 300;
// A tooltip, which shows the whole text up to this length, its line breaks kept.
inline constexpr qsizetype toolTipChars = 4096;

// `text` on one line: every control character (line breaks included) as an inert escape, at most
// `maxChars` UTF-16 units in all, the last of them "…" when cut.
QString line(const QString& text, qsizetype maxChars = lineChars);

// As line(), but the line feeds and tabs of the text kept: for a tooltip or a block of text.
QString block(const QString& text, qsizetype maxChars = toolTipChars);

} // namespace ServerText
