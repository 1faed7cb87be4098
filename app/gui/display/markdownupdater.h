#pragma once

#include "display/boundedplaintext.h"
#include "display/clock.h"
#include "display/codeblockstyle.h"
#include "display/inertdocument.h"
#include "display/markdowncuts.h"
#include "display/markdownregion.h"
#include "display/regioncosts.h"
#include "display/regionfolder.h"
#include "display/trackeddocument.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>
#include <QTimer>

#include <chrono>
#include <optional>

class QTextEdit;

// How answers are read as Markdown: GitHub's dialect, with raw HTML taken as the text it is.
// Qt's reader would lose everything after an unclosed or unknown tag (std::vector<int>, <br>,
// a<b, <T>), which models write all the time; balanced tags such as <b>x</b> now show as
// written too.
inline constexpr QTextDocument::MarkdownFeatures answerMarkdownFeatures
    = QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub)
    | QTextDocument::MarkdownNoHTML;

// Shows successive versions of a Markdown text (the prepared answer so far) in a rich-text view,
// and keeps the view scrolled to its end, so that after every show() the view's document is what
// setMarkdown(prepared, answerMarkdownFeatures) would make of it, while the work of one call
// depends on what changed, not on the length of the text.
//
// The text is split at cuts (see markdowncuts.h) into regions of top-level blocks that render
// alone as they do in the whole. The document keeps the regions that lie before the first cut
// that the new text may have moved; the regions from there on are rendered into a scratch
// document and spliced in at the end. A region other than the first is rendered after a dummy
// paragraph, so that Qt's reader starts it with a new block, as it does inside the whole text;
// the dummy is left out of the fragment. Whenever the document changed behind our back (the
// user typed into the view, someone called setMarkdown), its default font changed or the text
// may hold a link reference definition, everything is rendered again. Code blocks are styled as
// they are rendered (see codeblockstyle.h), and styled again in the view when its palette changes.
//
// One turn of the event loop renders and splices regions of about stepLength characters, and
// the next turns go on with the rest, so that what a turn costs, in time and in memory (each
// region's fragment is a document of its own), is bounded by that and not by what arrived at
// once. complete() says when all of the text is in. An answer longer than the rendered limit
// (defaultRenderedLimit, or setRenderedLimit()) is held rendered only where the view shows it:
// regions far from what is in sight are folded into placeholders of their height (see
// RegionFolder), and rendered again as the view scrolls to them; a copy of a selection holds a
// folded region's Markdown source (plainText()).
//
// Slow Markdown. An update must not stall the GUI thread, and Markdown can cost far more than the
// text's length suggests: md4c needs seconds for a few thousand lines of "]([", tables grow with
// the square of their rows, and Qt lays out every new block of the view at once while it is
// spliced in, at a microsecond or more a character and more still for long runs without a
// break opportunity. What is known to be slow is told by a region's shape (see markdownshape.h):
// such a region is shown as its plain text, bounded as the raw view shows a text (see
// BoundedPlainText), and stays so for as long as the texts shown are the same answer growing
// (each shares with the one before all but at most its last 16 characters, which lets the
// thinking rule move); the first text that does not starts over with Markdown. The regions before
// and after a slow one keep their Markdown: what was rendered is never shown as source again.
//
// The time budget (150 ms, leaving room for the plain-text view's update and the paint) is a
// last resort for what the shape does not tell, and acts on repeated evidence only, since one
// measurement may hold a one-off cost (the first layout of a script that needs a fallback font,
// the thread being preempted): what is shown must not depend on one. Costs are the GUI thread's
// own CPU time by default, from the clock the updater is given. Each region's cost (rendering,
// splicing and the layout that comes with it) is recorded for the answer (see RegionCosts);
// two records of a region predict its cost at a new size as growing with the square of its
// length, and a region whose prediction would overrun what is left of the budget is shown as
// plain text before it is rendered. A long region without records is rendered first in steps of
// doubling size from 8 KiB on, two steps predicting the next; its splice is predicted from the
// highest cost per character that two splices in a row into this view have shown of late (the
// layout costs as much for text that md4c reads in a fraction of that time). Three turns of one
// answer in a row over the budget show the regions rendered in the third as plain text.
class MarkdownUpdater : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `view`.
    explicit MarkdownUpdater(QTextEdit* view, Clock clock = threadCpuTime);
    ~MarkdownUpdater() override;

    void show(const QString& prepared);
    // The text last given to show(): the Markdown as written, not what Qt would write of the view.
    const QString& text() const { return m_text; }

    // Whether part of the current answer is shown as plain text because its Markdown is slow.
    bool showsPlainText() const;
    // Whether all of the last text is in the view, rendered where it is in sight.
    bool complete() const;
    // The view's document from `from` to `to` as plain text, as a copy takes it, with the
    // Markdown of folded regions where their placeholders stand.
    QString plainText(int from, int to) const;

    void setBudget(std::chrono::nanoseconds budget) { m_budget = budget; }

    // Some 4 MB of the view's memory: about twenty screens of an answer.
    static constexpr qsizetype defaultRenderedLimit = 64 * 1024;
    // How many characters of an answer the view holds rendered at most, besides its first and
    // last regions and what is in sight.
    void setRenderedLimit(qsizetype characters) { m_renderedLimit = characters; }
    // Regions of the current answer folded away.
    qsizetype foldedRegions() const;

