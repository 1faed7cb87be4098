#pragma once

#include "inertdocument.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>

#include <chrono>

class QTextEdit;

// Shows successive versions of a Markdown text (the prepared answer so far) in a rich-text view,
// so that after every show() the view's document is what setMarkdown(prepared) with the default
// (GitHub) features would make of it, while the work of one call depends on what changed, not
// on the length of the text.
//
// The text is split at cuts (see markdowncuts.h) into regions of top-level blocks that render
// alone as they do in the whole. The document keeps the regions that lie before the first cut
// that the new text may have moved; the regions from there on are rendered into a scratch
// document and spliced in at the end. A region other than the first is rendered after a dummy
// paragraph, so that Qt's reader starts it with a new block, as it does inside the whole text;
// the dummy is left out of the fragment. Whenever the document changed behind our back (the
// user typed into the view, someone called setMarkdown), its default font changed or the text
// may hold a link reference definition, everything is rendered again.
//
// Time limit. Markdown rendering can cost far more than the text's length suggests (md4c needs
// seconds for a few thousand lines of "]([", tables grow with the square of their rows), and
// the GUI thread must not stall. Each region's cost (rendering plus splicing) is recorded, and
// the cost of rendering it again at its new size is predicted as growing with the square of its
// length. Before a region is rendered, the update's predicted total is checked against the
// budget (0.2 s); a region without a usable record is rendered in steps of doubling size from
// 8 KiB on, each predicted from the step before. If the budget would be overrun, the answer is
// shown as plain text instead, and stays so for as long as the texts shown are the same answer
// growing (each shares with the one before all but at most its last 16 characters, which lets
// the thinking rule move); the first text that does not starts over with Markdown.
class MarkdownUpdater : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `view`.
    explicit MarkdownUpdater(QTextEdit* view);
    ~MarkdownUpdater() override;

    void show(const QString& prepared);

    // Whether the current answer is shown as plain text because Markdown would take too long.
    bool showsPlainText() const { return m_plain; }

    void setBudget(std::chrono::nanoseconds budget) { m_budget = budget; }

private:
    struct Region {
        qsizetype start = 0;
        qsizetype stableEnd = 0; // the text up to here must stay for `start` to remain a cut
        int docStart = 0; // where the region's blocks begin in the view's document
        qsizetype size = 0;
        qint64 costNs = -1; // rendering and splicing, when last done at `size`
    };
    struct Piece {
        Region region;
        qint64 renderNs = 0;
        QTextDocumentFragment fragment;
        QTextCharFormat firstCharFormat;
        bool placeholder = false; // the first region's fragment starts with a stand-in
    };
    enum class Outcome { Done, Unsafe, OverBudget };

    void attach(QTextDocument* doc);
    Outcome renderMarkdown(const QString& prepared, bool useCuts, qint64& spentNs);
    Outcome renderPiece(QStringView text, bool first, qint64 priorNs, qsizetype priorSize,
        qint64& spentNs, qint64& renderNs);
    qint64 renderScratch(QStringView text, bool first);
    void showPlain(const QString& prepared);
    template <typename Edit> void edit(Edit&& change);

    QPointer<QTextEdit> m_view;
    QPointer<QTextDocument> m_doc;
    QMetaObject::Connection m_watch;
    InertDocument m_scratch;
    QString m_shown;
    QList<Region> m_regions;
    QFont m_font;
    bool m_stale = true; // the document may no longer be what we made of m_shown
    bool m_applying = false;
    bool m_plain = false;
    std::chrono::nanoseconds m_budget = std::chrono::milliseconds(200);
};
