// A file written whole or not at all, as the exports write theirs: what is replaced, what it
// keeps, what is left beside it; and why a write failed, in the window's words and the command
// line's.

#include "base/atomicfile.h"
#include "base/systemerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct stat statOf(const QString& path, bool follow = true)
{
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    (follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info));
    return info;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newName();
    void existingFileReplacedWithItsMode();
    void linkToAFileWritesTheFile();
    void refusalLeavesEverythingAsItWas();
    void reasons_data();
    void reasons();
};

// A new name gets the umask's permissions, as a file any program creates.
void TestAtomicFile::newName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const mode_t mask = ::umask(027);
    const auto restore = qScopeGuard([&] { ::umask(mask); });
    const QString path = dir.filePath(u"比较.md"_s);
    QVERIFY(AtomicFile::write(path, "# 模型比较\n"));
    QCOMPARE(contents(path), "# 模型比较\n");
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
    QCOMPARE(entries(dir.path()), QStringList { u"比较.md"_s });
}

// An existing file is replaced by another (a reader still holding the old one reads it whole)
// with the permissions the old one had; nothing else is left in the folder.
void TestAtomicFile::existingFileReplacedWithItsMode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"h.md"_s);
    QVERIFY(put(path, QByteArray(100000, 'o')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QFile held(path);
    QVERIFY(held.open(QIODevice::ReadOnly));
    const ino_t before = statOf(path).st_ino;

    QVERIFY(AtomicFile::write(path, "new"));
    QCOMPARE(contents(path), "new");
    QVERIFY(statOf(path).st_ino != before);
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
    QCOMPARE(held.readAll(), QByteArray(100000, 'o'));
    QCOMPARE(entries(dir.path()), QStringList { u"h.md"_s });

    QVERIFY(AtomicFile::write(path, QByteArray()));
    QCOMPARE(contents(path), QByteArray());
}

// A link to a regular file writes that file, in its own folder; the link stays a link to it.
void TestAtomicFile::linkToAFileWritesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"notes"_s));
    const QString target = dir.filePath(u"notes/h.md"_s);
    const QString link = dir.filePath(u"h.md"_s);
    QVERIFY(put(target, "old"));
    QVERIFY(QFile::link(u"notes/h.md"_s, link));

    QVERIFY(AtomicFile::write(link, "new"));
    QCOMPARE(contents(target), "new");
    QVERIFY(S_ISLNK(statOf(link, false).st_mode));
    QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    QCOMPARE(entries(dir.path()), (QStringList { u"h.md"_s, u"notes"_s }));
    QCOMPARE(entries(dir.filePath(u"notes"_s)), QStringList { u"h.md"_s });
}

// What is refused is said in both languages, and nothing is written anywhere.
void TestAtomicFile::refusalLeavesEverythingAsItWas()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const Result<void> written = AtomicFile::write(fifo, "x");
    QVERIFY(!written);
    QCOMPARE(written.error().kind(), Failure::Kind::NotRegularFile);
    QCOMPARE(written.error().message(), u"不是普通文件，未导出"_s);
    QCOMPARE(written.error().message(Failure::Language::English), u"not a regular file"_s);
    QVERIFY(S_ISFIFO(statOf(fifo, false).st_mode));
    QCOMPARE(entries(dir.path()), QStringList { u"pipe"_s });
}

// Each reason a user meets writing a file, in the window's Chinese; any other, and every one on
// the command line, as the system words it.
void TestAtomicFile::reasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("chinese"); // empty: the system's own text
    QTest::newRow("ENOSPC") << ENOSPC << u"磁盘已满"_s;
    QTest::newRow("EDQUOT") << EDQUOT << u"超出磁盘配额"_s;
    QTest::newRow("EACCES") << EACCES << u"没有权限"_s;
    QTest::newRow("EPERM") << EPERM << u"没有权限"_s;
    QTest::newRow("EROFS") << EROFS << u"只读文件系统"_s;
    QTest::newRow("ENOENT: a folder of the path") << ENOENT << u"文件夹不存在"_s;
    QTest::newRow("ENOTDIR") << ENOTDIR << u"路径中有一项不是文件夹"_s;
    QTest::newRow("EISDIR") << EISDIR << u"这是一个文件夹"_s;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << u"文件名太长"_s;
    QTest::newRow("EFBIG") << EFBIG << u"文件太大"_s;
    QTest::newRow("EIO") << EIO << u"读写磁盘出错"_s;
    QTest::newRow("ELOOP") << ELOOP << u"符号链接层数太多"_s;
    QTest::newRow("another: the system's text") << EPROTO << QString();
}

void TestAtomicFile::reasons()
{
    QFETCH(int, error);
    QFETCH(QString, chinese);
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    QCOMPARE(SystemError::words(error, Failure::Language::Chinese),
        chinese.isEmpty() ? system : chinese);
    QCOMPARE(SystemError::words(error, Failure::Language::English), system);
    const Failure failure = SystemError::failure(Failure::Kind::Write, error);
    QCOMPARE(failure.kind(), Failure::Kind::Write);
    QCOMPARE(failure.message(), chinese.isEmpty() ? system : chinese);
    QCOMPARE(failure.message(Failure::Language::English), system);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
