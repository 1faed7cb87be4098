#include "display/markdowncuts.h"

#include "display/boundedplaintext.h"

// How the cuts are found. CommonMark reads blocks line by line: a block, once a later line has
// closed it, stays as it is, whatever follows. A blank line followed by a line that starts at the
// first column closes every open block except two: a fenced code block (a fence takes everything
// up to its closing fence) and a list (a new item of the same list continues it). Raw HTML,
// which could run up to an end marker, is no block here: answers are read with HTML as text
// (answerMarkdownFeatures). The scan therefore tracks the fences at the top level, and the items
// of a top-level list far enough to tell whether a fence line belongs to an item or stands at the
// top level; where that cannot be told for sure it stops, and the rest of the text stays in one
// region, rendered as a whole.
//
// Qt's Markdown reader adds state of its own that crosses block boundaries: a task list item
// leaves its check box on later paragraphs, an empty list attaches itself to the block before
// it, and a table that follows a code block, a block quote or a horizontal rule gets an extra
// empty line. So task items end the scan, and a cut is placed only before a line that starts a
// paragraph, a heading or a list item with text (possibly in a block quote), never before a
// table, a rule or a code fence.

namespace {

constexpr int tabStop = 4;

struct Line {
    QStringView text;
    bool blank = true;
    int indent = 0; // columns of leading white space
    qsizetype first = 0; // index of the first other character
    bool hasPipe = false;
    bool hasTab = false;
    bool leadingTab = false;
    bool doubtful = false; // a character that this scan does not model

    QChar fenceChar; // ` or ~ when the line starts with a fence of three or more
    int fenceLength = 0;
    bool fenceOpens = false; // a valid opening fence (a backtick fence's info has no backtick)
    bool fenceOnlyMarks = false; // nothing but white space after the fence characters

    bool thematicBreak = false;

    bool listItem = false;
    QChar listKind; // - + * for bullets, . or ) for ordered items
    int listStart = -1; // the number of an ordered item
    bool emptyItem = false;
    bool contentIsCode = false; // five or more spaces after the marker
    int contentIndent = 0;
    qsizetype contentPos = 0;
    bool tabAfterMarker = false;
};

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Column after `c` at column `col`, with tabs to the next multiple of four.
int advance(int col, QChar c) { return c == u'\t' ? (col / tabStop + 1) * tabStop : col + 1; }

bool restIsBlank(QStringView s, qsizetype from)
{
    for (qsizetype i = from; i < s.size(); ++i)
        if (!isSpaceOrTab(s[i]))
            return false;
    return true;
}

bool isThematicBreak(QStringView s, qsizetype from)
{
    const QChar mark = s[from];
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    int count = 0;
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s[i] == mark)
            ++count;
        else if (!isSpaceOrTab(s[i]))
            return false;
    }
    return count >= 3;
}

