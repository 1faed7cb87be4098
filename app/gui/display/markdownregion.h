#pragma once

#include <QtGlobal>

// One region of the Markdown view's text (see MarkdownUpdater) and where it stands in the view's
// document.
struct MarkdownRegion {
    qsizetype start = 0;
    qsizetype stableEnd = 0; // the text up to here must stay for `start` to remain a cut
    qsizetype size = 0;
    // Where its blocks begin in the document: the block separator before them (0 for the first
    // region). Folded regions share the separator before their placeholder.
    int docStart = 0;
    bool plain = false; // shown as its text, its Markdown being slow
    bool folded = false; // held by a placeholder (see RegionFolder)
    // From the top of its first block to the top of the next region's, as last laid out.
    qreal height = 0;
};
