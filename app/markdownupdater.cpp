#include "markdownupdater.h"

#include "markdowncuts.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Regions longer than this, with no record of their cost, are rendered in steps.
constexpr qsizetype firstStep = 8 * 1024;
// How much of its end an answer may rewrite and still count as the same answer growing.
constexpr qsizetype sameAnswerSlack = 16;

// Rendered before every region but the first, and left out of what is spliced.
const QString leadParagraph = u"x"_s;

qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    return std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
}

// The cost of `size` characters given `ns` for `fromSize`, if it grows with the square.
qint64 scaled(qint64 ns, qsizetype fromSize, qsizetype size)
{
    const double ratio = std::max(1.0, double(size) / double(std::max<qsizetype>(fromSize, 1)));
    return qint64(double(ns) * ratio * ratio);
}

// The end (after the line feed) of the line that holds `pos`, or the end of the text.
qsizetype lineEnd(QStringView text, qsizetype pos)
{
    if (pos >= text.size())
        return text.size();
    const qsizetype feed = text.indexOf(u'\n', pos);
    return feed < 0 ? text.size() : feed + 1;
}

} // namespace

MarkdownUpdater::MarkdownUpdater(QTextEdit* view)
    : QObject(view)
    , m_view(view)
{
}

MarkdownUpdater::~MarkdownUpdater() = default;

void MarkdownUpdater::attach(QTextDocument* doc)
{
    disconnect(m_watch);
    m_doc = doc;
    m_stale = true;
    m_watch = connect(doc, &QTextDocument::contentsChange, this, [this] {
        if (!m_applying)
            m_stale = true;
    });
}

template <typename Edit> void MarkdownUpdater::edit(Edit&& change)
{
    QTextDocument* doc = m_doc;
    m_applying = true;
    // Like setMarkdown through the view: no undo history of the rendering, not modified.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    change(doc);
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    m_applying = false;
}

void MarkdownUpdater::show(const QString& prepared)
{
    if (!m_view)
        return;
    QTextDocument* doc = m_view->document();
    if (doc != m_doc)
        attach(doc);
    if (doc->defaultFont() != m_font)
        m_stale = true; // paragraph spacing and code font follow the default font

    if (m_plain) {
        if (!m_stale && commonPrefix(m_shown, prepared) + sameAnswerSlack >= m_shown.size()) {
            showPlain(prepared);
            return;
        }
        m_plain = false;
        m_stale = true;
    }

    qint64 spentNs = 0;
    Outcome outcome = renderMarkdown(prepared, !mayChangeEarlierBlocks(prepared), spentNs);
    if (outcome == Outcome::Unsafe)
        outcome = renderMarkdown(prepared, false, spentNs);
    if (outcome == Outcome::OverBudget) {
        m_plain = true;
        m_stale = true;
        showPlain(prepared);
    }
}

