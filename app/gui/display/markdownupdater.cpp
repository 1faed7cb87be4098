#include "display/markdownupdater.h"

#include "display/answerview.h"
#include "display/markdowncuts.h"
#include "display/markdownshape.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QSignalBlocker>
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
// The regions that one turn renders and splices, in characters (the region that crosses it is
// the last): some 30 ms, and a few megabytes of fragments, at most.
constexpr qsizetype stepLength = 32 * 1024;
// Folds go in batches: past the rendered limit by this part of it, back down to the limit, so
// that an answer streaming past it does not move blocks with every update.
constexpr qsizetype foldSlackDivisor = 4;
// A document keeps every format it ever held (each list and table has formats of its own): once
// regions of this many times the rendered limit have been folded away, the document is copied
// into itself, with only the formats still in use (see compactFormats()).
constexpr qsizetype compactionFactor = 4;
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

// Updates in a row of one answer over the budget that show their regions as plain text.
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

// A plain region as it is shown: its text without the line breaks that end it, since the next
// region begins a block of its own.
QStringView plainOf(QStringView region)
{
    qsizetype size = region.size();
    while (size > 0 && (region[size - 1] == u'\n' || region[size - 1] == u'\r'))
        --size;
    return region.first(size);
}

} // namespace

MarkdownUpdater::MarkdownUpdater(QTextEdit* view, Clock clock)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_clock(std::move(clock))
    , m_codeStyle(view->palette())
    , m_spliceNsPerChar(firstSpliceNsPerChar)
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // A selection across folded regions is copied with their Markdown, so that a copy holds
    // every word.
    if (auto* answerView = qobject_cast<AnswerView*>(view)) {
        answerView->setSelectionText(
            [self = QPointer(this)](int from, int to) -> std::optional<QString> {
                if (!self || self->foldedRegions() == 0)
                    return std::nullopt;
                return self->plainText(from, to);
            });
    }
    m_steps.setSingleShot(true);
    m_steps.setInterval(0);
    connect(&m_steps, &QTimer::timeout, this, [this] {
        if (!m_view)
            return;
        const bool rendering = m_renderDue;
        turn();
        if (rendering)
            scrollToEnd(m_view);
    });
    // What comes into sight is rendered, once the view has scrolled there. At the end, where
    // the view follows the answer, nothing near is folded (see foldDistant()).
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value < m_view->verticalScrollBar()->maximum() && foldedRegions() > 0) {
            m_unfoldDue = true;
            m_steps.start();
        }
    });
}

MarkdownUpdater::~MarkdownUpdater() = default;

bool MarkdownUpdater::showsPlainText() const
{
    return std::any_of(m_regions.cbegin(), m_regions.cend(),
        [](const MarkdownRegion& region) { return region.plain; });
}

qsizetype MarkdownUpdater::foldedRegions() const
{
    return std::count_if(m_regions.cbegin(), m_regions.cend(),
        [](const MarkdownRegion& region) { return region.folded; });
}

bool MarkdownUpdater::pending() const
{
    return m_next || m_redoFrom >= 0 || (m_plainTail && !m_plainTail->text.complete());
}

bool MarkdownUpdater::complete() const { return !m_renderDue && !m_unfoldDue; }

bool MarkdownUpdater::eventFilter(QObject* watched, QEvent* event)
{
    // Only parent() is compared: the view, which sends events while it is destroyed, is then no
    // QTextEdit any more.
    if (watched == parent() && event->type() == QEvent::PaletteChange)
        restyle();
    if (watched == m_viewport && event->type() == QEvent::Resize && foldedRegions() > 0) {
        m_unfoldDue = true;
        m_steps.start();
    }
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
    if (!m_doc.changed())
        m_doc.apply([&](QTextDocument* doc) { m_codeStyle.apply(doc); });
}

void MarkdownUpdater::show(const QString& prepared)
{
    if (!m_view)
        return;
    m_text = prepared;
    QTextDocument* doc = m_view->document();
    m_doc.follow(doc);
    if (!grows(m_shown, prepared))
        startAnswer();
    if (doc->defaultFont() != m_font)
        m_doc.setChanged(); // paragraph spacing and code font follow the default font
    m_renderDue = true;
    turn();
    scrollToEnd(m_view);
}

void MarkdownUpdater::startAnswer()
{
    m_costs.clear();
    m_plainStarts.clear();
    m_slowUpdates = 0;
}

