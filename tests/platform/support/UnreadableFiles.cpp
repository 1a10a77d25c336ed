#include "UnreadableFiles.h"

#include "Deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const std::vector<SpecialFileCase>& SpecialFileCases()
{
    static const std::vector<SpecialFileCase> cases = {
        {SpecialFile::Fifo, "FIFO"},
        {SpecialFile::DevZero, "/dev/zero"},
        {SpecialFile::Folder, "folder"},
        {SpecialFile::OverLong, "over-long file"},
    };
    return cases;
}

bool MakeSpecialFile(const QString& path, SpecialFile kind, std::int64_t limit)
{
    const QByteArray name = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).path());
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        ::unlink(name.constData());
    switch (kind) {
    case SpecialFile::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case SpecialFile::DevZero:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case SpecialFile::Folder:
        return QDir().mkdir(path);
    case SpecialFile::OverLong: {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool sized = ::ftruncate(fd, static_cast<off_t>(limit + 1)) == 0;
        ::close(fd);
        return sized;
    }
    }
    return false;
}

bool ReadsWithoutBlocking(const QStringList& paths, const std::function<void()>& f)
{
    Deadline deadline("reading " + paths.join(", ").toStdString() + " does not end", [&] {
        for (const QString& path : paths) {
            const QByteArray name = QFile::encodeName(path);
            struct stat status {};
            if (::stat(name.constData(), &status) != 0 || !S_ISFIFO(status.st_mode))
                continue;
            // Without waiting: with no reader waiting the open fails, and nobody is stuck.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    });
    deadline.Start(std::chrono::duration<double>(PromptSeconds));
    f();
    return deadline.Stop();
}

namespace {

// A line "<name>: <n> kB" of /proc/self/status; -1 when it is not there.
long StatusKiB(const char* name)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lowers the process's peak resident size (VmHWM) to its current size, so that the peak
// afterwards is that of what runs from now on, not of an earlier test in the same process.
bool ResetPeak()
{
    QFile clearRefs("/proc/self/clear_refs");
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

}  // namespace

RunCost MeasureRun(const std::function<void()>& f)
{
    const bool reset = ResetPeak();
    const long residentBefore = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    f();
    RunCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peakAfter = StatusKiB("VmHWM");
    // Without a reset or a reading the growth is unknown: it counts as unbounded.
    cost.peakGrowthKiB = reset && residentBefore >= 0 && peakAfter >= 0 ? peakAfter - residentBefore
                                                                        : std::numeric_limits<long>::max();
    return cost;
}
