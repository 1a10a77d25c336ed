#include "LabelPrinter.h"

#include "Dialogs.h"
#include "Printers.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const JobName = "Etiket1";

// Closes the descriptor on every path.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

}  // namespace

QByteArray ReadWholeFile(const QString& fileName)
{
    const FileDescriptor file(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        Dialogs::Current().ShowMessage("There was a problem opening the file: " + fileName);
        return "0";
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || status.st_size < 0) {
        Dialogs::Current().ShowMessage("Invalid file size");
        return "0";
    }
    QByteArray content(static_cast<qsizetype>(status.st_size), '\0');
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(file.fd, content.data() + done, static_cast<size_t>(content.size() - done));
        if (got <= 0) {
            Dialogs::Current().ShowMessage("The file could not be read");
            return "0";
        }
        done += got;
    }
    return content;
}

bool PrintRaw(const QString& printer, const QByteArray& data, const QString& dataType)
{
    switch (PrintDocument(printer, JobName, dataType, data)) {
    case PrintResult::Printed:
        return true;
    case PrintResult::WriteFailed:
        Dialogs::Current().ShowMessage("An error happened while sending data to the printer.");
        return false;
    case PrintResult::PrinterNotFound:
    case PrintResult::NotStarted:
    case PrintResult::NotFinished:
        break;
    }
    return false;
}
