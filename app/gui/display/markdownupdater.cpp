#include "display/markdownupdater.h"

#include "display/markdowncuts.h"
#include "display/markdownshape.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Regions longer than this, with no record of their cost, are rendered in steps.
constexpr qsizetype firstStep = 8 * 1024;
// How much of its end an answer may rewrite and still count as the same answer growing.
constexpr qsizetype sameAnswerSlack = 16;
// Plain text going into this view is laid out at once: 16 Ki characters take 20 to 50 ms.
constexpr qsizetype plainStep = 16 * 1024;
// A splice's cost a character is learnt from splices at least this long (shorter ones are mostly
// the fixed cost of a splice), and assumed before the first: the highest measured here.
constexpr qsizetype spliceSampleSize = 1024;
constexpr double firstSpliceNsPerChar = 4000;

// Rendered before every region but the first, and left out of what is spliced.
const QString leadParagraph = u"x"_s;

void scrollToEnd(QAbstractScrollArea* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Updates in a row of one answer over the budget that show it as plain text from then on.
constexpr int slowUpdatesForPlain = 3;

// Whether `prepared` is the answer `shown` growing.
bool grows(const QString& shown, const QString& prepared)
{
    return commonPrefixLength(shown, prepared) + sameAnswerSlack >= shown.size();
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

MarkdownUpdater::MarkdownUpdater(QTextEdit* view, Clock clock)
    : QObject(view)
    , m_view(view)
    , m_clock(std::move(clock))
    , m_plainText(new RawUpdater(view, plainStep))
    , m_codeStyle(view->palette())
    , m_spliceNsPerChar(firstSpliceNsPerChar)
{
    view->installEventFilter(this);
}

MarkdownUpdater::~MarkdownUpdater() = default;

bool MarkdownUpdater::complete() const { return !m_plain || m_plainText->complete(); }

bool MarkdownUpdater::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::PaletteChange)
        restyle();
    return QObject::eventFilter(watched, event);
}

// The code blocks in the view take the new palette's colours at once, as a fresh render would
// give them; a document changed behind our back is rendered again anyway by the next update.
void MarkdownUpdater::restyle()
{
    const CodeBlockStyle style(m_view->palette());
    if (style == m_codeStyle)
        return;
    m_codeStyle = style;
    m_doc.follow(m_view->document());
    if (!m_plain && !m_doc.changed())
        m_doc.apply([&](QTextDocument* doc) { m_codeStyle.apply(doc); });
}

void MarkdownUpdater::show(const QString& prepared)
{
    if (!m_view)
        return;
    m_text = prepared;
    QTextDocument* doc = m_view->document();
    m_doc.follow(doc);

    if (m_plain) {
        if (m_plainText->holds(doc) && grows(m_plainText->text(), prepared)) {
            m_plainText->show(prepared);
            return;
        }
        m_plain = false;
        startAnswer();
    } else if (!grows(m_shown, prepared)) {
        startAnswer();
    }
    if (doc->defaultFont() != m_font)
        m_doc.setChanged(); // paragraph spacing and code font follow the default font

    Spending spent;
    Outcome outcome = renderMarkdown(prepared, !mayChangeEarlierBlocks(prepared), spent);
    if (outcome == Outcome::Unsafe)
        outcome = renderMarkdown(prepared, false, spent);
    if (outcome == Outcome::Done) {
        m_slowUpdates = spent.measuredNs > m_budget.count() ? m_slowUpdates + 1 : 0;
        if (m_slowUpdates >= slowUpdatesForPlain)
            outcome = Outcome::Plain;
    }
    if (outcome == Outcome::Plain) {
        m_plain = true;
        m_regions.clear();
        m_plainText->show(prepared); // our Markdown is no text of its own: it replaces all
        return;
    }
    scrollToEnd(m_view);
}

void MarkdownUpdater::startAnswer()
{
    m_costs.clear();
    m_slowUpdates = 0;
}

MarkdownUpdater::Outcome MarkdownUpdater::renderMarkdown(
    const QString& prepared, bool useCuts, Spending& spent)
{
    const std::optional<Plan> plan = planRegions(prepared, useCuts);
    if (!plan)
        return Outcome::Plain;
    QList<Piece> pieces;
    const Outcome outcome = renderRegions(prepared, *plan, spent, pieces);
    if (outcome != Outcome::Done)
        return outcome;
    spent.measuredNs += spliceRegions(prepared, plan->keep, pieces);
    m_shown = prepared;
    m_font = m_doc.document()->defaultFont();
    return Outcome::Done;
}

std::optional<MarkdownUpdater::Plan> MarkdownUpdater::planRegions(
    const QString& prepared, bool useCuts) const
{
    Plan plan;
    // The regions to keep: those before the last recorded cut that the new text leaves as it was.
    if (useCuts && !m_doc.changed()) {
        const qsizetype common = commonPrefixLength(m_shown, prepared);
        for (qsizetype k = m_regions.size() - 1; k >= 1; --k) {
            if (m_regions[k].stableEnd <= common) {
                plan.keep = k;
                break;
            }
        }
    }
    const qsizetype from = plan.keep ? m_regions[plan.keep].start : 0;
    // The kept regions passed this when they were rendered; `from` starts a top-level block.
    if (isSlowMarkdownShape(QStringView(prepared).sliced(from)))
        return std::nullopt;
    if (useCuts)
        plan.cuts = findMarkdownCuts(prepared, from);
    return plan;
}

