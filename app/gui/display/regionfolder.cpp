/*
 * Swaps runs of laid-out regions for single empty blocks of equal height, and back, keeping the
 * region records in step with the document. Folding measures the regions, replaces their blocks in
 * one edit, shifts the positions of the regions behind, then tunes the placeholder against the
 * resulting layout. Unfolding splits a run around the region put back and tunes the placeholders
 * left on either side. Position lookups rest on the folded flags and docStart values, so these
 * must match the document before a top is asked for again.
 */
#include "display/regionfolder.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>

namespace {

// What Qt multiplies a fixed line height by: the layout's device resolution over the default.
qreal lineHeightScale(QTextDocument* doc)
{
    const QPaintDevice* device = doc->documentLayout()->paintDevice();
    return device && device->logicalDpiY() != 96 ? qreal(device->logicalDpiY()) / 96 : 1;
}

qreal blockTop(QTextDocument* doc, const QTextBlock& block)
{
    return doc->documentLayout()->blockBoundingRect(block).top();
}

} // namespace

RegionFolder::RegionFolder(QList<MarkdownRegion>& regions)
    : m_regions(regions)
{
}

QTextBlock RegionFolder::firstBlock(QTextDocument* doc, qsizetype k) const
{
    // docStart is the position of the separator itself, so the block begins one character later;
    // region 0 has no separator and begins at 0.
    return doc->findBlock(k == 0 ? 0 : m_regions[k].docStart + 1);
}

qsizetype RegionFolder::runStart(qsizetype k) const
{
    while (k > 0 && m_regions[k - 1].folded)
        --k;
    return k;
}

qsizetype RegionFolder::runEnd(qsizetype k) const
{
    while (k + 1 < m_regions.size() && m_regions[k + 1].folded)
        ++k;
    return k;
}

qreal RegionFolder::heights(qsizetype from, qsizetype to) const
{
    qreal sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += m_regions[i].height;
    return sum;
}

qreal RegionFolder::top(QTextDocument* doc, qsizetype k) const
{
    const MarkdownRegion& region = m_regions[k];
    if (!region.folded)
        return blockTop(doc, firstBlock(doc, k));
    const qsizetype first = runStart(k);
    // Folded regions have no block of their own: with a placeholder at 1000 and heights 100 and 50
    // before it, the run's third region begins at 1150.
    return blockTop(doc, firstBlock(doc, first)) + heights(first, k);
}

qsizetype RegionFolder::regionAt(QTextDocument* doc, qreal y) const
{
    if (m_regions.isEmpty())
        return 0;
    const int position = doc->documentLayout()->hitTest(
        QPointF(doc->documentMargin() + 1, std::max<qreal>(y, 0)), Qt::FuzzyHit);
    // Region k's blocks follow the separator at its docStart.
    const auto after = std::lower_bound(m_regions.cbegin(), m_regions.cend(), position,
        [](const MarkdownRegion& region, int at) { return region.docStart < at; });
    // A position equal to a docStart belongs to the region before, whose last block that separator
    // ends. Regions of a run share one docStart, so a hit there gives the run's last region.
    qsizetype k = std::max<qsizetype>(0, (after - m_regions.cbegin()) - 1);
    // Qt hits a placeholder on its one line only, not over its height: from the region hit,
    // back to one that begins above `y`, then on to the last that does.
    if (m_regions[k].folded)
        k = runStart(k);
    while (k > 0 && top(doc, k) > y)
        k = runStart(k - 1);
    for (;;) {
        if (m_regions[k].folded) {
            qreal at = top(doc, k);
            const qsizetype end = runEnd(k);
            while (k < end && at + m_regions[k].height <= y)
                at += m_regions[k++].height;
            // Short of the run's end, `y` lies within region k; at the end, the region after the
            // run may still begin above `y`.
            if (k < end)
                return k;
        }
        if (k + 1 >= m_regions.size() || top(doc, k + 1) > y)
            return k;
        ++k;
    }
}

void RegionFolder::fold(QTextDocument* doc, qsizetype first, qsizetype last)
{
    const qsizetype a = runStart(first);
    const qsizetype b = runEnd(last);
    // What the regions measure now, and where the region after them begins.
    qreal at = top(doc, first);
    for (qsizetype i = first; i <= last; ++i) {
        const qreal next = top(doc, i + 1);
        // Measured from top to top, so the margins between regions count towards the height.
        m_regions[i].height = next - at;
        at = next;
    }
    // Must be read before the edit: correct() brings region b + 1 back to this height.
    const qreal nextTop = top(doc, b + 1);
    const qreal topMargin = firstBlock(doc, a).blockFormat().topMargin();
    const int start = m_regions[a].docStart;
    const int end = m_regions[b + 1].docStart;

    // One edit, laid out once.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    clear(cursor, start, end);
    placeholder(doc, cursor, heights(a, b + 1), topMargin);
    cursor.endEditBlock();
    for (qsizetype i = a; i <= b; ++i) {
        m_regions[i].folded = true;
        m_regions[i].docStart = start;
    }
    // Only the separator and the empty block remain: with start 100 and end 400, region b + 1
    // moves by -299, to docStart 101.
    shiftFrom(b + 1, start + 1 - end);
    correct(doc, start + 1, b + 1, nextTop);
}

