/*
 * Turns a reason, with its detail and bound, into one sentence in the language asked for.
 * failure() calls words() once for each language and packs both results, so whoever shows the
 * failure can pick one later.
 */
#include "generation/replyfault.h"

using namespace Qt::StringLiterals;

QString ReplyFault::words(Failure::Language language) const
{
    const bool chinese = language == Failure::Language::Chinese;
    // Whole mebibytes, rounded down: a bound of 16777216 gives 16, one below 1048576 gives 0. The
    // two size cases use it, while TooDeep prints the bound itself.
    const qsizetype mebibytes = bound >> 20;
    switch (reason) {
    // The server's own text goes out unchanged, the same in both languages.
    case Reason::ServerError:
        return detail;
    case Reason::ErrorNotReadable:
        return chinese ? u"服务器报告了错误."_s : u"the server reported an error"_s;
    case Reason::EmptyLine:
        return chinese ? u"服务器发来了空的答复行."_s : u"the server sent an empty reply line"_s;
    case Reason::NotJson:
        return chinese ? u"服务器发来的答复行不是 JSON."_s
                       : u"the server sent a reply line that is not JSON"_s;
    case Reason::NotObject:
        return chinese ? u"服务器发来的答复行不是 JSON 对象."_s
                       : u"the server sent a reply line that is not a JSON object"_s;
    case Reason::TooDeep:
        // The parentheses make arg() apply to whichever wording was chosen; without them it would
        // bind to the English one alone and the Chinese would keep its %1.
        return (chinese ? u"服务器发来的答复行嵌套超过 %1 层."_s
                        : u"the server sent a reply line nested deeper than %1 levels"_s)
            .arg(bound);
    case Reason::OutOfRange:
        return chinese ? u"服务器发来的答复行中有超出范围的数."_s
                       : u"the server sent a reply line with a number beyond a double's range"_s;
    case Reason::NoResponse:
        return chinese ? u"服务器发来的答复行缺少 \"response\"."_s
                       : u"the server sent a reply line without \"response\""_s;
    case Reason::NoMessage:
        return chinese ? u"服务器发来的答复行缺少 \"message\" 对象."_s
                       : u"the server sent a reply line without a \"message\" object"_s;
    case Reason::NoContent:
        return chinese
            ? u"服务器发来的答复行的 \"message\" 缺少文本 \"content\"."_s
            : u"the server sent a reply line whose \"message\" has no text \"content\""_s;
    case Reason::NoDone:
        return chinese ? u"服务器发来的答复行缺少 \"done\"."_s
                       : u"the server sent a reply line without \"done\""_s;
    case Reason::LineTooLong:
        return (chinese ? u"服务器发来的答复行超过 %1 MiB."_s
                        : u"the server sent a reply line longer than %1 MiB"_s)
            .arg(mebibytes);
    // Here too the parentheses matter, since + binds tighter than the conditional: without them
    // the Chinese wording would lose the detail.
    case Reason::ConnectionLost:
        return (chinese ? u"读取答复时连接中断: "_s
                        : u"the connection broke while the reply was read: "_s)
            + detail;
    case Reason::AnswerTooLong:
        return (chinese ? u"回答超过 %1 MiB."_s : u"the answer is longer than %1 MiB"_s)
            .arg(mebibytes);
    case Reason::NoFinalLine:
        return chinese ? u"答复在服务器的结束行之前中断，回答可能不完整。"_s
                       : u"the reply ended before the server's final line: the answer may be "
                         u"cut short"_s;
    }
    // The switch has no default, so a compiler can warn when a new Reason lacks its wording. This
    // return serves a value that matches no case.
    return detail;
}

Failure ReplyFault::failure() const
{
    return Failure::inWords(Failure::Kind::Interrupted, words(Failure::Language::Chinese),
        words(Failure::Language::English));
}
