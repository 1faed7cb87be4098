#include "history/exportedanswer.h"

#include "history/markdownfences.h"
#include "history/markdownheadings.h"
#include "text/thinkingrewrite.h"

namespace ExportedAnswer {

QString markdown(const QString& answer, int levels)
{
    // Closed where it was cut off in a code block, so that what follows reads as Markdown again.
    QString text
        = MarkdownFences::closed(MarkdownHeadings::lowered(rewriteThinking(answer), levels));
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return text;
}

} // namespace ExportedAnswer
