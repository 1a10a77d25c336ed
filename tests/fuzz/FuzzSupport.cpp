/*
 * Hands fuzz input to path-based code through an anonymous in-memory file, and ends the run by
 * abort when a check fails.
 */
#include "FuzzSupport.h"

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace fuzz {

MemoryFile::MemoryFile(const uint8_t* data, size_t size)
{
    fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("memfd_create failed");
    // write may take fewer bytes than asked; empty input skips the loop.
    for (size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd_, data + written, size - written);
        if (n <= 0)
            throw std::runtime_error("writing the input failed");
        written += size_t(n);
    }
    // Opening this path reads from offset 0, although fd_ stands at the end.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile()
{
    ::close(fd_);
}

void SilenceStandardOutput()
{
    if (!std::freopen("/dev/null", "w", stdout))
        std::perror("/dev/null");
}

void Check(bool condition)
{
    // Unlike assert, this also works under NDEBUG.
    if (!condition)
        std::abort();
}

}  // namespace fuzz
