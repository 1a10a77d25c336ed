#include "UnreadableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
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

namespace {

long PeakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

RunCost MeasureRun(const std::function<void()>& f)
{
    const long peakBefore = PeakKiB();
    const auto start = std::chrono::steady_clock::now();
    f();
    RunCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakGrowthKiB = PeakKiB() - peakBefore;
    return cost;
}
