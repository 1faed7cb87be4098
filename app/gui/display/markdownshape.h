#pragma once

#include <QStringView>

// Whether rendering `text` as Markdown in the answer view would be slow by its shape alone, as
// the text itself tells, on any machine:
// - a line longer than BoundedPlainText::maxBlockLength (a block without a break opportunity
//   takes Qt time growing with the square of its length to lay out),
// - a paragraph with more than maxLinkOpeners of "](" (md4c resolves links in time growing with
//   the square of their openers: 1,600 lines of "](["  take 65 ms, 1,600 links 350 ms),
// - more than maxTableRows lines in a row that may be table rows (Qt builds a table in time
//   growing with the square of its rows: 1,600 take 200 ms).
// Real answers stay far below these bounds.
bool isSlowMarkdownShape(QStringView text);

inline constexpr qsizetype maxLinkOpeners = 1000;
inline constexpr qsizetype maxTableRows = 1000;
