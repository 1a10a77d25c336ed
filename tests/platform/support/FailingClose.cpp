#include "FailingClose.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The file whose closes fail; armed is set after device and inode and read before them.
std::atomic<bool> armed{false};
dev_t device = 0;
ino_t inode = 0;
std::atomic<int> failures{0};

bool IsTheFile(int fd)
{
    if (!armed.load(std::memory_order_acquire))
        return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace

// Stands in for the C library's close in this program. The descriptor is released by the system
// call itself, as the library's close does; only the answer for the chosen file is changed. Safe
// in a child between fork and exec: it calls nothing but system calls.
extern "C" int close(int fd)
{
    const bool fail = IsTheFile(fd);
    const long result = ::syscall(SYS_close, fd);
    if (!fail || result != 0)
        return static_cast<int>(result);
    failures.fetch_add(1);
    errno = EIO;
    return -1;
}

FailingClose::FailingClose(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    armed.store(false, std::memory_order_release);
    device = status.st_dev;
    inode = status.st_ino;
    failures = 0;
    armed.store(true, std::memory_order_release);
    armed_ = true;
}

FailingClose::~FailingClose()
{
    if (armed_)
        armed.store(false, std::memory_order_release);
}

int FailingClose::Failures()
{
    return failures.load();
}
