#include "display/markdownshape.h"

#include "display/boundedplaintext.h"

using namespace Qt::StringLiterals;

bool isSlowMarkdownShape(QStringView text)
{
    if (!BoundedPlainText::fits(text))
        return true;
    qsizetype openers = 0; // in the paragraph so far
    qsizetype rows = 0; // lines in a row that hold a '|'
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype feed = text.indexOf(u'\n', pos);
        const qsizetype end = feed < 0 ? text.size() : feed;
        const QStringView line = text.sliced(pos, end - pos);
        pos = end + 1;
        if (line.trimmed().isEmpty()) {
            openers = 0;
            rows = 0;
            continue;
        }
        openers += line.count(u"]("_s);
        rows = line.contains(u'|') ? rows + 1 : 0;
        if (openers > maxLinkOpeners || rows > maxTableRows)
            return true;
    }
    return false;
}
