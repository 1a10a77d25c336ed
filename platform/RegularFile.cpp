/*
 * Opens a file without blocking, checks its type and size on the descriptor and reads it into
 * memory up to a limit. Checking the descriptor rather than the path means that the file judged is
 * the file read. Each failure is reported as a FileFailure, and the descriptor is closed on every
 * path except the one that returns it.
 */
#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const QString& path, std::int64_t maxBytes, FileFailure& failure)
{
    // O_NONBLOCK: opening a FIFO with no writer returns at once; fstat then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
        // either.
        failure = errno == ENOENT || errno == ENOTDIR ? FileFailure::Missing : FileFailure::CannotOpen;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failure = FileFailure::SizeUnknown;
    } else if (!S_ISREG(status.st_mode) || status.st_size > maxBytes) {
        failure = FileFailure::CannotOpen;
    } else {
        // From here the caller owns the descriptor.
        failure = FileFailure::None;
        return fd;
    }
    ::close(fd);
    return -1;
}

FileContent ReadRegularFile(const QString& path, std::int64_t maxBytes)
{
    FileContent content;
    const int fd = OpenRegularFile(path, maxBytes, content.failure);
    if (fd < 0)
        return content;
    // The size only serves to reserve memory; if this call fails, reading still works.
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        content.bytes.reserve(static_cast<qsizetype>(status.st_size));
    // Read to the end rather than trust the size: some regular files (/proc) report 0.
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            content.failure = FileFailure::ReadError;
            break;
        }
        if (got == 0)
            break;
        // Tested before appending, so the buffer never holds more than maxBytes; a file of exactly
        // maxBytes passes.
        if (content.bytes.size() + got > maxBytes) {
            content.failure = FileFailure::CannotOpen;
            break;
        }
        content.bytes.append(chunk, got);
    }
    ::close(fd);
    // A partly read file is discarded, so callers never see a fragment.
    if (content.failure != FileFailure::None)
        content.bytes.clear();
    return content;
}