MarkdownUpdater::Outcome MarkdownUpdater::renderMarkdown(
    const QString& prepared, bool useCuts, qint64& spentNs)
{
    // The regions to keep: those before the last recorded cut that the new text leaves as it was.
    qsizetype keep = 0;
    if (useCuts && !m_stale) {
        const qsizetype common = commonPrefix(m_shown, prepared);
        for (qsizetype k = m_regions.size() - 1; k >= 1; --k) {
            if (m_regions[k].stableEnd <= common) {
                keep = k;
                break;
            }
        }
    }
    const qsizetype from = keep ? m_regions[keep].start : 0;
    const QList<MarkdownCut> cuts
        = useCuts ? findMarkdownCuts(prepared, from) : QList<MarkdownCut>();

    m_scratch.setDefaultFont(m_doc->defaultFont());
    m_scratch.setDefaultStyleSheet(m_doc->defaultStyleSheet());
    QList<Piece> pieces;
    // Whether the document is still empty where the next region goes: Qt's reader would then
    // start that region's first block differently, so it cannot be rendered alone.
    bool emptyBefore = keep == 0 || m_regions[keep].docStart == 0;
    qsizetype start = from;
    qsizetype stableEnd = keep ? m_regions[keep].stableEnd : 0;
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const qsizetype end = i < cuts.size() ? cuts[i].offset : prepared.size();
        Piece piece;
        piece.region.start = start;
        piece.region.stableEnd = stableEnd;
        piece.region.size = end - start;
        qint64 priorNs = -1;
        qsizetype priorSize = 0;
        for (const Region& old : std::as_const(m_regions)) {
            if (old.start == start) {
                priorNs = old.costNs;
                priorSize = old.size;
                break;
            }
        }
        const Outcome outcome = renderPiece(QStringView(prepared).sliced(start, end - start),
            start == 0, priorNs, priorSize, spentNs, piece.renderNs);
        if (outcome != Outcome::Done)
            return outcome;

        if (start == 0) {
            emptyBefore = m_scratch.isEmpty();
            // Pasted at the start of a document, a fragment brings the format of its first
            // block along only if that block holds a character: give an empty one a stand-in,
            // removed again after the splice.
            piece.placeholder = m_scratch.firstBlock().length() == 1;
            if (piece.placeholder)
                QTextCursor(&m_scratch).insertText(leadParagraph);
            piece.fragment = QTextDocumentFragment(&m_scratch);
        } else {
            if (emptyBefore)
                return Outcome::Unsafe;
            // The lead paragraph must come out as it went in: Qt's reader attaches an empty
            // list to the block before it, for one.
            const QTextBlock lead = m_scratch.begin();
            if (lead.text() != leadParagraph || lead.textList() != nullptr
                || lead.blockFormat().headingLevel() != 0
                || lead.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker)
                return Outcome::Unsafe;
            // A region that renders to nothing would leave the blocks around it to be joined.
            if (!lead.next().isValid())
                return Outcome::Unsafe;
            QTextCursor cursor(&m_scratch);
            cursor.setPosition(lead.position() + lead.length() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            piece.fragment = cursor.selection();
            piece.firstCharFormat = lead.next().charFormat();
        }
        pieces.append(piece);
        if (i < cuts.size()) {
            start = cuts[i].offset;
            stableEnd = cuts[i].stableEnd;
        }
    }

    QList<Region> regions = m_regions.first(keep);
    edit([&](QTextDocument* doc) {
        if (keep == 0)
            doc->clear();
        QTextCursor cursor(doc);
        // Each region's fragment begins with the block separator that starts its first block,
        // and goes at the end of the document. Removing the separator after the kept blocks
        // would remove the last kept block with it (the text before a removed separator joins
        // the block after it), so it stays, and the empty block left after it goes instead,
        // once the fragment follows it.
        int emptyBlock = -1;
        if (keep > 0) {
            const int keptEnd = m_regions[keep].docStart;
            if (keptEnd < doc->characterCount() - 1) {
                emptyBlock = keptEnd + 1;
                cursor.setPosition(emptyBlock);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
        }
        for (Piece& piece : pieces) {
            QElapsedTimer timer;
            timer.start();
            cursor.movePosition(QTextCursor::End);
            piece.region.docStart = emptyBlock >= 0 ? emptyBlock - 1 : cursor.position();
            // Each fragment is one edit block: the view lays out just the new blocks.
            cursor.insertFragment(piece.fragment);
            if (piece.placeholder) {
                QTextCursor placeholder(doc);
                placeholder.setPosition(1, QTextCursor::KeepAnchor);
                placeholder.removeSelectedText();
            }
            if (emptyBlock >= 0) {
                QTextCursor join(doc);
                join.setPosition(emptyBlock);
                join.setPosition(emptyBlock + 1, QTextCursor::KeepAnchor);
                join.removeSelectedText();
                // A block's character format is that of the separator before it.
                join.setBlockCharFormat(piece.firstCharFormat);
                emptyBlock = -1;
            }
            piece.region.costNs = piece.renderNs + timer.nsecsElapsed();
            regions.append(piece.region);
        }
    });
    m_regions = regions;
    m_shown = prepared;
    m_font = m_doc->defaultFont();
    m_stale = false;
    return Outcome::Done;
}

MarkdownUpdater::Outcome MarkdownUpdater::renderPiece(QStringView text, bool first, qint64 priorNs,
    qsizetype priorSize, qint64& spentNs, qint64& renderNs)
{
    const qint64 budget = m_budget.count();
    const qsizetype size = text.size();
    const bool known = priorNs >= 0 && priorSize > 0 && size <= 2 * priorSize;
    if (known) {
        const qint64 predicted = scaled(priorNs, priorSize, size);
        if (spentNs + predicted > budget)
            return Outcome::OverBudget;
        renderNs = renderScratch(text, first);
        spentNs += std::max(predicted, renderNs);
        return spentNs > budget ? Outcome::OverBudget : Outcome::Done;
    }
    // No record: splicing is taken to cost as much as rendering, and a long region is rendered
    // in steps of doubling length, so that a region that grows with the square shows it early.
    if (size > firstStep) {
        qsizetype step = lineEnd(text, firstStep);
        qint64 stepNs = -1;
        qsizetype stepSize = 0;
        while (step < size) {
            if (stepNs >= 0 && spentNs + 2 * scaled(stepNs, stepSize, step) > budget)
                return Outcome::OverBudget;
            stepNs = renderScratch(text.first(step), first);
            spentNs += stepNs;
            stepSize = step;
            step = lineEnd(text, 2 * step);
        }
        if (spentNs + 2 * scaled(stepNs, stepSize, size) > budget)
            return Outcome::OverBudget;
    }
    renderNs = renderScratch(text, first);
    spentNs += 2 * renderNs;
    return spentNs > budget ? Outcome::OverBudget : Outcome::Done;
}

qint64 MarkdownUpdater::renderScratch(QStringView text, bool first)
{
    QElapsedTimer timer;
    timer.start();
    if (first)
        m_scratch.setMarkdown(text.toString());
    else
        m_scratch.setMarkdown(leadParagraph % u"\n\n" % text);
    return timer.nsecsElapsed();
}

void MarkdownUpdater::showPlain(const QString& prepared)
{
    edit([&](QTextDocument* doc) {
        if (m_stale) {
            doc->setPlainText(prepared);
            return;
        }
        const qsizetype common = commonPrefix(m_shown, prepared);
        QTextCursor cursor(doc);
        cursor.setPosition(int(common));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertText(prepared.sliced(common));
    });
    m_regions.clear();
    m_shown = prepared;
    m_font = m_doc->defaultFont();
    m_stale = false;
}