MarkdownUpdater::Outcome MarkdownUpdater::renderRegions(
    const QString& prepared, const Plan& plan, Spending& spent, QList<Piece>& pieces)
{
    const qsizetype keep = plan.keep;
    const QList<MarkdownCut>& cuts = plan.cuts;
    m_scratch.setDefaultFont(m_doc.document()->defaultFont());
    m_scratch.setDefaultStyleSheet(m_doc.document()->defaultStyleSheet());
    // Whether the document is still empty where the next region goes: Qt's reader would then
    // start that region's first block differently, so it cannot be rendered alone.
    bool emptyBefore = keep == 0 || m_regions[keep].docStart == 0;
    qsizetype start = keep ? m_regions[keep].start : 0;
    qsizetype stableEnd = keep ? m_regions[keep].stableEnd : 0;
    for (qsizetype i = 0; i <= cuts.size(); ++i) {
        const qsizetype end = i < cuts.size() ? cuts[i].offset : prepared.size();
        Piece piece;
        piece.region.start = start;
        piece.region.stableEnd = stableEnd;
        piece.region.size = end - start;
        const Outcome outcome = renderPiece(
            QStringView(prepared).sliced(start, end - start), start, spent, piece.renderNs);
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
    return Outcome::Done;
}

qint64 MarkdownUpdater::spliceRegions(const QString& prepared, qsizetype keep, QList<Piece>& pieces)
{
    QList<Region> regions = m_regions.first(keep);
    qint64 totalNs = 0;
    m_doc.apply([&](QTextDocument* doc) {
        if (keep == 0)
            doc->clear();
        QTextCursor cursor(doc);
        // One edit for the whole splice: the view lays out the new blocks once, at its end, and
        // not again for every join and format change after each fragment.
        const qint64 spliceStart = nowNs();
        QTextCursor edit(doc);
        edit.beginEditBlock();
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
            const qint64 pieceStart = nowNs();
            cursor.movePosition(QTextCursor::End);
            piece.region.docStart = emptyBlock >= 0 ? emptyBlock - 1 : cursor.position();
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
            piece.spliceNs = nowNs() - pieceStart;
        }
        edit.endEditBlock();
        // The layout at the end belongs to the pieces by their length.
        qint64 editedNs = 0;
        qsizetype editedSize = 0;
        for (const Piece& piece : std::as_const(pieces)) {
            editedNs += piece.spliceNs;
            editedSize += piece.region.size;
        }
        totalNs = nowNs() - spliceStart;
        const qint64 layoutNs = std::max<qint64>(0, totalNs - editedNs);
        for (Piece& piece : pieces) {
            const double share
                = editedSize > 0 ? double(piece.region.size) / double(editedSize) : 1.0;
            const qint64 spliceNs = piece.spliceNs + qint64(double(layoutNs) * share);
            learnSplice(spliceNs, piece.region.size);
            m_costs.record(piece.region.start,
                QStringView(prepared).sliced(piece.region.start, piece.region.size),
                piece.renderNs + spliceNs);
            regions.append(piece.region);
        }
    });
    m_regions = regions;
    return totalNs;
}

MarkdownUpdater::Outcome MarkdownUpdater::renderPiece(
    QStringView text, qsizetype start, Spending& spent, qint64& renderNs)
{
    const qint64 budget = m_budget.count();
    const qsizetype size = text.size();
    const bool first = start == 0;
    const qint64 predicted = m_costs.predict(start, text);
    if (predicted >= 0) {
        if (spent.predictedNs + predicted > budget)
            return Outcome::Plain;
        spent.predictedNs += predicted;
    } else if (size > firstStep) {
        // No record: a long region is rendered in steps of doubling length, so that a region
        // that grows with the square shows it early. Two steps predict the next, as two
        // measurements of a region do.
        Step last, before;
        const auto projected = [&](qsizetype to) {
            return withSplice(std::min(scaledCost(last.ns, last.size, to),
                                  scaledCost(before.ns, before.size, to)),
                to);
        };
        for (qsizetype step = lineEnd(text, firstStep); step < size;
             step = lineEnd(text, 2 * step)) {
            if (before.size > 0 && spent.predictedNs + projected(step) > budget)
                return Outcome::Plain;
            before = last;
            last = Step { step, renderScratch(text.first(step), first) };
            spent.measuredNs += last.ns;
        }
        if (before.size > 0 && spent.predictedNs + projected(size) > budget)
            return Outcome::Plain;
    }
    renderNs = renderScratch(text, first);
    spent.measuredNs += renderNs;
    return Outcome::Done;
}

// Rendering and splicing a region of `size` characters whose rendering took `renderNs`. A splice
// costs at least what rendering did, and at least what a character has cost in this view.
qint64 MarkdownUpdater::withSplice(qint64 renderNs, qsizetype size) const
{
    return renderNs + std::max(renderNs, qint64(m_spliceNsPerChar * double(size)));
}

void MarkdownUpdater::learnSplice(qint64 ns, qsizetype size)
{
    if (size < spliceSampleSize)
        return;
    const double perChar = double(ns) / double(size);
    // Up as soon as two splices in a row show it, down slowly: one cheap splice says little
    // about the next, and one costly one may have paid for something once (a fallback font).
    const double shown = std::min(perChar, m_lastSpliceNsPerChar);
    m_lastSpliceNsPerChar = perChar;
    m_spliceNsPerChar
        = std::max(shown, m_spliceNsPerChar + std::min(0.0, perChar - m_spliceNsPerChar) / 8);
}

qint64 MarkdownUpdater::nowNs() const { return m_clock().count(); }

qint64 MarkdownUpdater::renderScratch(QStringView text, bool first)
{
    const qint64 start = nowNs();
    if (first)
        m_scratch.setMarkdown(text.toString(), answerMarkdownFeatures);
    else
        m_scratch.setMarkdown(leadParagraph % u"\n\n" % text, answerMarkdownFeatures);
    m_codeStyle.apply(&m_scratch);
    return nowNs() - start;
}