void MarkdownUpdater::turn()
{
    m_doc.follow(m_view->document());
    if (m_renderDue)
        render();
    // What is rendered goes at the end, where the view follows it: folds come into sight only
    // as the view scrolls or grows.
    const bool unfold = std::exchange(m_unfoldDue, false);
    if (!m_doc.changed()) {
        if (unfold)
            unfoldNear();
        foldDistant();
    }
    if (m_renderDue || m_unfoldDue)
        m_steps.start();
}

void MarkdownUpdater::render()
{
    // A plain region going in a step at a time, the text as it was: the next step, and nothing
    // to plan again.
    if (m_plainTail && !m_plainTail->text.complete() && m_text.isSharedWith(m_shown) && !m_next
        && m_redoFrom < 0 && !m_doc.changed()) {
        m_doc.apply([&](QTextDocument* doc) { m_plainTail->text.step(doc); });
        m_renderDue = pending();
        return;
    }
    Spending spent;
    Outcome outcome = renderMarkdown(m_text, !mayChangeEarlierBlocks(m_text), spent);
    if (outcome == Outcome::Unsafe)
        renderMarkdown(m_text, false, spent);
    m_slowUpdates = spent.measuredNs > m_budget.count() ? m_slowUpdates + 1 : 0;
    if (m_slowUpdates >= slowUpdatesForPlain) {
        // The Markdown regions of this turn go to plain text, at once.
        m_slowUpdates = 0;
        for (qsizetype k = m_regions.size() - 1; k >= 0 && m_regions[k].start >= spent.from; --k) {
            if (!m_regions[k].plain) {
                m_plainStarts.insert(m_regions[k].start);
                m_redoFrom = k;
            }
        }
        if (m_redoFrom >= 0) {
            Spending again;
            renderMarkdown(m_text, !mayChangeEarlierBlocks(m_text), again);
        }
    }
    m_renderDue = pending();
}

MarkdownUpdater::Outcome MarkdownUpdater::renderMarkdown(
    const QString& prepared, bool useCuts, Spending& spent)
{
    const Plan plan = planRegions(prepared, useCuts);
    spent.from = plan.from;
    QList<Piece> pieces;
    const Outcome outcome = renderRegions(prepared, plan, spent, pieces);
    if (outcome != Outcome::Done)
        return outcome;
    spent.measuredNs += spliceRegions(prepared, plan, pieces);
    m_shown = prepared;
    m_font = m_doc.document()->defaultFont();
    return Outcome::Done;
}

MarkdownUpdater::Plan MarkdownUpdater::planRegions(const QString& prepared, bool useCuts) const
{
    Plan plan;
    // The regions to keep: those before the last recorded cut that the new text leaves as it
    // was, or all of them where a turn left off at a cut that stays.
    if (useCuts && !m_doc.changed()) {
        const qsizetype common = commonPrefixLength(m_shown, prepared);
        if (m_next && m_next->stableEnd <= common) {
            plan.keep = m_regions.size();
        } else {
            for (qsizetype k = m_regions.size() - 1; k >= 1; --k) {
                if (m_regions[k].stableEnd <= common) {
                    plan.keep = k;
                    break;
                }
            }
        }
        if (m_redoFrom >= 0)
            plan.keep = std::min(plan.keep, m_redoFrom);
        // A plain region that has not all gone in yet goes on.
        if (m_plainTail && !m_plainTail->text.complete() && !m_regions.isEmpty()
            && m_regions.constLast().start == m_plainTail->start)
            plan.keep = std::min(plan.keep, m_regions.size() - 1);
    }
    if (plan.keep < m_regions.size()) {
        plan.from = plan.keep ? m_regions[plan.keep].start : 0;
        plan.fromStable = plan.keep ? m_regions[plan.keep].stableEnd : 0;
    } else if (plan.keep > 0) {
        plan.from = m_next->offset;
        plan.fromStable = m_next->stableEnd;
    }
    if (useCuts)
        plan.cuts = findMarkdownCuts(prepared, plan.from, plan.from + stepLength);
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
    bool emptyBefore = keep == 0
        || (keep < m_regions.size() ? m_regions[keep].docStart == 0
                                    : m_doc.document()->characterCount() <= 1);
    qsizetype start = plan.from;
    qsizetype stableEnd = plan.fromStable;
    // The cuts were looked for a step ahead only: past the last one found, the text waits.
    const bool limited = !cuts.isEmpty() && cuts.constLast().offset >= plan.from + stepLength;
    const qsizetype count = limited ? cuts.size() : cuts.size() + 1;
    qsizetype batch = 0;
    m_next.reset();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype end = i < cuts.size() ? cuts[i].offset : prepared.size();
        const QStringView text = QStringView(prepared).sliced(start, end - start);
        Piece piece;
        piece.region.start = start;
        piece.region.stableEnd = stableEnd;
        piece.region.size = end - start;
        bool plain = m_plainStarts.contains(start) || isSlowMarkdownShape(text);
        if (!plain) {
            const Outcome outcome = renderPiece(text, start, spent, piece.renderNs);
            if (outcome == Outcome::Plain)
                plain = true;
            else if (!takeFragment(start == 0, emptyBefore, piece))
                return Outcome::Unsafe;
        }
        if (plain) {
            m_plainStarts.insert(start);
            piece.region.plain = true;
            // The plain region that the document ends with grows in place.
            piece.extend = i == 0 && keep + 1 == m_regions.size() && m_plainTail
                && m_plainTail->start == start;
            emptyBefore = emptyBefore && text.isEmpty();
        } else if (start == 0) {
            emptyBefore = m_scratch.isEmpty();
        }
        pieces.append(piece);
        if (i == cuts.size())
            break;
        start = cuts[i].offset;
        stableEnd = cuts[i].stableEnd;
        // A plain region goes in a step at a time (see BoundedPlainText); what follows it waits.
        batch += plain ? std::min(text.size(), plainStep) : text.size();
        if (batch >= stepLength || (plain && text.size() > plainStep) || i + 1 == count) {
            m_next = cuts[i];
            break;
        }
    }
    return Outcome::Done;
}