void RegionFolder::unfold(QTextDocument* doc, qsizetype k, const QTextDocumentFragment& fragment)
{
    const qsizetype a = runStart(k);
    const qsizetype b = runEnd(k);
    const int start = m_regions[a].docStart;
    const int end = start + 1; // the placeholder is empty
    const qreal runTop = top(doc, a);
    const qreal topMargin = firstBlock(doc, a).blockFormat().topMargin();

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    clear(cursor, start, end);
    // Regions before k stay folded in a placeholder of their own, which leaves their docStart at
    // `start` valid.
    if (k > a)
        placeholder(doc, cursor, heights(a, k), topMargin);
    const int regionStart = cursor.position();
    cursor.insertFragment(fragment);
    const int afterStart = cursor.position();
    if (k < b)
        placeholder(doc, cursor, heights(k + 1, b + 1), 0);
    const int newEnd = cursor.position();
    cursor.endEditBlock();

    // The flag and positions come before correct(), whose top() would otherwise still take k for
    // part of the run.
    m_regions[k].folded = false;
    m_regions[k].docStart = regionStart;
    for (qsizetype i = k + 1; i <= b; ++i)
        m_regions[i].docStart = afterStart;
    shiftFrom(b + 1, newEnd - end);
    if (k > a)
        correct(doc, start + 1, k, runTop + heights(a, k));
    // The new rendering may differ in height from the recorded one, so the second placeholder is
    // measured from where region k now ends.
    if (k < b)
        correct(doc, m_regions[k + 1].docStart + 1, b + 1, top(doc, k + 1) + heights(k + 1, b + 1));
}

void RegionFolder::cutAt(QTextDocument* doc, qsizetype k)
{
    // Otherwise region k already begins at a block of its own and there is nothing to split.
    if (k <= 0 || k >= m_regions.size() || !m_regions[k].folded || !m_regions[k - 1].folded)
        return;
    const qsizetype a = runStart(k);
    const int start = m_regions[a].docStart;
    QTextBlockFormat format = doc->findBlock(start + 1).blockFormat();
    format.setLineHeight(heights(a, k) / lineHeightScale(doc), QTextBlockFormat::FixedHeight);
    QTextCursor cursor(doc);
    cursor.setPosition(start + 1);
    cursor.setBlockFormat(format);
    // The placeholder is empty, so start + 1 is also its end, where the separator before region k
    // would stand.
    for (qsizetype i = k; i < m_regions.size() && m_regions[i].folded; ++i)
        m_regions[i].docStart = start + 1;
}

// Removes everything from the block after the separator at `start` to the separator at `end`,
// which goes too: the block after it keeps its own format, and the character format that the
// separator gave it. The cursor is left at `start`, the end of the block before.
void RegionFolder::clear(QTextCursor& cursor, int start, int end)
{
    const QTextCharFormat nextFormat = cursor.document()->findBlock(end + 1).charFormat();
    cursor.setPosition(start + 1);
    cursor.setPosition(end + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(nextFormat);
    cursor.setPosition(start);
}

void RegionFolder::placeholder(
    QTextDocument* doc, QTextCursor& cursor, qreal height, qreal topMargin)
{
    QTextBlockFormat format;
    format.setProperty(placeholderProperty, true);
    format.setTopMargin(topMargin);
    format.setBottomMargin(0);
    format.setLineHeight(
        std::max<qreal>(height, 0) / lineHeightScale(doc), QTextBlockFormat::FixedHeight);
    // Leaves the cursor in the new empty block, so that unfold() can go on inserting from there.
    cursor.insertBlock(format, QTextCharFormat());
}

void RegionFolder::correct(QTextDocument* doc, int position, qsizetype next, qreal want)
{
    const qreal error = top(doc, next) - want;
    if (std::abs(error) < 0.5)
        return;
    const QTextBlock block = doc->findBlock(position);
    QTextBlockFormat format = block.blockFormat();
    // A region 8 pixels too low gives an error of 8 and a placeholder that much shorter; the
    // division turns layout pixels back into the format's unit.
    format.setLineHeight(std::max<qreal>(0, format.lineHeight() - error / lineHeightScale(doc)),
        QTextBlockFormat::FixedHeight);
    QTextCursor cursor(block);
    cursor.setBlockFormat(format);
}

void RegionFolder::shiftFrom(qsizetype k, int delta)
{
    for (qsizetype i = k; i < m_regions.size(); ++i)
        m_regions[i].docStart += delta;
}
