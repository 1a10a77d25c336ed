/*
 * Sets up one awkward target at a path, runs a writer against it and then checks whether the
 * target was left alone. The constructor builds it and, for a FIFO with a reader, holds the
 * reading end open. RunsWithoutBlocking frees a writer stuck on the FIFO once the deadline has
 * passed. What it drains adds to written_, so Untouched, called after the run, still knows of
 * those bytes.
 */
#include "UnwritableFiles.h"

#include "Deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

const std::vector<UnwritableFileCase>& UnwritableFileCases()
{
    static const std::vector<UnwritableFileCase> cases = {
        {UnwritableFile::FifoWithoutReader, "FIFO without reader"},
        {UnwritableFile::FifoWithReader, "FIFO with reader"},
        {UnwritableFile::LinkToFifo, "link to a FIFO"},
        {UnwritableFile::DevNull, "/dev/null"},
        {UnwritableFile::DevFull, "/dev/full"},
        {UnwritableFile::Folder, "folder"},
        {UnwritableFile::LinkToFolder, "link to a folder"},
    };
    return cases;
}

namespace {

QByteArray Name(const QString& path)
{
    return QFile::encodeName(path);
}

void Remove(const QString& path)
{
    // isDir follows links, so the second test keeps a link to a folder from costing that folder
    // its contents: only the link is unlinked.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(Name(path).constData());
}

}  // namespace

UnwritableTarget::UnwritableTarget(const QString& path, UnwritableFile kind) : path_(path), kind_(kind)
{
    QDir().mkpath(QFileInfo(path).path());
    Remove(path);
    switch (kind) {
    case UnwritableFile::FifoWithoutReader:
    case UnwritableFile::FifoWithReader:
        fifo_ = path;
        made_ = ::mkfifo(Name(path).constData(), 0600) == 0;
        break;
    case UnwritableFile::LinkToFifo:
        // With path /tmp/out the FIFO is /tmp/out.fifo, and /tmp/out links to it.
        fifo_ = pointee_ = path + ".fifo";
        Remove(fifo_);
        made_ = ::mkfifo(Name(fifo_).constData(), 0600) == 0 &&
                ::symlink(Name(pointee_).constData(), Name(path).constData()) == 0;
        break;
    case UnwritableFile::DevNull:
    case UnwritableFile::DevFull:
        pointee_ = kind == UnwritableFile::DevNull ? "/dev/null" : "/dev/full";
        made_ = ::symlink(Name(pointee_).constData(), Name(path).constData()) == 0;
        break;
    case UnwritableFile::Folder:
        made_ = QDir().mkdir(path);
        break;
    case UnwritableFile::LinkToFolder:
        pointee_ = path + ".folder";
        Remove(pointee_);
        made_ = QDir().mkdir(pointee_) && ::symlink(Name(pointee_).constData(), Name(path).constData()) == 0;
        break;
    }
    if (made_ && kind == UnwritableFile::FifoWithReader) {
        // O_NONBLOCK makes this open return at once although no writer exists yet, and later lets
        // Drain stop on an empty pipe instead of waiting.
        reader_ = ::open(Name(fifo_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        made_ = reader_ >= 0;
    }
}

UnwritableTarget::~UnwritableTarget()
{
    if (reader_ >= 0)
        ::close(reader_);
}

// Ends at 0 (no writer left) or -1 (nothing to read just now, as the ends are non-blocking). The
// bytes read count as written to the target.
void UnwritableTarget::Drain(int fd)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        written_ += got;
    }
}

bool UnwritableTarget::RunsWithoutBlocking(const std::function<void()>& f)
{
    // Without a FIFO no writer can wait for a reader, so f runs without a deadline.
    if (fifo_.isEmpty()) {
        f();
        return true;
    }
    // A reading end lets a writer waiting in open() go on; draining both ends keeps a writer of
    // more than a pipe's worth going until it is through.
    int fd = -1;
    Deadline deadline("a writer stays stuck on the FIFO " + path_.toStdString(), [&] {
        if (fd < 0)
            fd = ::open(Name(fifo_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (int end : {fd, reader_})
            if (end >= 0)
                Drain(end);
    });
    deadline.Start(std::chrono::seconds(BlockedWriterSeconds));
    f();
    const bool inTime = deadline.Stop();
    // The deadline's callback uses fd, so it must stay open until Stop has returned.
    if (fd >= 0)
        ::close(fd);
    return inTime;
}

bool UnwritableTarget::Untouched()
{
    if (reader_ >= 0)
        Drain(reader_);
    if (written_ != 0)
        return false;
    struct stat status {};
    // lstat looks at the path itself, so a link that was replaced by a regular file shows up
    // below.
    if (::lstat(Name(path_).constData(), &status) != 0)
        return false;
    switch (kind_) {
    case UnwritableFile::FifoWithoutReader:
    case UnwritableFile::FifoWithReader:
        return S_ISFIFO(status.st_mode);
    case UnwritableFile::Folder:
        return S_ISDIR(status.st_mode) && QDir(path_).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    case UnwritableFile::LinkToFolder:
        // The folder must still be empty; then the link itself is checked like the other links.
        if (!QDir(pointee_).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            return false;
        [[fallthrough]];
    case UnwritableFile::LinkToFifo:
    case UnwritableFile::DevNull:
    case UnwritableFile::DevFull:
        // symLinkTarget gives an absolute path, hence the absolute form on the right.
        return S_ISLNK(status.st_mode) && QFile::symLinkTarget(path_) == QFileInfo(pointee_).absoluteFilePath();
    }
    return false;
}
