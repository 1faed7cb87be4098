#include "generation/chatturn.h"

using namespace Qt::StringLiterals;

QString ChatTurn::sentAnswer() const
{
    // The reader puts the thinking section first, in tags; an answer cut off while the model was
    // still thinking has no answer text at all.
    static const QString open = u"<think>"_s, close = u"</think>"_s;
    if (!answer.startsWith(open))
        return answer;
    const qsizetype end = answer.indexOf(close, open.size());
    if (end < 0)
        return QString();
    QStringView rest = QStringView(answer).sliced(end + close.size());
    while (!rest.isEmpty() && rest.front().isSpace())
        rest = rest.sliced(1);
    return rest.toString();
}
