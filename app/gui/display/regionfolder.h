#pragma once

#include "display/markdownregion.h"

#include <QList>
#include <QTextFormat>

class QTextBlock;
class QTextCursor;
class QTextDocument;
class QTextDocumentFragment;

// Folds regions of the Markdown view's document that lie far from what the view shows: a run of
// folded regions is one empty block, a placeholder as tall as the regions were when last laid
// out, so that what follows stays where it was and the scroll bar keeps its length. A rich-text
// document costs some 40 bytes for every character it holds, its layout included; folded, a
// region costs nothing but its record. The text of a folded region is not in the document: the
// view renders the region again before it comes into view (unfold()).
//
// Works on the regions' records that the Markdown view keeps, and on its document, within an
// edit of the view's (TrackedDocument::apply). The first region is never folded: it has no block
// separator before it. Neither is the last, which the view renders again as the answer grows.
class RegionFolder {
public:
    explicit RegionFolder(QList<MarkdownRegion>& regions);

    // What a placeholder's block format says of it.
    static constexpr int placeholderProperty = QTextFormat::UserProperty + 1;

    // The top of region `k` in the document's layout.
    qreal top(QTextDocument* doc, qsizetype k) const;
    // The region at height `y` of the document (the first or last one beyond its ends).
    qsizetype regionAt(QTextDocument* doc, qreal y) const;
    qsizetype runStart(qsizetype k) const;
    qsizetype runEnd(qsizetype k) const;

    // Folds the regions from `first` to `last` (unfolded, 1 <= first, last + 1 < count), joining
    // placeholders beside them.
    void fold(QTextDocument* doc, qsizetype first, qsizetype last);
    // Puts folded region `k` back as `fragment`, its rendering, which begins with the block
    // separator before it.
    void unfold(QTextDocument* doc, qsizetype k, const QTextDocumentFragment& fragment);
    // Before the regions from `k` on are replaced: a placeholder that holds regions before `k`
    // and from it on holds only those before, and region `k` begins after it.
    void cutAt(QTextDocument* doc, qsizetype k);

private:
    QTextBlock firstBlock(QTextDocument* doc, qsizetype k) const;
    qreal heights(qsizetype from, qsizetype to) const; // of regions [from, to)
    static void clear(QTextCursor& cursor, int start, int end);
    // Inserts a placeholder of `height` at the cursor (the end of a block).
    void placeholder(QTextDocument* doc, QTextCursor& cursor, qreal height, qreal topMargin);
    // Makes the placeholder at `position`, just before region `next`, as tall as puts that
    // region's top at `want`: the margins around it are Qt's to collapse.
    void correct(QTextDocument* doc, int position, qsizetype next, qreal want);
    void shiftFrom(qsizetype k, int delta);

    QList<MarkdownRegion>& m_regions;
};
