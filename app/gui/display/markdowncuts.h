#pragma once

#include <QList>
#include <QStringView>

#include <limits>

// A place in a Markdown text where one top-level region of blocks ends and the next begins, such
// that nothing written after it can change how the text before it is rendered, and the text from
// it on renders, after a finished paragraph, exactly as it does as part of the whole.
// `stableEnd` is how far the text must stay the same for this to hold: the cut is decided by the
// line that starts there and the line after it.
struct MarkdownCut {
    qsizetype offset = 0;
    qsizetype stableEnd = 0;
};

// The cuts after `from` (0 or the offset of a cut) in `text`, read with answerMarkdownFeatures
// (raw HTML is text), in order, up to the first one at or after `until`. The scan is
// conservative: it stops at the first line whose reading it cannot be sure of (a task list item,
// a list that may or may not hold a fence, a table next to a list or fence, a carriage return),
// so that what follows stays in one region.
QList<MarkdownCut> findMarkdownCuts(
    QStringView text, qsizetype from = 0, qsizetype until = std::numeric_limits<qsizetype>::max());

// Whether `line` may be a table's delimiter row: dashes, with pipes or colons, and nothing else.
bool mayBeDelimiterRow(QStringView line);

// Whether something in `text` can change the rendering of blocks before it (a possible
// reference-style link definition, or front matter): then no region may be rendered alone.
bool mayChangeEarlierBlocks(QStringView text);
