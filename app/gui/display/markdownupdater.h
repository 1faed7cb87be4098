#pragma once

#include "display/clock.h"
#include "display/codeblockstyle.h"
#include "display/inertdocument.h"
#include "display/markdowncuts.h"
#include "display/rawupdater.h"
#include "display/regioncosts.h"
#include "display/trackeddocument.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>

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
// Slow Markdown. An update must not stall the GUI thread, and Markdown can cost far more than the
// text's length suggests: md4c needs seconds for a few thousand lines of "]([", tables grow with
// the square of their rows, and Qt lays out every new block of the view at once while it is
// spliced in, at a microsecond or more a character and more still for long runs without a
// break opportunity. What is known to be slow is told by the text's shape (see markdownshape.h):
// such an answer is shown as plain text (see RawUpdater), and stays so for as long as the texts
// shown are the same answer growing (each shares with the one before all but at most its last
// 16 characters, which lets the thinking rule move); the first text that does not starts over
// with Markdown.
//
// The time budget (150 ms, leaving room for the plain-text view's update and the paint) is a
// last resort for what the shape does not tell, and acts on repeated evidence only, since one
// measurement may hold a one-off cost (the first layout of a script that needs a fallback font,
// the thread being preempted): what is shown must not depend on one. Costs are the GUI thread's
// own CPU time by default, from the clock the updater is given. Each region's cost (rendering,
// splicing and the layout that comes with it) is recorded for the answer (see RegionCosts);
// two records of a region predict its cost at a new size as growing with the square of its
// length, and a region whose prediction would overrun what is left of the budget sends the
// answer to plain text before it is rendered. A long region without records is rendered first
// in steps of doubling size from 8 KiB on, two steps predicting the next; its splice is
// predicted from the highest cost per character that two splices in a row into this view have
// shown of late (the layout costs as much for text that md4c reads in a fraction of that time).
// Three updates of one answer in a row over the budget also send it to plain text.
class MarkdownUpdater : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `view`.
    explicit MarkdownUpdater(QTextEdit* view, Clock clock = threadCpuTime);
    ~MarkdownUpdater() override;

    void show(const QString& prepared);
    // The text last given to show(): the Markdown as written, not what Qt would write of the view.
    const QString& text() const { return m_text; }

    // Whether the current answer is shown as plain text because Markdown would take too long.
    bool showsPlainText() const { return m_plain; }
    // Whether all of the last text is in the view (plain text may take several turns).
    bool complete() const;

    void setBudget(std::chrono::nanoseconds budget) { m_budget = budget; }

private:
    struct Region {
        qsizetype start = 0;
        qsizetype stableEnd = 0; // the text up to here must stay for `start` to remain a cut
        int docStart = 0; // where the region's blocks begin in the view's document
        qsizetype size = 0;
    };
    struct Piece {
        Region region;
        qint64 renderNs = 0;
        qint64 spliceNs = 0; // the edit alone, before the layout of the whole splice
        QTextDocumentFragment fragment;
        QTextCharFormat firstCharFormat;
        bool placeholder = false; // the first region's fragment starts with a stand-in
    };
    // Which regions stay and where the text is cut after them.
    struct Plan {
        qsizetype keep = 0; // the regions before this one stay in the document
        QList<MarkdownCut> cuts; // from the first region not kept on; none: one region
    };
    // What an update has cost so far, and what of it was predicted on evidence.
    struct Spending {
        qint64 measuredNs = 0;
        qint64 predictedNs = 0;
    };
    struct Step {
        qsizetype size = 0;
        qint64 ns = -1;
    };
    enum class Outcome { Done, Unsafe, Plain };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void restyle();
    void startAnswer();
    Outcome renderMarkdown(const QString& prepared, bool useCuts, Spending& spent);
    // No plan: the text is slow by its shape, the answer goes in as plain text.
    std::optional<Plan> planRegions(const QString& prepared, bool useCuts) const;
    // Renders each region from the plan's first one on into a fragment, within the budget.
    Outcome renderRegions(
        const QString& prepared, const Plan& plan, Spending& spent, QList<Piece>& pieces);
    // Replaces the regions from `keep` on by the rendered pieces; returns what that cost.
    qint64 spliceRegions(const QString& prepared, qsizetype keep, QList<Piece>& pieces);
    Outcome renderPiece(QStringView text, qsizetype start, Spending& spent, qint64& renderNs);
    qint64 renderScratch(QStringView text, bool first);
    qint64 nowNs() const;
    qint64 withSplice(qint64 renderNs, qsizetype size) const;
    void learnSplice(qint64 ns, qsizetype size);

    QPointer<QTextEdit> m_view;
    Clock m_clock;
    TrackedDocument m_doc;
    InertDocument m_scratch;
    RawUpdater* m_plainText; // shows the answer when it is plain text; a child of the view
    QString m_text; // the last text given, shown or not
    QString m_shown; // the last text rendered as Markdown
    QList<Region> m_regions;
    RegionCosts m_costs; // of the current answer's regions
    QFont m_font;
    CodeBlockStyle m_codeStyle;
    bool m_plain = false;
    int m_slowUpdates = 0; // of the current answer, in a row, over the budget
    std::chrono::nanoseconds m_budget = std::chrono::milliseconds(150);
    double m_spliceNsPerChar; // the highest cost a character of a splice has shown, slowly decaying
    double m_lastSpliceNsPerChar = 0;
};
