#pragma once

#include <QString>

// Text that came from a server (a model's name, its error message) on its way into one line of
// the window: its controls escaped as TerminalText escapes them, and a text longer than a line
// holds cut in the middle, where a model's name says least (its start names the family, its end
// the tag).
namespace ShortText {

inline constexpr qsizetype defaultLength = 48;

// `text` on one line, at most `length` characters (an ellipsis among them).
QString line(const QString& text, qsizetype length = defaultLength);

} // namespace ShortText
