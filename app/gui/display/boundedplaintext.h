#pragma once

#include <QList>
#include <QString>
#include <QStringView>

class QTextDocument;

// The common prefix of two texts, at the speed of memcmp.
qsizetype commonPrefixLength(QStringView a, QStringView b);

// Shows successive versions of a plain text in a text document, as setPlainText would, with two
// bounds on what one call costs the GUI thread, where Qt's text layout is the cost:
//
// - No line is longer than maxBlockLength characters: a longer line goes into the document as
//   lines of that length, each ending with a line break that the text does not have. Qt lays
//   out a whole block again whenever it changes, and a block without a break opportunity takes
//   time growing with the square of its length (a line of 1 MiB of "x": 47 s), so an unbounded
//   line would stall the window with every character added to it.
// - One call puts at most `stepLength` characters of the text into the document; step() puts in
//   the next ones. Qt lays out the new text of a rich-text view at once, at about a microsecond a
//   character, so a megabyte arriving in one answer is shown over several turns of the event loop.
//
// A document costs some hundreds of bytes for every block, laid out or not: a text of short
// lines costs many times its own size. With `joinLength`, lines that the text has gone on past
// are put into blocks together, the line breaks between them made line separators (a copy gives
// them back as line feeds), until a block holds `joinLength` characters; the line still growing
// keeps a block of its own, which the view lays out again with every character added.
//
// While each text extends the one before (or rewrites only its last characters), only what is
// new goes into the document. The caller says when the document may no longer hold what was put
// there; everything is then replaced. The text may begin inside a document, at `origin`: what
// comes before it is not ours, and the text always runs to the document's end.
class BoundedPlainText {
public:
    // Far beyond the lines of any real answer, and short enough that Qt lays out such a block
    // without a break opportunity in some 20 ms.
    static constexpr qsizetype maxBlockLength = 8192;

    explicit BoundedPlainText(qsizetype stepLength, qsizetype joinLength = 0, int origin = 0);

    // Whether `text` shown as plain text has no line longer than maxBlockLength.
    static bool fits(QStringView text);
    // What the document holds once all of `text` is in it, read as plain text: the text with a
    // line feed after every maxBlockLength characters of a line (a surrogate pair is never split).
    static QString bounded(QStringView text);

    // Makes `doc` show `text`, replacing everything (from the origin on) if `replace`. Returns
    // true once all of the text is in the document; false while step() has more to put in.
    bool show(QTextDocument* doc, const QString& text, bool replace);
    // The same for a text that is part of a longer one: kept as a copy of ours, to which what a
    // text that extends the one before adds is appended.
    bool showPart(QTextDocument* doc, QStringView text);
    bool step(QTextDocument* doc);
    bool complete() const { return m_done == m_text.size(); }
    const QString& text() const { return m_text; }
    // Someone else's edit before the origin moved everything of ours by `delta` characters.
    void shift(int delta);

private:
    // A place where the document ended: the text up to `text` fills the document up to `doc`.
    struct Anchor {
        qsizetype text = 0;
        int doc = 0;
    };

    void joinSettledLines(QTextDocument* doc);

    qsizetype m_stepLength;
    qsizetype m_joinLength;
    int m_origin;
    int m_joinedTo; // the lines before this place in the document are joined
    QString m_text;
    qsizetype m_done = 0; // how much of m_text the document holds
    QList<Anchor> m_anchors; // the last few places where a step began, for rewrites of the end
};