private:
    struct Piece {
        MarkdownRegion region;
        qint64 renderNs = 0;
        qint64 spliceNs = 0; // the edit alone, before the layout of the whole splice
        QTextDocumentFragment fragment;
        QTextCharFormat firstCharFormat;
        bool placeholder = false; // the first region's fragment starts with a stand-in
        bool extend = false; // a plain region that the document ends with, grown in place
    };
    // Which regions stay and where the text is cut after them.
    struct Plan {
        qsizetype keep = 0; // the regions before this one stay in the document
        qsizetype from = 0; // where the first region not kept begins
        qsizetype fromStable = 0; // and its stableEnd
        QList<MarkdownCut> cuts; // after `from`; none: one region
    };
    // What an update has cost so far, and what of it was predicted on evidence.
    struct Spending {
        qint64 measuredNs = 0;
        qint64 predictedNs = 0;
        qsizetype from = 0; // where the update's regions begin
    };
    struct Step {
        qsizetype size = 0;
        qint64 ns = -1;
    };
    enum class Outcome { Done, Unsafe, Plain };
    // The plain region that the document ends with, while it may grow in place.
    struct PlainTail {
        qsizetype start = 0;
        BoundedPlainText text;
    };
    // Where the view's top stands: in which region, and how far below its top.
    struct ViewAnchor {
        qsizetype region = 0;
        qreal offset = 0;
        bool atEnd = true;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void restyle();
    void startAnswer();
    void turn(); // one turn's work: what is left to render, then folds
    void render();
    Outcome renderMarkdown(const QString& prepared, bool useCuts, Spending& spent);
    Plan planRegions(const QString& prepared, bool useCuts) const;
    // Renders the regions from the plan's first one on into pieces, about stepLength characters
    // of them, within the budget.
    Outcome renderRegions(
        const QString& prepared, const Plan& plan, Spending& spent, QList<Piece>& pieces);
    // Takes what the scratch document holds as the fragment of a region; false where the
    // region does not render alone as in the whole.
    bool takeFragment(bool first, bool emptyBefore, Piece& piece);
    // Replaces the regions from the plan's `keep` on by the pieces; returns what that cost.
    qint64 spliceRegions(const QString& prepared, const Plan& plan, QList<Piece>& pieces);
    void splicePlain(QTextDocument* doc, const QString& prepared, Piece& piece, int& emptyBlock);
    Outcome renderPiece(QStringView text, qsizetype start, Spending& spent, qint64& renderNs);
    qint64 renderScratch(QStringView text, bool first);
    qint64 nowNs() const;
    qint64 withSplice(qint64 renderNs, qsizetype size) const;
    void learnSplice(qint64 ns, qsizetype size);
    bool pending() const;

    ViewAnchor viewAnchor() const;
    qreal viewTop(const ViewAnchor& anchor) const;
    void restore(const ViewAnchor& anchor);
    // The regions in sight, with a screen above and below.
    std::pair<qsizetype, qsizetype> nearRegions(const ViewAnchor& anchor) const;
    void unfoldNear();
    void foldDistant();
    void compactFormats();

    QPointer<QTextEdit> m_view;
    const QObject* m_viewport; // compared only, also while the view goes
    Clock m_clock;
    TrackedDocument m_doc;
    InertDocument m_scratch;
    QString m_text; // the last text given, shown or not
    QString m_shown; // the last text rendered as Markdown
    QList<MarkdownRegion> m_regions;
    RegionFolder m_folder { m_regions };
    std::optional<MarkdownCut> m_next; // where the regions not rendered yet begin
    std::optional<PlainTail> m_plainTail;
    QSet<qsizetype> m_plainStarts; // of the current answer's regions shown as plain text
    qsizetype m_redoFrom = -1; // a region to render again, as plain text
    bool m_renderDue = false;
    bool m_unfoldDue = false;
    QTimer m_steps; // the next turn's work
    RegionCosts m_costs; // of the current answer's regions
    QFont m_font;
    CodeBlockStyle m_codeStyle;
    int m_slowUpdates = 0; // of the current answer, in a row, over the budget
    std::chrono::nanoseconds m_budget = std::chrono::milliseconds(150);
    qsizetype m_renderedLimit = defaultRenderedLimit;
    qsizetype m_foldedSinceCompaction = 0; // characters
    double m_spliceNsPerChar; // the highest cost a character of a splice has shown, slowly decaying
    double m_lastSpliceNsPerChar = 0;
};
