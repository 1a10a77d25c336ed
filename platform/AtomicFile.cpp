#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel follows at most 40 links in one path; a longer chain is taken for a loop.
constexpr int MaxLinks = 40;

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray FileNameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The text of a symbolic link; empty when it cannot be read.
QByteArray ReadLink(const QByteArray& link)
{
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(link.constData(), target.data(), static_cast<std::size_t>(target.size()));
        if (length < 0)
            return {};
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// See LinkedFile; empty with errno set when a link cannot be followed.
QByteArray FollowLinks(QByteArray path)
{
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        if (links == MaxLinks) {
            errno = ELOOP;
            return {};
        }
        const QByteArray target = ReadLink(path);
        if (target.isEmpty())
            return {};
        // The kernel resolves a relative link from the folder that holds it; joining the texts
        // without removing ".." keeps that meaning when the folder is reached through a link.
        const qsizetype slash = path.lastIndexOf('/');
        path = target.startsWith('/') || slash < 0 ? target : path.left(slash + 1) + target;
    }
}

// The name of a temporary file of a file: "<file>.<number in base 36>.tmp".
QByteArray TemporaryName(const QByteArray& file, quint32 number)
{
    return file + '.' + QByteArray::number(number, 36) + ".tmp";
}

// Whether name is one that TemporaryName gives for fileName, and for no other file.
bool IsTemporaryName(const QByteArray& name, const QByteArray& fileName)
{
    const qsizetype numberStart = fileName.size() + 1;
    const qsizetype numberLength = name.size() - numberStart - 4;
    if (numberLength <= 0 || !name.startsWith(fileName))
        return false;
    bool ok = false;
    const qulonglong number = name.mid(numberStart, numberLength).toULongLong(&ok, 36);
    return ok && number <= 0xFFFFFFFFu && TemporaryName(fileName, static_cast<quint32>(number)) == name;
}

// A write killed between creating its temporary file and renaming it leaves that file behind
// for good. Only regular files are removed: a link or a folder of such a name is not one of
// ours. A file that may not be removed (another user's, in a sticky folder) stays.
void RemoveLeftovers(const QByteArray& target)
{
    DIR* folder = ::opendir(FolderOf(target).constData());
    if (!folder)
        return;
    const QByteArray fileName = FileNameOf(target);
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        if (IsTemporaryName(entry->d_name, fileName) &&
            ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            (void)::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

bool WriteAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Creates a new file beside the target, named after it; 0666 lets the umask decide the mode
// of a file that did not exist before.
int CreateTemporary(const QByteArray& target, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = TemporaryName(target, QRandomGenerator::global()->generate());
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A path for a message: without the links and ".." that a link may have added, when it can be
// resolved.
QString Shown(const QByteArray& path)
{
    const QString decoded = QFile::decodeName(path);
    const QString canonical = QFileInfo(decoded).canonicalFilePath();
    return canonical.isEmpty() ? decoded : canonical;
}

}  // namespace

QString LinkedFile(const QString& path)
{
    return QFile::decodeName(FollowLinks(QFile::encodeName(path)));
}

std::optional<WriteProblem> CheckWritable(const QString& path)
{
    const QByteArray target = FollowLinks(QFile::encodeName(path));
    if (target.isEmpty())
        return WriteProblem{path, SystemText(errno)};
    // Checked with the effective ids, as the write itself will be. A missing file is created.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        const int error = errno;
        return WriteProblem{Shown(target), SystemText(error)};
    }
    const QByteArray folder = FolderOf(target);
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return WriteProblem{Shown(folder), SystemText(error)};
    }
    // In a folder shared by all (sticky, as /tmp) only the owner of a file or of the folder
    // may rename over the file.
    struct stat file {}, holder {};
    const uid_t user = ::geteuid();
    if (::stat(target.constData(), &file) == 0 && ::stat(folder.constData(), &holder) == 0 &&
        (holder.st_mode & S_ISVTX) && user != 0 && file.st_uid != user && holder.st_uid != user)
        return WriteProblem{Shown(target), SystemText(EPERM)};
    return std::nullopt;
}

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

bool WriteFileAtomically(const QString& path, const QByteArray& content)
{
    const QByteArray target = FollowLinks(QFile::encodeName(path));
    if (target.isEmpty())
        return false;
    RemoveLeftovers(target);
    QByteArray temporary;
    const int fd = CreateTemporary(target, &temporary);
    if (fd < 0)
        return false;
    bool written = true;
    struct stat old {}, created {};
    if (::stat(target.constData(), &old) == 0) {
        // Operators of a shared folder share the file through its group: keep it. Only a
        // member of the group may give it, so a refusal leaves the writer's group.
        if (::fstat(fd, &created) == 0 && created.st_gid != old.st_gid)
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        written = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    written = written && WriteAll(fd, content) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    written = written && ::rename(temporary.constData(), target.constData()) == 0;
    if (!written) {
        ::unlink(temporary.constData());
        return false;
    }
    return SyncFolder(QFile::decodeName(FolderOf(target)));
}