bool MarkdownUpdater::takeFragment(bool first, bool emptyBefore, Piece& piece)
{
    if (first) {
        // Pasted at the start of a document, a fragment brings the format of its first block
        // along only if that block holds a character: give an empty one a stand-in, removed
        // again after the splice.
        piece.placeholder = m_scratch.firstBlock().length() == 1;
        if (piece.placeholder)
            QTextCursor(&m_scratch).insertText(leadParagraph);
        piece.fragment = QTextDocumentFragment(&m_scratch);
        return true;
    }
    if (emptyBefore)
        return false;
    // The lead paragraph must come out as it went in: Qt's reader attaches an empty list to the
    // block before it, for one.
    const QTextBlock lead = m_scratch.begin();
    if (lead.text() != leadParagraph || lead.textList() != nullptr
        || lead.blockFormat().headingLevel() != 0
        || lead.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker)
        return false;
    // A region that renders to nothing would leave the blocks around it to be joined.
    if (!lead.next().isValid())
        return false;
    QTextCursor cursor(&m_scratch);
    cursor.setPosition(lead.position() + lead.length() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    piece.fragment = cursor.selection();
    piece.firstCharFormat = lead.next().charFormat();
    return true;
}

qint64 MarkdownUpdater::spliceRegions(
    const QString& prepared, const Plan& plan, QList<Piece>& pieces)
{
    const qsizetype keep = plan.keep;
    const bool extend = !pieces.isEmpty() && pieces.constFirst().extend;
    if (!extend)
        m_plainTail.reset(); // its region goes, or stays as it is
    qint64 totalNs = 0;
    m_doc.apply([&](QTextDocument* doc) {
        m_folder.cutAt(doc, keep);
        QList<MarkdownRegion> regions = m_regions.first(keep);
        if (keep == 0 && !extend)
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
        if (keep > 0 && !extend) {
            const int keptEnd
                = keep < m_regions.size() ? m_regions[keep].docStart : doc->characterCount() - 1;
            if (keptEnd < doc->characterCount() - 1) {
                emptyBlock = keptEnd + 1;
                cursor.setPosition(emptyBlock);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
        }
        for (Piece& piece : pieces) {
            const qint64 pieceStart = nowNs();
            if (piece.region.plain) {
                splicePlain(doc, prepared, piece, emptyBlock);
                piece.spliceNs = nowNs() - pieceStart;
                continue;
            }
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
        m_costs.dropBefore(plan.from);
        for (Piece& piece : pieces) {
            const double share
                = editedSize > 0 ? double(piece.region.size) / double(editedSize) : 1.0;
            const qint64 spliceNs = piece.spliceNs + qint64(double(layoutNs) * share);
            if (!piece.region.plain) {
                learnSplice(spliceNs, piece.region.size);
                m_costs.record(piece.region.start,
                    QStringView(prepared).sliced(piece.region.start, piece.region.size),
                    piece.renderNs + spliceNs);
            }
            regions.append(piece.region);
        }
        m_regions = regions;
    });
    // A plain region that more regions follow no longer grows.
    if (m_plainTail && m_regions.constLast().start != m_plainTail->start)
        m_plainTail.reset();
    m_redoFrom = -1;
    return totalNs;
}

// A plain region begins a block of its own, as the first block of the document, in the empty
// block left after the kept ones, or after a separator at the end; its text goes in a step at a
// time from there, and grows in place while the document ends with it.
void MarkdownUpdater::splicePlain(
    QTextDocument* doc, const QString& prepared, Piece& piece, int& emptyBlock)
{
    const QStringView text
        = plainOf(QStringView(prepared).sliced(piece.region.start, piece.region.size));
    if (piece.extend) {
        piece.region.docStart = m_regions.constLast().docStart;
        m_plainTail->text.showPart(doc, text);
        return;
    }
    QTextCursor cursor(doc);
    int origin = 0;
    if (emptyBlock >= 0) {
        cursor.setPosition(emptyBlock);
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        piece.region.docStart = emptyBlock - 1;
        origin = emptyBlock;
        emptyBlock = -1;
    } else if (piece.region.start > 0) {
        cursor.movePosition(QTextCursor::End);
        piece.region.docStart = cursor.position();
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        origin = cursor.position();
    }
    m_plainTail.emplace(PlainTail { piece.region.start, BoundedPlainText(plainStep, 0, origin) });
    m_plainTail->text.show(doc, text.toString(), true);
}

MarkdownUpdater::ViewAnchor MarkdownUpdater::viewAnchor() const
{
    const QScrollBar* bar = m_view->verticalScrollBar();
    ViewAnchor anchor;
    anchor.atEnd = bar->value() >= bar->maximum();
    if (m_regions.isEmpty())
        return anchor;
    QTextDocument* doc = m_doc.document();
    anchor.region = m_folder.regionAt(doc, bar->value());
    anchor.offset = bar->value() - m_folder.top(doc, anchor.region);
    return anchor;
}

qreal MarkdownUpdater::viewTop(const ViewAnchor& anchor) const
{
    QTextDocument* doc = m_doc.document();
    if (anchor.atEnd)
        return doc->documentLayout()->documentSize().height() - m_view->viewport()->height();
    return m_folder.top(doc, anchor.region) + anchor.offset;
}

// Where the view's top was: the scroll bar follows the document's new size a turn later, so the
// value is set again then.
void MarkdownUpdater::restore(const ViewAnchor& anchor)
{
    const auto apply = [this, anchor] {
        if (!m_view || m_regions.isEmpty() || anchor.region >= m_regions.size())
            return;
        QScrollBar* bar = m_view->verticalScrollBar();
        const QSignalBlocker quiet(bar);
        bar->setValue(anchor.atEnd ? bar->maximum() : qRound(viewTop(anchor)));
        m_view->viewport()->update();
    };
    apply();
    QTimer::singleShot(0, this, apply);
}

std::pair<qsizetype, qsizetype> MarkdownUpdater::nearRegions(const ViewAnchor& anchor) const
{
    QTextDocument* doc = m_doc.document();
    const qreal top = viewTop(anchor);
    const qreal height = std::max(m_view->viewport()->height(), 1);
    return { m_folder.regionAt(doc, top - height), m_folder.regionAt(doc, top + 2 * height) };
}

void MarkdownUpdater::unfoldNear()
{
    if (foldedRegions() == 0)
        return;
    const ViewAnchor anchor = viewAnchor();
    qsizetype rendered = 0;
    bool changed = false;
    for (;;) {
        const auto [first, last] = nearRegions(anchor);
        qsizetype k = first;
        while (k <= last && !m_regions[k].folded)
            ++k;
        if (k > last)
            break;
        if (rendered >= stepLength) {
            m_unfoldDue = true; // the next turn goes on
            break;
        }
        const MarkdownRegion region = m_regions[k];
        renderScratch(QStringView(m_shown).sliced(region.start, region.size), false);
        Piece piece;
        if (!takeFragment(false, false, piece))
            break; // it rendered alone before, at this place: it does again
        m_doc.apply([&](QTextDocument* doc) { m_folder.unfold(doc, k, piece.fragment); });
        rendered += region.size;
        changed = true;
    }
    if (changed)
        restore(anchor);
}

void MarkdownUpdater::foldDistant()
{
    qsizetype unfolded = 0;
    for (const MarkdownRegion& region : std::as_const(m_regions))
        unfolded += region.folded ? 0 : region.size;
    if (unfolded <= m_renderedLimit + m_renderedLimit / foldSlackDivisor)
        return;
    const ViewAnchor anchor = viewAnchor();
    const auto [nearFirst, nearLast] = nearRegions(anchor);
    // The first region has no separator before it, and the last two are rendered again as the
    // answer grows; plain ones go in a step at a time, and stay.
    const auto foldable = [&](qsizetype k) {
        const MarkdownRegion& region = m_regions[k];
        return k >= 1 && k + 2 < m_regions.size() && !region.folded && !region.plain
            && (k < nearFirst || k > nearLast);
    };
    // The farthest first, from either side of what is in sight.
    QList<bool> marked(m_regions.size(), false);
    qsizetype low = 1, high = m_regions.size() - 3;
    while (unfolded > m_renderedLimit) {
        while (low < nearFirst && !foldable(low))
            ++low;
        while (high > nearLast && !foldable(high))
            --high;
        const bool canLow = low < nearFirst && foldable(low);
        const bool canHigh = high > nearLast && foldable(high);
        if (!canLow && !canHigh)
            break;
        const qsizetype k
            = canLow && (!canHigh || nearFirst - low >= high - nearLast) ? low++ : high--;
        marked[k] = true;
        unfolded -= m_regions[k].size;
    }
    // From the end, so that the regions still to fold keep their places.
    m_doc.apply([&](QTextDocument* doc) {
        for (qsizetype last = m_regions.size() - 1; last >= 1; --last) {
            if (!marked[last])
                continue;
            qsizetype first = last;
            while (first > 1 && marked[first - 1])
                --first;
            m_folder.fold(doc, first, last);
            last = first;
        }
    });
    for (qsizetype k = 0; k < marked.size(); ++k)
        m_foldedSinceCompaction += marked[k] ? m_regions[k].size : 0;
    if (m_foldedSinceCompaction > compactionFactor * m_renderedLimit)
        compactFormats();
    restore(anchor);
}

// The formats of the folded regions' lists and tables stay in the document's collection, some
// 200 bytes each: for an answer of 4 MiB, 27,000 of them, 5.5 MB, where 2,000 are in use. A
// copy of the document holds those in use alone. It costs a copy of what is rendered, within the
// rendered limit, and a layout of it.
void MarkdownUpdater::compactFormats()
{
    m_foldedSinceCompaction = 0;
    m_doc.apply([&](QTextDocument* doc) {
        const QTextDocumentFragment whole(doc);
        const QTextBlockFormat firstFormat = doc->firstBlock().blockFormat();
        const QTextCharFormat firstCharFormat = doc->firstBlock().charFormat();
        doc->clear();
        QTextCursor cursor(doc);
        cursor.setBlockFormat(firstFormat);
        cursor.setBlockCharFormat(firstCharFormat);
        cursor.insertFragment(whole);
    });
}

QString MarkdownUpdater::plainText(int from, int to) const
{
    QTextDocument* doc = m_doc.document();
    if (!doc)
        return {};
    QString text;
    int at = from;
    for (qsizetype k = 0; k < m_regions.size(); ++k) {
        if (!m_regions[k].folded || k != m_folder.runStart(k))
            continue;
        const int placeholder = m_regions[k].docStart + 1;
        if (placeholder < from || placeholder >= to)
            continue;
        QTextCursor cursor(doc);
        cursor.setPosition(at);
        cursor.setPosition(placeholder, QTextCursor::KeepAnchor);
        text += QTextDocumentFragment(cursor).toPlainText();
        for (qsizetype i = k; i <= m_folder.runEnd(k); ++i)
            text += plainOf(QStringView(m_shown).sliced(m_regions[i].start, m_regions[i].size))
                % u'\n';
        at = placeholder + 1;
    }
    QTextCursor cursor(doc);
    cursor.setPosition(at);
    cursor.setPosition(std::max(at, to), QTextCursor::KeepAnchor);
    return text + QTextDocumentFragment(cursor).toPlainText();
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
