#include "window/answerpreparation.h"

#include "text/thinkingrewrite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// `json`, a valid JSON text, indented by two spaces a level, each string, number and literal as
// written. Our own rather than the library's writing, which would write a number as the double it
// reads (a model's 123456789012345678901234567890 as 1.2345678901234568e+29, its 1e5 as 100000.0).
// Nothing when the indentation would make the text many times longer (thousands of values nested
// dozens deep), which no one would read.
std::optional<QString> indented(QStringView json)
{
    const qsizetype limit = 4 * json.size() + 4096;
    QString out;
    out.reserve(json.size() * 2);
    int depth = 0;
    const auto newLine = [&] {
        out += u'\n';
        out += QString(2 * depth, u' ');
    };
    const auto isSpace
        = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < json.size() && out.size() <= limit; ++i) {
        const QChar c = json[i];
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (isSpace(c))
            continue;
        if (c == u'{' || c == u'[') {
            out += c;
            qsizetype next = i + 1;
            while (next < json.size() && isSpace(json[next]))
                ++next;
            if (next < json.size() && (json[next] == u'}' || json[next] == u']')) {
                out += json[next]; // an empty one stays on its line
                i = next;
                continue;
            }
            ++depth;
            newLine();
        } else if (c == u'}' || c == u']') {
            --depth;
            newLine();
            out += c;
        } else if (c == u',') {
            out += c;
            newLine();
        } else if (c == u':') {
            out += u": "_s;
        } else {
            inString = c == u'"';
            out += c;
        }
    }
    if (out.size() > limit)
        return std::nullopt;
    return out;
}

// A fence longer than any run of backticks in `text`, so that none of them ends the block.
QString fenceFor(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), u'`');
}

std::optional<QString> fencedJson(QStringView text)
{
    // Only a text that could be a whole object or array is read: while the answer streams it
    // rarely ends in a bracket, so the reading, linear in the answer, is seldom tried in vain.
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() < 2 || !(trimmed.front() == u'{' || trimmed.front() == u'[')
        || !(trimmed.back() == u'}' || trimmed.back() == u']'))
        return std::nullopt;
    // The library's check builds no tree and keeps its nesting on a stack of its own.
    const QByteArray utf8 = trimmed.toUtf8();
    if (!nlohmann::json::accept(utf8.cbegin(), utf8.cend()))
        return std::nullopt;
    const std::optional<QString> json = indented(trimmed);
    if (!json)
        return std::nullopt;
    const QString fence = fenceFor(*json);
    return fence + u"json\n"_s + *json + u'\n' + fence + u'\n';
}

} // namespace

QString prepareAnswer(const QString& answer, bool askedForJson)
{
    if (!askedForJson)
        return rewriteThinking(answer);
    // A thinking section comes before the answer proper; still thinking, there is no answer yet.
    qsizetype body = 0;
    if (answer.startsWith(u"<think>"_s)) {
        static const QString close = u"</think>"_s;
        const qsizetype end = answer.indexOf(close);
        if (end < 0)
            return rewriteThinking(answer);
        body = end + close.size();
    }
    const std::optional<QString> json = fencedJson(QStringView(answer).sliced(body));
    if (!json)
        return rewriteThinking(answer);
    return body == 0 ? *json : rewriteThinking(answer.left(body)) + u'\n' + *json;
}
