#include "blind/blindanswer.h"

using namespace Qt::StringLiterals;

namespace {

// The thinking section and the answer proper of an answer as received: the reader puts the
// thinking first, in tags; an answer cut off while its model still thought has no answer text.
BlindAnswer split(const QString& received)
{
    static const QString open = u"<think>"_s, close = u"</think>"_s;
    if (!received.startsWith(open))
        return { {}, received.trimmed() };
    const qsizetype end = received.indexOf(close, open.size());
    if (end < 0)
        return { received.sliced(open.size()).trimmed(), {} };
    return { received.sliced(open.size(), end - open.size()).trimmed(),
        received.sliced(end + close.size()).trimmed() };
}

} // namespace

std::pair<BlindAnswer, BlindAnswer> BlindAnswer::pair(const QString& a, const QString& b)
{
    BlindAnswer first = split(a), second = split(b);
    if (first.thinking.isEmpty() || second.thinking.isEmpty()) {
        first.thinking.clear();
        second.thinking.clear();
    }
    return { first, second };
}

QString BlindAnswer::markdown() const
{
    if (thinking.isEmpty())
        return answer;
    return u"思考过程:\n\n"_s + thinking + u"\n\n----\n\n"_s + answer;
}
