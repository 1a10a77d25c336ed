#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(const QString& what, int error)
{
    return QString("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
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
        *name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

bool WriteFileAtomically(const QString& path, const QByteArray& content, QString* problem)
{
    QString failure;
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = CreateTemporary(target, &temporary);
    if (fd < 0) {
        failure = ErrorText("cannot create a file beside " + path, errno);
    } else {
        struct stat old {}, created {};
        if (::stat(target.constData(), &old) == 0) {
            // Operators of a shared folder share the file through its group: keep it. Only a
            // member of the group may give it, so a refusal leaves the writer's group.
            if (::fstat(fd, &created) == 0 && created.st_gid != old.st_gid)
                (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
            if (::fchmod(fd, old.st_mode & 07777) != 0)
                failure = ErrorText("cannot set the mode of " + path, errno);
        }
        if (failure.isEmpty() && !WriteAll(fd, content))
            failure = ErrorText("cannot write " + path, errno);
        if (failure.isEmpty() && ::fsync(fd) != 0)
            failure = ErrorText("cannot flush " + path, errno);
        if (::close(fd) != 0 && failure.isEmpty())
            failure = ErrorText("cannot write " + path, errno);
        if (failure.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
            failure = ErrorText("cannot replace " + path, errno);
        if (!failure.isEmpty())
            ::unlink(temporary.constData());
    }
    if (failure.isEmpty() && !SyncFolder(QFileInfo(path).absolutePath()))
        failure = ErrorText("cannot flush the folder of " + path, errno);
    if (problem)
        *problem = failure;
    return failure.isEmpty();
}
