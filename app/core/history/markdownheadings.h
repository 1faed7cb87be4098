#pragma once

#include <QString>

// Headings of an answer set lower, so that a document around it keeps the levels above them for
// its own structure. A line scanner that finds headings where Qt's Markdown reader (md4c, as the
// window reads answers) finds them: ATX headings ("## x", also in block quotes and list items)
// and setext headings (a paragraph underlined with "===" or "---", written again as ATX), never in
// fenced or indented code. Every other line stays as it is.
namespace MarkdownHeadings {

// `markdown` with every heading `levels` lower, level 6 at most.
QString lowered(const QString& markdown, int levels);

} // namespace MarkdownHeadings
