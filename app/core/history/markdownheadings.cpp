/*
 * Lowers headings in one pass over the lines, collecting the result in `out`. `split` first takes
 * the container markers off a line, so that the tests see only its content; their order matters,
 * as the first that fits decides. Three things carry over from line to line: the open fence,
 * whether a list is going on, and the open paragraph. The paragraph is remembered by its index in
 * `out`, because an underline turns lines already written into a heading.
 */
#include "history/markdownheadings.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A line split into its containers' markers (block quotes, a list item's marker, or the
// indentation that continues a list item) and what is in them.
struct Line {
    QString prefix;
    QString rest;
    int quotes = 0; // block quote depth
    bool item = false; // starts a list item
};

qsizetype leadingSpaces(const QString& text, qsizetype from = 0)
{
    qsizetype n = from;
    while (n < text.size() && text.at(n) == u' ')
        ++n;
    return n - from;
}

// Markers are peeled from the left until none fits: "> - ## x" gives the prefix "> - ", the rest
// "## x", one quote and an item. Prefix and rest together are always the whole line.
Line split(const QString& text, bool inList)
{
    static const QRegularExpression marker(u"^ {0,3}(?:[-+*]|[0-9]{1,9}[.)])(?: +|$)"_s);
    Line line;
    qsizetype at = 0;
    for (;;) {
        const qsizetype spaces = leadingSpaces(text, at);
        if (spaces <= 3 && at + spaces < text.size() && text.at(at + spaces) == u'>') {
            at += spaces + 1;
            if (at < text.size() && text.at(at) == u' ')
                ++at;
            ++line.quotes;
            continue;
        }
        const QRegularExpressionMatch item = marker.match(text.mid(at));
        // "- - -" and "***" are rules, not items.
        static const QRegularExpression rule(u"^ {0,3}([-*_])(?: *\\1){2,} *$"_s);
        if (item.hasMatch() && !rule.match(text.mid(at)).hasMatch()) {
            at += item.capturedLength();
            line.item = true;
            continue;
        }
        break;
    }
    // A list item goes on in lines indented under it.
    if (at == 0 && inList && text.startsWith(u' '))
        at = leadingSpaces(text);
    line.prefix = text.left(at);
    line.rest = text.mid(at);
    return line;
}

// The open paragraph: where it began in the output (-1: none is open), and in which containers.
struct Paragraph {
    qsizetype start = -1;
    int quotes = 0;
    qsizetype width = 0; // of the first line's prefix

    bool isOpen() const { return start >= 0; }
    void close() { start = -1; }
};

} // namespace

namespace MarkdownHeadings {

QString lowered(const QString& markdown, int levels)
{
    static const QRegularExpression fence(u"^ {0,3}(`{3,}(?!.*`)|~{3,})"_s);
    // The lookahead keeps "#tag" and seven hashes from matching, and leaves the blank after the
    // hashes in the line.
    static const QRegularExpression atx(u"^( {0,3})(#{1,6})(?=[ \\t]|$)"_s);
    static const QRegularExpression underline(u"^ {0,3}(=+|-+)[ \\t]*$"_s);
    static const QRegularExpression rule(u"^ {0,3}([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$"_s);
    // With `levels` 3, level 2 becomes 5, and level 5 stops at 6.
    const auto hashes = [&](int level) { return QString(qMin(6, level + levels), u'#'); };

    QStringList out;
    std::optional<QString> openFence; // the fence's run of ` or ~
    Paragraph paragraph;
    bool inList = false;
    for (const QString& text : markdown.split(u'\n')) {
        const Line line = split(text, inList);
        // Only an unindented line with text and no marker ends the list; a blank line leaves it
        // open, since an item may go on after one.
        if (line.item)
            inList = true;
        else if (!line.rest.isEmpty() && line.prefix.isEmpty() && !text.startsWith(u' '))
            inList = false;
        if (openFence) {
            const QString trimmed = line.rest.trimmed();
            // A longer run closes the fence too: "````" ends "```", while "``` x" does not.
            if (leadingSpaces(line.rest) <= 3 && trimmed.startsWith(*openFence)
                && trimmed.count(openFence->at(0)) == trimmed.size())
                openFence.reset();
            out.append(text);
            continue;
        }
        if (line.rest.trimmed().isEmpty()) {
            paragraph.close();
            out.append(text);
            continue;
        }
        // Tested before the paragraph is opened below, or a "---" after the code would make a
        // heading of it. Within a paragraph such a line is just more of its text.
        if (!paragraph.isOpen() && line.prefix.isEmpty() && leadingSpaces(line.rest) >= 4) {
            out.append(text); // indented code
            continue;
        }
        if (const QRegularExpressionMatch m = fence.match(line.rest); m.hasMatch()) {
            openFence = m.captured(1);
            paragraph.close();
            out.append(text);
            continue;
        }
        if (const QRegularExpressionMatch m = atx.match(line.rest); m.hasMatch()) {
            out.append(line.prefix + m.captured(1) + hashes(int(m.capturedLength(2)))
                + line.rest.mid(m.capturedEnd(2)));
            paragraph.close();
            continue;
        }
        // Must come before the rule test, as "---" fits both. In "- a" followed by "---" the
        // prefix is 0 wide against the item's 2, so the line stays a rule; indented by two spaces
        // it underlines "a".
        if (const QRegularExpressionMatch m = underline.match(line.rest); m.hasMatch()
            && paragraph.isOpen() && !line.item && line.quotes == paragraph.quotes
            && line.prefix.size() >= paragraph.width) {
            // The paragraph's lines, without their markers, become the heading's one line.
            QStringList words;
            for (qsizetype i = paragraph.start; i < out.size(); ++i)
                words.append(split(out[i], inList).rest.trimmed());
            // Copied before `resize` drops the paragraph's lines. With `levels` 2, the lines "a",
            // "b", "===" become "### a b", and "- a" underlined by "  ---" becomes "- #### a", its
            // marker kept.
            const QString first = out[paragraph.start];
            const QString prefix = first.left(first.size() - split(first, inList).rest.size());
            out.resize(paragraph.start);
            out.append(
                prefix + hashes(m.captured(1).startsWith(u'=') ? 1 : 2) + u' ' + words.join(u' '));
            paragraph.close();
            continue;
        }
        if (rule.match(line.rest).hasMatch()) {
            paragraph.close();
            out.append(text);
            continue;
        }
        // An item or a deeper quote starts a paragraph of its own; other lines continue the open
        // one. `out.size()` is the index that this line gets from the append below, so it has to
        // be read first.
        if (!paragraph.isOpen() || line.item || line.quotes > paragraph.quotes)
            paragraph = Paragraph { out.size(), line.quotes, line.prefix.size() };
        out.append(text);
    }
    return out.join(u'\n');
}

} // namespace MarkdownHeadings
