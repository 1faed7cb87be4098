/*
 * Turns an errno into text, from a small Chinese table where it has the code and from strerror()
 * otherwise. failure() asks words() once for each language; an errno outside the table gives the
 * same text twice, which Failure::inWords() keeps as one.
 */
#include "base/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

struct Words {
    int error;
    const char16_t* chinese;
};

constexpr Words chineseWords[] = {
    { ENOSPC, u"磁盘已满" },
    { EDQUOT, u"超出磁盘配额" },
    { EACCES, u"没有权限" },
    { EPERM, u"没有权限" },
    { EROFS, u"只读文件系统" },
    // The file itself is made: what is missing is a folder on its way.
    { ENOENT, u"文件夹不存在" },
    { ENOTDIR, u"路径中有一项不是文件夹" },
    { EISDIR, u"这是一个文件夹" },
    { ENAMETOOLONG, u"文件名太长" },
    { EFBIG, u"文件太大" },
    { EIO, u"读写磁盘出错" },
    { ELOOP, u"符号链接层数太多" },
};

} // namespace

namespace SystemError {

QString words(int error, Failure::Language language)
{
    if (language == Failure::Language::Chinese) {
        const auto found = std::find_if(std::begin(chineseWords), std::end(chineseWords),
            [error](const Words& words) { return words.error == error; });
        if (found != std::end(chineseWords))
            return QString::fromUtf16(found->chinese);
    }
    // Reached for English, and for Chinese without an entry, such as EINVAL. strerror() gives
    // bytes in the locale's encoding, hence the local 8-bit conversion.
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure failure(Failure::Kind kind, int error)
{
    return Failure::inWords(
        kind, words(error, Failure::Language::Chinese), words(error, Failure::Language::English));
}

} // namespace SystemError
