#include "FileOpening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens without blocking (a FIFO without its other end would wait for it), keeps the
// descriptor only for a regular file and then makes it blocking for the reads and writes.
int OpenRegular(const char* name, int flags, bool empty)
{
    if (name == nullptr)
        return -1;
    const int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int status = regular ? fcntl(fd, F_GETFL) : -1;
    if (status == -1 || (empty && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FILE* AsStream(int fd, const char* mode)
{
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}

}  // namespace

int OpenInputDescriptor(const char* name)
{
    return OpenRegular(name, O_RDONLY, false);
}

FILE* OpenInputFile(const char* name)
{
    return AsStream(OpenInputDescriptor(name), "r");
}

FILE* CreateOutputFile(const char* name)
{
    return AsStream(OpenRegular(name, O_WRONLY | O_CREAT, true), "w");
}
