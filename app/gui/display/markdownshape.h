#pragma once

#include <QStringView>

// Whether rendering `text` (a region of the answer) as Markdown in the answer view would be slow
// by its shape alone, as the text itself tells, on any machine. What md4c reads as code, in a
// fenced or an indented code block, counts for neither of the last two: a code block of 1,001
// lines with a link and a '|' on each renders in 12 ms.
// - A line longer than BoundedPlainText::maxBlockLength (a block without a break opportunity
//   takes Qt time growing with the square of its length to lay out).
// - A paragraph with more than maxLinkOpeners of "](" (md4c resolves links in time growing with
//   the square of their openers in one paragraph). A list item's text is a paragraph of its
//   own: a tight list of 1,001 items of a link each renders in 25 ms.
// - A table of more than maxTableRows rows, its header and delimiter row included (Qt builds a
//   table in time growing with the square of its rows). Lines with a '|' outside a table are
//   text: a list of 1,001 such items renders in 25 ms.
// Real answers stay far below these bounds. The figures are bench_markdown's (bench_markdown
// shapes): a region's render, splice and layout, on a machine that others shared.
bool isSlowMarkdownShape(QStringView text);

// 1,000 links in a paragraph: 107 ms (2,000: 412 ms); 1,000 lines of "](["  24 ms.
inline constexpr qsizetype maxLinkOpeners = 1000;
// 1,000 rows: 134 ms (2,000: 377 ms).
inline constexpr qsizetype maxTableRows = 1000;
