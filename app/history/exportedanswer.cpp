/*
 * Rewrites the thinking section before lowering headings, so that headings in the rewritten text
 * are lowered too.
 */
#include "history/exportedanswer.h"

#include "display/thinkingrewrite.h"
#include "history/markdownheadings.h"

namespace ExportedAnswer {

QString markdown(const QString& answer, int levels)
{
    QString text = MarkdownHeadings::lowered(rewriteThinking(answer), levels);
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return text;
}

} // namespace ExportedAnswer
