#include "display/boundedplaintext.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

// Enough for a rewrite of the last characters after many short steps.
constexpr qsizetype maxAnchors = 64;

// The characters that QTextCursor::insertText makes a block break of ("\r\n" is one).
bool isBlockBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

// The first place in text[from, to) before which a line feed must go, given that the block there
// already holds `blockLength` characters, or -1; `blockLength` ends as the length of the block up
// to that place.
qsizetype nextPieceBreak(QStringView text, qsizetype from, qsizetype to, qsizetype& blockLength)
{
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        if (isBlockBreak(c)) {
            blockLength = 0;
            continue;
        }
        const bool pairEnd
            = QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (blockLength >= BoundedPlainText::maxBlockLength && !pairEnd)
            return i;
        ++blockLength;
    }
    return -1;
}

// text[from, to) as it goes into the document after a block of `blockLength` characters.
QString withPieceBreaks(QStringView text, qsizetype from, qsizetype to, qsizetype blockLength)
{
    qsizetype at = nextPieceBreak(text, from, to, blockLength);
    if (at < 0)
        return text.sliced(from, to - from).toString();
    QString pieces;
    pieces.reserve(to - from + (to - from) / BoundedPlainText::maxBlockLength + 1);
    qsizetype start = from;
    while (at >= 0) {
        pieces += text.sliced(start, at - start);
        pieces += u'\n';
        start = at;
        blockLength = 0;
        at = nextPieceBreak(text, at, to, blockLength);
    }
    pieces += text.sliced(start, to - start);
    return pieces;
}

} // namespace

qsizetype commonPrefixLength(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    if (a.data() == b.data())
        return n;
    constexpr qsizetype block = 4096;
    qsizetype at = 0;
    while (at + block <= n && std::memcmp(a.data() + at, b.data() + at, block * sizeof(QChar)) == 0)
        at += block;
    const qsizetype end = std::min(n, at + block);
    return std::mismatch(a.begin() + at, a.begin() + end, b.begin() + at).first - a.begin();
}

BoundedPlainText::BoundedPlainText(qsizetype stepLength)
    : m_stepLength(std::max<qsizetype>(stepLength, 2)) // a step that rereads "\r" still advances
{
}

bool BoundedPlainText::fits(QStringView text)
{
    qsizetype blockLength = 0;
    return nextPieceBreak(text, 0, text.size(), blockLength) < 0;
}

QString BoundedPlainText::bounded(QStringView text)
{
    return withPieceBreaks(text, 0, text.size(), 0);
}

bool BoundedPlainText::show(QTextDocument* doc, const QString& text, bool replace)
{
    QTextCursor edit(doc); // one edit with the step (see there)
    edit.beginEditBlock();
    if (!replace) {
        const qsizetype common = commonPrefixLength(QStringView(m_text).first(m_done), text);
        if (common < m_done) {
            // The end was rewritten: go back to the last step that began before the change.
            qsizetype k = m_anchors.size() - 1;
            while (k >= 0 && m_anchors[k].text > common)
                --k;
            if (k < 0) {
                replace = true;
            } else {
                QTextCursor cursor(doc);
                cursor.setPosition(m_anchors[k].doc);
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                m_done = m_anchors[k].text;
                m_anchors.resize(k);
            }
        }
    }
    m_text = text;
    if (replace) {
        m_done = 0;
        m_anchors.clear();
    }
    const bool all = step(doc);
    edit.endEditBlock();
    return all;
}

bool BoundedPlainText::step(QTextDocument* doc)
{
    // An empty text still replaces what the document holds.
    if (m_done > 0 && complete())
        return true;
    QTextCursor cursor(doc);
    // One edit: the view lays out the changed blocks once, and no cursor lays out its block.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    qsizetype from = m_done;
    // "\r\n" is one line break, "\r" then "\n" two: a "\r" at the end is read again with what
    // follows it.
    if (from > 0 && m_text.at(from - 1) == u'\r') {
        cursor.deletePreviousChar();
        --from;
    }
    qsizetype to = std::min(m_text.size(), from + m_stepLength);
    if (to < m_text.size() && to - 1 > m_done && m_text.at(to - 1).isHighSurrogate())
        --to;
    // The first step replaces whatever the document holds, as setPlainText does.
    const bool first = from == 0;
    m_anchors.append({ from, first ? 0 : cursor.position() });
    if (m_anchors.size() > maxAnchors)
        m_anchors.removeFirst();
    const QString piece = withPieceBreaks(m_text, from, to, first ? 0 : cursor.positionInBlock());
    if (first)
        doc->setPlainText(piece);
    else
        cursor.insertText(piece);
    cursor.endEditBlock();
    m_done = to;
    return complete();
}
