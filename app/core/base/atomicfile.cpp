#include "base/atomicfile.h"

#include "base/systemerror.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Written with the system's own calls, not with QSaveFile: on Linux QSaveFile renames its file over
// a device or a FIFO at the name (as root over /dev/null itself), and its errors carry no errno, so
// that a full disk read "Unknown error" and a folder without permission the system's English.

namespace {

std::unexpected<Failure> failed(int error)
{
    return std::unexpected(SystemError::failure(Failure::Kind::Write, error));
}

std::unexpected<Failure> notRegular()
{
    return std::unexpected(Failure::inWords(
        Failure::Kind::NotRegularFile, u"不是普通文件，未导出"_s, u"not a regular file"_s));
}

// What a name leads to: the path that is replaced (a link's final target) and what is there now,
// if anything.
struct Target {
    QByteArray path;
    std::optional<struct stat> existing;
};

Result<Target> resolve(const QByteArray& name)
{
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0) {
        // A new name; a folder on its way that does not exist shows when the file is made.
        if (errno == ENOENT || errno == ENOTDIR)
            return Target { name, std::nullopt };
        return failed(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        char* const resolved = ::realpath(name.constData(), nullptr);
        if (!resolved)
            return errno == ENOENT ? notRegular() : failed(errno); // a link to nothing
        const QByteArray path(resolved);
        std::free(resolved);
        if (::stat(path.constData(), &info) != 0)
            return failed(errno);
        if (!S_ISREG(info.st_mode))
            return notRegular();
        return Target { path, info };
    }
    if (!S_ISREG(info.st_mode))
        return notRegular();
    return Target { name, info };
}

} // namespace

namespace AtomicFile {

Result<void> write(const QString& path, const QByteArray& bytes)
{
    const Result<Target> target = resolve(QFile::encodeName(path));
    if (!target)
        return std::unexpected(target.error());
    const QByteArray& replaced = target->path;
    // Refused as a program writing in place would be, though the folder would let it be replaced.
    if (target->existing && ::faccessat(AT_FDCWD, replaced.constData(), W_OK, AT_EACCESS) != 0)
        return failed(errno);

    // In the same folder, so that the rename stays within one file system. A name of its own,
    // not one made from the file's, which may already be as long as a name can be.
    const qsizetype slash = replaced.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : replaced.left(slash);
    QByteArray temporary;
    int fd = -1;
    // A new file's permissions are the umask's, applied by open(); an existing one's are set below.
    const mode_t mode = target->existing ? 0600 : 0666;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/.morvane-"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return failed(errno);
    }
    if (fd < 0)
        return failed(EEXIST);
    auto discard = qScopeGuard([&] {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
    });

    if (target->existing && ::fchmod(fd, target->existing->st_mode & 07777) != 0)
        return failed(errno);
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        written += n;
    }
    // A full disk or quota may show only once the data goes to the disk; and the file that takes
    // the name is whole on the disk before it does.
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        return failed(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return failed(errno);

    // Once more just before the rename: what has taken the name meanwhile is not replaced either.
    struct stat now { };
    if (::lstat(replaced.constData(), &now) == 0 && !S_ISREG(now.st_mode))
        return notRegular();
    if (::rename(temporary.constData(), replaced.constData()) != 0)
        return failed(errno);
    discard.dismiss();
    return {};
}

} // namespace AtomicFile
