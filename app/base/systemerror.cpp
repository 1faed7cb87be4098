/*
 * Turns an errno value into words a user can read, in Chinese or in English, and joins both
 * wordings in one Failure. The Chinese ones come from a table of file errors, while the C library
 * words the rest.
 */
#include "base/systemerror.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace SystemError {

QString words(int error, Failure::Language language)
{
    if (language == Failure::Language::Chinese) {
        switch (error) {
        case ENOSPC:
            return u"磁盘已满"_s;
        case EDQUOT:
            return u"超出磁盘配额"_s;
        case EACCES:
        case EPERM:
            return u"没有权限"_s;
        case EROFS:
            return u"只读文件系统"_s;
        case ENOENT: // the file itself is made: what is missing is a folder on its way
            return u"文件夹不存在"_s;
        case ENOTDIR:
            return u"路径中有一项不是文件夹"_s;
        case EISDIR:
            return u"这是一个文件夹"_s;
        case ENAMETOOLONG:
            return u"文件名太长"_s;
        case EFBIG:
            return u"文件太大"_s;
        case EIO:
            return u"读写磁盘出错"_s;
        case ELOOP:
            return u"符号链接层数太多"_s;
        default:
            break;
        }
    }
    // English comes straight here, and so does Chinese for an error the switch lacks: that wording
    // is then the C library's, in the locale's language and encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure failure(Failure::Kind kind, int error)
{
    return Failure::inWords(
        kind, words(error, Failure::Language::Chinese), words(error, Failure::Language::English));
}

} // namespace SystemError
