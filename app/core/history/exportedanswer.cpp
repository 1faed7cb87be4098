#include "history/exportedanswer.h"

#include "history/markdownheadings.h"
#include "text/thinkingrewrite.h"

namespace ExportedAnswer {

QString markdown(const QString& answer, int levels)
{
    QString text = MarkdownHeadings::lowered(rewriteThinking(answer), levels);
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return text;
}

} // namespace ExportedAnswer
