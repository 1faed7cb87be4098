#include "display/markdownshape.h"

#include "display/boundedplaintext.h"
#include "display/markdowncuts.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

// Columns of leading white space, a tab to the next multiple of four.
int indentOf(QStringView line)
{
    int column = 0;
    for (const QChar c : line) {
        if (c == u' ')
            ++column;
        else if (c == u'\t')
            column = (column / 4 + 1) * 4;
        else
            break;
    }
    return column;
}

// A fence line: its character and length, or a length of 0.
struct Fence {
    QChar mark;
    qsizetype length = 0;
    bool bare = false; // nothing after the fence characters: it may close a block
};

Fence fenceOf(QStringView line)
{
    if (indentOf(line) > 3)
        return {};
    const QStringView rest = line.trimmed();
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~'))
        return {};
    qsizetype length = 0;
    while (length < rest.size() && rest[length] == rest[0])
        ++length;
    if (length < 3)
        return {};
    const QStringView info = rest.sliced(length);
    // A backtick fence's info string holds no backtick: the line is text.
    if (rest[0] == u'`' && info.contains(u'`'))
        return {};
    return { rest[0], length, info.trimmed().isEmpty() };
}

// A line that ends the paragraph before it: a list item (its text is a paragraph of its own) or
// a heading.
enum class Start { None, ListItem, Heading };

Start startOf(QStringView line)
{
    if (indentOf(line) > 3)
        return Start::None;
    const QStringView rest = line.trimmed();
    const QChar first = rest[0];
    if (first == u'#')
        return Start::Heading;
    if ((first == u'-' || first == u'*' || first == u'+')
        && (rest.size() == 1 || isSpaceOrTab(rest[1])))
        return Start::ListItem;
    qsizetype digits = 0;
    while (digits < rest.size() && digits < 9 && rest[digits].isDigit())
        ++digits;
    const bool ordered = digits > 0 && digits < rest.size()
        && (rest[digits] == u'.' || rest[digits] == u')')
        && (digits + 1 == rest.size() || isSpaceOrTab(rest[digits + 1]));
    return ordered ? Start::ListItem : Start::None;
}

} // namespace

bool isSlowMarkdownShape(QStringView text)
{
    if (!BoundedPlainText::fits(text))
        return true;
    qsizetype openers = 0; // in the paragraph so far
    qsizetype rows = 0; // of the table so far, 0 outside one
    bool pipeBefore = false; // the line before holds a '|': it may be a table's header
    Fence fence; // the fenced code block the line is in, if any
    bool afterBlank = true;
    bool inList = false; // since a list item began, up to a paragraph after a blank line
    bool indentedCode = false;
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype feed = text.indexOf(u'\n', pos);
        const qsizetype end = feed < 0 ? text.size() : feed;
        const QStringView line = text.sliced(pos, end - pos);
        pos = end + 1;
        if (fence.length > 0) {
            // Code: md4c reads neither links nor tables in it.
            const Fence closing = fenceOf(line);
            if (closing.mark == fence.mark && closing.length >= fence.length && closing.bare)
                fence = {};
            continue;
        }
        const bool blank = line.trimmed().isEmpty();
        if (blank) {
            openers = 0;
            rows = 0;
            pipeBefore = false;
            afterBlank = true;
            continue;
        }
        const int indent = indentOf(line);
        const bool afterBlankLine = std::exchange(afterBlank, false);
        // An indented code block begins after a blank line, outside a list (where the indent
        // says that a line belongs to an item), and goes on while lines stay indented.
        indentedCode = indent >= 4 && !inList && (afterBlankLine || indentedCode);
        if (indentedCode)
            continue;
        if (const Fence opening = fenceOf(line); opening.length > 0) {
            fence = opening;
            openers = 0;
            rows = 0;
            pipeBefore = false;
            continue;
        }
        // Another block ends a table, as a blank line does.
        switch (startOf(line)) {
        case Start::ListItem:
            openers = 0;
            rows = 0;
            inList = true;
            break;
        case Start::Heading:
            openers = 0;
            rows = 0;
            inList = false;
            break;
        case Start::None:
            // A paragraph after a blank line, at the margin, ends the list.
            inList = inList && !(afterBlankLine && indent == 0);
            break;
        }
        openers += line.count(u"]("_s);
        // A table begins with its header and delimiter row; every line after them is a row,
        // with a '|' or not.
        if (rows > 0)
            ++rows;
        else if (pipeBefore && mayBeDelimiterRow(line))
            rows = 2;
        pipeBefore = line.contains(u'|');
        if (openers > maxLinkOpeners || rows > maxTableRows)
            return true;
    }
    return false;
}
