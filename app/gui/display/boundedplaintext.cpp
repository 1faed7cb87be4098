#include "display/boundedplaintext.h"

#include <QTextBlock>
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

// Where the document ends, for the text that follows.
struct End {
    qsizetype block = 0; // characters in the last block
    qsizetype line = 0; // characters since the last line break of any kind
};

bool isLineBreak(char16_t c) { return isBlockBreak(c) || c == QChar::LineSeparator; }

// text[from, to) as it goes into a document that ends at `end`, which is moved past it: a line
// feed after every maxBlockLength characters of a line, and a line separator that would make a
// block longer than that ends the block instead. With `join`, the lines of the piece but its
// last go into blocks together (see BoundedPlainText): a line feed, or the text's own line
// separator, becomes a line separator while the block is shorter than `join`.
QString withPieceBreaks(QStringView text, qsizetype from, qsizetype to, End& end, qsizetype join)
{
    constexpr qsizetype maxLine = BoundedPlainText::maxBlockLength;
    qsizetype lastBreak = to - 1;
    while (lastBreak >= from && !isLineBreak(text[lastBreak].unicode()))
        --lastBreak;
    if (lastBreak > from && text[lastBreak] == u'\n' && text[lastBreak - 1] == u'\r')
        --lastBreak; // "\r\n" is one
    QString pieces;
    pieces.reserve(to - from + (to - from) / maxLine + 1);
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        const bool feed = c == u'\n' || c == u'\r' || c == QChar::LineSeparator;
        if (feed && (c == QChar::LineSeparator || (join > 0 && i < lastBreak))) {
            if (c == u'\r' && i + 1 < to && text[i + 1] == u'\n')
                ++i;
            if (end.block < (join > 0 ? join : maxLine)) {
                pieces += QChar(QChar::LineSeparator);
                ++end.block;
                end.line = 0;
            } else {
                pieces += u'\n';
                end = {};
            }
            continue;
        }
        if (isBlockBreak(c)) {
            pieces += QChar(c);
            end = {};
            continue;
        }
        const bool pairEnd
            = QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (end.line >= maxLine && !pairEnd) {
            pieces += u'\n';
            end = {};
        }
        pieces += QChar(c);
        ++end.block;
        ++end.line;
    }
    return pieces;
}

// Whether `text` has a line that needs a line feed of ours.
bool hasLongLine(QStringView text)
{
    qsizetype line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isBlockBreak(c) || c == QChar::LineSeparator) {
            line = 0;
            continue;
        }
        const bool pairEnd
            = QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (line >= BoundedPlainText::maxBlockLength && !pairEnd)
            return true;
        ++line;
    }
    return false;
}

// Where `doc` ends: its last block's length, and how much of it follows the last line break.
End documentEnd(QTextDocument* doc)
{
    const QString last = doc->lastBlock().text();
    return { last.size(), last.size() - last.lastIndexOf(QChar(QChar::LineSeparator)) - 1 };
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

BoundedPlainText::BoundedPlainText(qsizetype stepLength, qsizetype joinLength, int origin)
    : m_stepLength(std::max<qsizetype>(stepLength, 2)) // a step that rereads "\r" still advances
    , m_joinLength(joinLength)
    , m_origin(origin)
    , m_joinedTo(origin)
{
}

bool BoundedPlainText::fits(QStringView text) { return !hasLongLine(text); }

QString BoundedPlainText::bounded(QStringView text)
{
    if (fits(text))
        return text.toString();
    // Line separators are kept, and no block is long enough here for one to end it.
    QString pieces;
    pieces.reserve(text.size() + text.size() / maxBlockLength + 1);
    qsizetype line = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool pairEnd
            = QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (isBlockBreak(c) || c == QChar::LineSeparator) {
            line = 0;
        } else if (line >= maxBlockLength && !pairEnd) {
            pieces += u'\n';
            line = 1;
        } else {
            ++line;
        }
        pieces += QChar(c);
    }
    return pieces;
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
                m_joinedTo = std::min(m_joinedTo, m_anchors[k].doc);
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

bool BoundedPlainText::showPart(QTextDocument* doc, QStringView text)
{
    if (text.size() < m_text.size() || !text.startsWith(m_text))
        return show(doc, text.toString(), false);
    m_text.append(text.sliced(m_text.size()));
    return show(doc, QString(m_text), false);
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
    // The first step replaces whatever the document holds from the origin on, as setPlainText
    // does.
    const bool first = from == 0;
    m_anchors.append({ from, first ? m_origin : cursor.position() });
    if (m_anchors.size() > maxAnchors)
        m_anchors.removeFirst();
    End end = first ? End() : documentEnd(doc);
    const QString piece = withPieceBreaks(m_text, from, to, end, m_joinLength);
    if (first && m_origin == 0) {
        doc->setPlainText(piece);
    } else {
        if (first) {
            cursor.setPosition(m_origin);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.insertText(piece);
    }
    if (first)
        m_joinedTo = m_origin;
    joinSettledLines(doc);
    cursor.endEditBlock();
    m_done = to;
    return complete();
}

// The last line of a step goes into a block of its own, so that the view lays it out alone as it
// grows; a text growing a line at a time leaves a block a line behind, joined now and then, a
// few kilobytes at a time. A line separator takes a block separator's place, so that no
// position in the document moves. (A document does not give back the room of blocks that it has
// had: joining after a step of a mebibyte of short lines would leave the room of all of them.)
void BoundedPlainText::joinSettledLines(QTextDocument* doc)
{
    if (m_joinLength <= 0)
        return;
    const int last = doc->lastBlock().position();
    if (last - m_joinedTo < 4 * m_joinLength)
        return;
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->findBlock(m_joinedTo);
         block.isValid() && block.position() < last;) {
        const int separator = block.position() + block.length() - 1;
        if (block.length() - 1 >= m_joinLength || separator >= last - 1) {
            block = block.next();
            continue;
        }
        cursor.setPosition(separator);
        cursor.setPosition(separator + 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar::LineSeparator));
        block = doc->findBlock(separator);
    }
    m_joinedTo = last;
}

void BoundedPlainText::shift(int delta)
{
    m_origin += delta;
    m_joinedTo += delta;
    for (Anchor& anchor : m_anchors)
        anchor.doc += delta;
}
