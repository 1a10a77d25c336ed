#include "FileLock.h"

#include "AtomicFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::~FileLock()
{
    Unlock();
}

FileLock::Result FileLock::TryLock(const QString& path)
{
    Unlock();
    problem_.clear();
    // Read access is enough for flock, so operators with read rights on an existing lock
    // file can take it as well. Opened without waiting: a FIFO in its place must not hold the
    // tool, and anything but a regular file is refused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        problem_ = QString::fromLocal8Bit(std::strerror(errno));
        return Failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        problem_ = "not a regular file";
        return Failed;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return InUse;
        problem_ = QString::fromLocal8Bit(std::strerror(error));
        return Failed;
    }
    fd_ = fd;
    return Locked;
}

FileLock::Result FileLock::Lock(const QString& path, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const Result result = TryLock(path);
        if (result != InUse || waited.elapsed() >= waitMs)
            return result;
        ::usleep(10000);
    }
}

void FileLock::Unlock()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

QString LockFileFor(const QString& path)
{
    const QString file = LinkedFile(path);
    return (file.isEmpty() ? path : file) + ".lock";
}