// A list marker at `from`: its end (the index after it), or -1.
qsizetype listMarkerEnd(QStringView s, qsizetype from, QChar* kind, int* start)
{
    const qsizetype n = s.size();
    qsizetype i = from;
    if (i < n && (s[i] == u'-' || s[i] == u'+' || s[i] == u'*')) {
        *kind = s[i];
        *start = -1;
        ++i;
    } else {
        int value = 0;
        while (i < n && i - from < 9 && s[i] >= u'0' && s[i] <= u'9') {
            value = value * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        if (i == from || i >= n || (s[i] != u'.' && s[i] != u')'))
            return -1;
        *kind = s[i];
        *start = value;
        ++i;
    }
    if (i < n && !isSpaceOrTab(s[i]))
        return -1;
    return i;
}

Line analyse(QStringView text)
{
    Line line;
    line.text = text;
    const qsizetype n = text.size();
    for (QChar c : text) {
        if (c == u'\r' || c == u'\v' || c == u'\f') {
            line.doubtful = true;
            break;
        }
    }
    qsizetype i = 0;
    int col = 0;
    while (i < n && isSpaceOrTab(text[i])) {
        line.leadingTab = line.leadingTab || text[i] == u'\t';
        col = advance(col, text[i++]);
    }
    line.indent = col;
    line.first = i;
    if (i == n)
        return line;
    line.blank = false;
    line.hasPipe = text.contains(u'|');
    line.hasTab = text.contains(u'\t');

    const QChar c = text[i];
    if (c == u'`' || c == u'~') {
        qsizetype j = i;
        while (j < n && text[j] == c)
            ++j;
        if (j - i >= 3) {
            line.fenceChar = c;
            line.fenceLength = int(j - i);
            line.fenceOpens = c == u'~' || !text.sliced(j).contains(u'`');
            line.fenceOnlyMarks = restIsBlank(text, j);
        }
    }
    line.thematicBreak = isThematicBreak(text, i);
    if (line.thematicBreak)
        return line;

    QChar kind;
    int start = -1;
    const qsizetype markerEnd = listMarkerEnd(text, i, &kind, &start);
    if (markerEnd < 0)
        return line;
    line.listItem = true;
    line.listKind = kind;
    line.listStart = start;
    const int markerCol = col + int(markerEnd - i);
    qsizetype j = markerEnd;
    int contentCol = markerCol;
    while (j < n && isSpaceOrTab(text[j])) {
        line.tabAfterMarker = line.tabAfterMarker || text[j] == u'\t';
        contentCol = advance(contentCol, text[j++]);
    }
    line.contentPos = j;
    if (j == n) {
        line.emptyItem = true;
        line.contentIndent = markerCol + 1;
    } else if (contentCol - markerCol > 4) {
        line.contentIndent = markerCol + 1;
        line.contentIsCode = true;
    } else {
        line.contentIndent = contentCol;
    }
    return line;
}

// A line that may start a task list item: "[ ]", "[x]" or "[X]" after quote and list markers.
bool mayBeTaskItem(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    for (;;) {
        while (i < n && (isSpaceOrTab(s[i]) || s[i] == u'>'))
            ++i;
        QChar kind;
        int start;
        const qsizetype end = listMarkerEnd(s, i, &kind, &start);
        if (end < 0 || end == i)
            break;
        i = end;
    }
    return i + 2 < n && s[i] == u'[' && (s[i + 1] == u' ' || s[i + 1] == u'x' || s[i + 1] == u'X')
        && s[i + 2] == u']';
}

// A heading, a rule or a table. Qt's reader inserts the blocks of these without regard to an
// open list, and a list item that holds one can leave its list state to later blocks.
bool makesOwnBlock(const Line& line)
{
    if (line.blank)
        return false;
    const QChar c = line.text[line.first];
    return c == u'#' || c == u'=' || line.thematicBreak || mayBeDelimiterRow(line.text);
}

// What a line holds inside its block quote and list item markers.
struct Contained {
    Line content;
    bool afterListMarker = false;
    bool afterQuoteMarker = false;
    int listMarkers = 0;
};

Contained stripContainers(QStringView s)
{
    Contained contained;
    qsizetype i = 0;
    const qsizetype n = s.size();
    for (;;) {
        while (i < n && isSpaceOrTab(s[i]))
            ++i;
        if (i < n && s[i] == u'>') {
            contained.afterQuoteMarker = true;
            ++i;
            continue;
        }
        if (i < n && isThematicBreak(s, i))
            break;
        QChar kind;
        int start;
        const qsizetype end = listMarkerEnd(s, i, &kind, &start);
        if (end < 0 || end == i)
            break;
        contained.afterListMarker = true;
        ++contained.listMarkers;
        i = end;
    }
    contained.content = analyse(s.sliced(i));
    return contained;
}

// A closing fence (the caller has matched its characters) with nothing unusual about it.
bool isPlainCloser(const Line& line, int relativeIndent)
{
    return relativeIndent <= 3 && !line.hasTab && line.fenceOnlyMarks;
}

// What the scan knows about the region since the last cut.
class Region {
public:
    bool hasList() const { return m_hasList; }
    bool fenceOpen() const { return m_fenceLength > 0; }

    // Takes the next line; false where the reading of the text is in doubt from here on.
    bool feed(const Line& line, bool afterBlank)
    {
        if (m_fenceLength) {
            if (line.fenceChar == m_fenceChar && line.fenceLength >= m_fenceLength) {
                // Only a plain closing fence is modelled: md4c's reading of tabs, deep indents
                // or text after the fence characters is not.
                if (!isPlainCloser(line, line.indent))
                    return false;
                m_fenceLength = 0;
            }
            return true;
        }
        if (line.doubtful)
            return false;
        if (line.blank) {
            m_tableMayRun = false;
            return true;
        }
        if (mayBeTaskItem(line.text))
            return false;
        // A fence line with a tab, or indented as code (md4c may still take it for a fence).
        if (line.fenceLength && (line.hasTab || line.indent > 3) && !innerFenceContentLine(line))
            return false;
        const bool innerFenceContent = innerFenceContentLine(line);
        if (line.leadingTab && !(innerFenceContent && !line.fenceLength))
            return false;
        if (!innerFenceContent && !line.thematicBreak) {
            // Inside a list item, only text and fenced code (at the item's own indent) are
            // modelled; anything else that makes blocks of its own ends the scan.
            const Contained contained = stripContainers(line.text);
            const bool inItem = m_itemIndent >= 0 && line.indent >= m_itemIndent;
            if (contained.afterListMarker || (inItem && contained.afterQuoteMarker)) {
                const Line& content = contained.content;
                if (content.blank || content.fenceLength || makesOwnBlock(content))
                    return false;
            }
        }
        const bool tableMayRun = m_tableMayRun;
        m_tableMayRun = line.hasPipe;
        if (tableMayRun && (line.fenceLength || line.listItem))
            return false; // a table row or a new block: md4c's reading is not modelled

        if (m_innerFenceLength) {
            if (line.indent >= m_itemIndent) {
                if (line.fenceChar == m_innerFenceChar && line.fenceLength >= m_innerFenceLength) {
                    if (!isPlainCloser(line, line.indent - m_itemIndent))
                        return false;
                    m_innerFenceLength = 0;
                }
                return true;
            }
            // A fenced code block takes no lazy lines: the item ends here.
            if (line.fenceLength)
                return false;
            m_innerFenceLength = 0;
            m_itemIndent = -1;
        }

        if (m_itemIndent >= 0) {
            if (line.indent >= m_itemIndent)
                return feedInsideItem(line);
            if (line.listItem && line.indent <= 3)
                return startItem(line, afterBlank, true);
            if (line.fenceLength && line.indent <= 3) {
                // A fence is never a lazy continuation line: the list ends.
                m_itemIndent = -1;
                return feedTopLevel(line, afterBlank);
            }
            if (!afterBlank) {
                m_listMayHaveEnded = true; // a lazy continuation line, or the list's end
                return true;
            }
            m_itemIndent = -1;
        }
        return feedTopLevel(line, afterBlank);
    }

private:
    bool innerFenceContentLine(const Line& line) const
    {
        return m_innerFenceLength && line.indent >= m_itemIndent;
    }

    bool feedTopLevel(const Line& line, bool afterBlank)
    {
        if (line.fenceLength && line.indent <= 3) {
            if (line.fenceOpens) {
                m_fenceChar = line.fenceChar;
                m_fenceLength = line.fenceLength;
            }
            return true;
        }
        if (line.listItem && line.indent <= 3)
            return startItem(line, afterBlank, false);
        return true;
    }

    bool feedInsideItem(const Line& line)
    {
        if (makesOwnBlock(line))
            return false;
        if (line.fenceLength) {
            if (m_itemNested)
                return false;
            if (m_listMayHaveEnded || line.indent != m_itemIndent)
                return false;
            openInnerFence(line);
            return true;
        }
        if (line.listItem) {
            if (m_listMayHaveEnded && line.indent <= 3)
                return false;
            m_itemNested = true;
        }
        return true;
    }

    bool startItem(const Line& line, bool afterBlank, bool inList)
    {
        const bool sibling = inList && line.listKind == m_itemKind;
        // The first item of a list may interrupt a paragraph only if it is not empty and, if
        // ordered, starts at 1; otherwise the line is paragraph text. Whether a paragraph is
        // open is not tracked, so such a line is a doubt unless it follows a blank line.
        if (!sibling && !afterBlank
            && (line.emptyItem || (line.listStart >= 0 && line.listStart != 1)))
            return false;
        // An item with no text of its own (empty, or opening with a fence that may stay empty)
        // leaves Qt's reader with a list still to place, which lands on a later block.
        if (line.tabAfterMarker || line.emptyItem)
            return false;
        m_hasList = true;
        m_itemIndent = line.contentIndent;
        m_itemKind = line.listKind;
        m_itemNested = false;
        m_listMayHaveEnded = false;
        m_innerFenceLength = 0;
        if (line.contentIsCode)
            return true;
        // What the item's first line holds: a fence, or a nested list.
        const Line content = analyse(line.text.sliced(line.contentPos));
        if (content.fenceLength || (content.listItem && content.emptyItem)
            || makesOwnBlock(content))
            return false;
        if (content.listItem)
            m_itemNested = true;
        return true;
    }

    void openInnerFence(const Line& line)
    {
        if (!line.fenceOpens)
            return;
        m_innerFenceChar = line.fenceChar;
        m_innerFenceLength = line.fenceLength;
    }

    bool m_hasList = false;
    bool m_tableMayRun = false;
    QChar m_fenceChar;
    int m_fenceLength = 0;
    int m_itemIndent = -1; // content column of the open top-level list item, -1 for none
    QChar m_itemKind;
    bool m_itemNested = false;
    bool m_listMayHaveEnded = false;
    QChar m_innerFenceChar;
    int m_innerFenceLength = 0;
};

// `slow`: the line is too long to be shown but as plain text, and the region it starts with it:
// that region's own rendering, as a table's for one, is not Qt's reader's then.
bool mayStartRegion(const Line& line, const Line& next, const Region& region, bool slow)
{
    if (line.blank || line.indent > 0 || line.doubtful || line.thematicBreak)
        return false;
    // The region's first line must give Qt's reader text that starts a block of its own, as
    // a paragraph, heading or list item does. A rule, an empty quote or a code block that may
    // stay empty would leave the block before the cut open to what follows.
    // A list that opens with a nested list has Qt's reader insert that one with the format of
    // the block before the cut.
    const Contained contained = stripContainers(line.text);
    const Line& content = contained.content;
    if (content.blank || content.thematicBreak || content.fenceLength || contained.listMarkers > 1)
        return false;
    if (!slow && (line.hasPipe || next.hasPipe))
        return false; // a table could start here
    if (line.listItem) {
        if (region.hasList() || line.emptyItem || line.tabAfterMarker)
            return false;
        // The item must hold text on this line, or an empty list would attach itself to the
        // block before it.
        return line.text[line.contentPos].isLetter();
    }
    return true;
}

bool startsWithFrontMatterMarker(QStringView text)
{
    return text.startsWith(u"---\n") || text.startsWith(u"---\r\n");
}

// The lines of a text from some place on, found as the scan comes to them.
class Lines {
public:
    Lines(QStringView text, qsizetype from)
        : m_text(text)
    {
        m_starts.append(from);
    }

    // Whether line k ends with a line feed: the last one may still grow.
    bool complete(qsizetype k)
    {
        while (m_starts.size() <= k + 1 && !m_atEnd) {
            const qsizetype feed = m_text.indexOf(u'\n', m_starts.constLast());
            m_atEnd = feed < 0;
            if (!m_atEnd)
                m_starts.append(feed + 1);
        }
        return k + 1 < m_starts.size();
    }
    // Whether there is a line k (complete or growing); call complete(k) first.
    bool exists(qsizetype k) const
    {
        return k + 1 < m_starts.size() || (k < m_starts.size() && m_starts[k] < m_text.size());
    }
    qsizetype start(qsizetype k) const { return m_starts[k]; }
    QStringView text(qsizetype k) const
    {
        const qsizetype end = k + 1 < m_starts.size() ? m_starts[k + 1] - 1 : m_text.size();
        return m_text.sliced(m_starts[k], end - m_starts[k]);
    }

private:
    QStringView m_text;
    QList<qsizetype> m_starts; // of the lines found, and of the one after them
    bool m_atEnd = false;
};

} // namespace

