#pragma once

#include <QString>

// The end of an answer's Markdown, made safe for more Markdown after it. An answer cut off inside
// a fenced code block (stopped, broken off, or at its length limit) leaves the fence open, and Qt's
// reader (md4c) would take everything after it as code: the next turn of a conversation, the next
// entry of an export. Only fences that start at most three spaces in are seen: one in a block
// quote ends with the quote's first blank line, one deeper in a list item with the item.
namespace MarkdownFences {

// `markdown`, with a closing fence on a line of its own where a fence is open at its end, as far
// in as the fence that it closes.
QString closed(const QString& markdown);

} // namespace MarkdownFences
