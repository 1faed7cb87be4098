/*
 * Turns think tags into Markdown by plain text replacement.
 */
#include "text/thinkingrewrite.h"

using namespace Qt::StringLiterals;

QString rewriteThinking(const QString& text)
{
    if (!text.startsWith(u"<think>"_s))
        return text;
    // Without the blank line, Markdown would take the dashes for a heading underline.
    static const QString rule = u"\n\n----\n"_s;
    QString prepared = text;
    prepared.replace(u"<think>"_s, u"Thinking:"_s);
    if (prepared.contains(u"</think>"_s))
        prepared.replace(u"</think>"_s, rule);
    else
        prepared.append(rule);
    return prepared;
}