QList<MarkdownCut> findMarkdownCuts(QStringView text, qsizetype from, qsizetype until)
{
    QList<MarkdownCut> cuts;
    if (startsWithFrontMatterMarker(text))
        return cuts;

    Lines lines(text, from);
    Region region;
    bool afterBlank = true;
    // Blank lines at the start render to nothing, and Qt's reader starts the first block of a
    // document differently from the others: a cut needs something before it.
    bool content = from > 0;
    for (qsizetype k = 0;; ++k) {
        // Complete lines only, but for one still growing that is too long already.
        const bool complete = lines.complete(k);
        if (!lines.exists(k))
            break;
        const Line line = analyse(lines.text(k));
        // A line too long to be shown but as plain text (see markdownshape.h) starts a region
        // whatever follows it: the text before it is rendered as it was, and the rest of the
        // line, or a delimiter row after it, changes nothing there. Any other cut is decided by
        // its line and the next.
        const bool slow = !BoundedPlainText::fits(line.text);
        if (k > 0 && content && afterBlank && !region.fenceOpen()
            && (slow || (complete && lines.complete(k + 1)))) {
            const Line next = slow ? Line() : analyse(lines.text(k + 1));
            if (mayStartRegion(line, next, region, slow)) {
                const qsizetype stableEnd = !slow ? lines.start(k + 2)
                    : complete                    ? lines.start(k + 1)
                                                  : text.size();
                cuts.append({ lines.start(k), stableEnd });
                if (lines.start(k) >= until)
                    break;
                region = Region();
            }
        }
        if (!complete || !region.feed(line, afterBlank))
            break;
        afterBlank = line.blank;
        content = content || !line.blank;
    }
    return cuts;
}

bool mayBeDelimiterRow(QStringView line)
{
    bool dash = false;
    bool pipeOrColon = false;
    for (QChar c : line) {
        if (c == u'-')
            dash = true;
        else if (c == u'|' || c == u':')
            pipeOrColon = true;
        else if (!isSpaceOrTab(c))
            return false;
    }
    return dash && pipeOrColon;
}

bool mayChangeEarlierBlocks(QStringView text)
{
    if (startsWithFrontMatterMarker(text))
        return true;
    // A link reference definition starts a line (after quote and list markers) with "[" and
    // has "]:" after its label, which is at most 999 characters long.
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = text.size();
        qsizetype i = pos;
        for (;;) {
            while (i < end && (isSpaceOrTab(text[i]) || text[i] == u'>'))
                ++i;
            QChar kind;
            int start;
            const qsizetype markerEnd = listMarkerEnd(text.sliced(0, end), i, &kind, &start);
            if (markerEnd < 0 || markerEnd == i)
                break;
            i = markerEnd;
        }
        if (i < end && text[i] == u'[') {
            const QStringView window = text.sliced(i, std::min<qsizetype>(text.size() - i, 1100));
            if (window.contains(u"]:"))
                return true;
        }
        pos = end + 1;
    }
    return false;
}
