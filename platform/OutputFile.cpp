#include "OutputFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFileForWriting(const QString& path, OutputMode mode, mode_t permissions)
{
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
    // No O_TRUNC here: what is there is emptied only after it proved to be a regular file.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == OutputMode::Append)
        flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, permissions);
    if (fd < 0)
        return -1;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const int statusFlags = regular ? ::fcntl(fd, F_GETFL) : -1;
    const bool ready = statusFlags != -1 && (mode == OutputMode::Append || ::ftruncate(fd, 0) == 0) &&
                       ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) == 0;
    if (!ready) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool OpenRegularFileForWriting(QFile& file, const QString& path)
{
    const int fd = OpenRegularFileForWriting(path, OutputMode::Replace);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}
