/*
 * Turns a port name and a flash-file path into values that survive an unquoted command line,
 * builds that line and finds the program to run. PrepareLoaderTarget has to come first, because
 * LoaderCommandLine inserts its values as they are and SplitCommandLine cuts at blanks. The
 * target's error must be empty before its other two fields are used.
 */
#include "LoaderCommand.h"

#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const char* const LoaderProgramName = "DM4";

// Characters that reach the loader unchanged inside one /i= value.
bool SafeForLoader(const QString& path)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\s@=\"]"));
    return !path.contains(unsafe);
}

// The COM number of the port-map link that leads to the same device, or 0.
int MappedPortNumber(const QString& devicePath)
{
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return 0;
    const QDir folder(PortMapFolder());
    // QDir::System is what lets links to device files into the list.
    for (const QString& name : folder.entryList({"COM*"}, QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const int number = ComPortNumber(name);
        if (number > 0 && QFileInfo(folder.filePath(name)).canonicalFilePath() == device)
            return number;
    }
    return 0;
}

}  // namespace

QString LoaderCommandLine(const QString& portNumber, const QString& path)
{
    // The two-argument arg fills both places in one pass, so a %1 inside the path is not replaced
    // again.
    return QStringLiteral("DM4.exe @DM4.cfg /c=%1 /i=%2 /US=1 /F=20").arg(portNumber, path);
}

QStringList SplitCommandLine(const QString& commandLine)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return commandLine.split(blanks, Qt::SkipEmptyParts);
}

QString FindLoaderProgram(const QString& toolDirectory)
{
    for (const QString& folder : {toolDirectory, QDir::currentPath()}) {
        const QFileInfo candidate(QDir(folder).filePath(LoaderProgramName));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(LoaderProgramName);
}

LoaderTarget PrepareLoaderTarget(const QString& portName, const QString& path, const QString& linkFolder)
{
    LoaderTarget target;
    if (ComPortNumber(portName) > 0) {
        target.portNumber = portName.mid(3);
    } else if (portName.startsWith('/')) {
        const int number = MappedPortNumber(portName);
        if (number == 0) {
            target.error = "No COM name in the port map leads to " + portName;
            return target;
        }
        target.portNumber = QString::number(number);
    } else {
        target.error = "Not a COM port name: " + portName;
        return target;
    }

    target.path = path;
    if (path.isEmpty() || SafeForLoader(path))
        return target;
    const QFileInfo file(path);
    if (!file.isFile()) {
        target.error = "Can't open flash file: " + path;
        return target;
    }
    const QString suffix = SafeForLoader(file.suffix()) ? file.suffix() : QString();
    const QString link = QDir(linkFolder).filePath(suffix.isEmpty() ? "FLASHFILE" : "FLASHFILE." + suffix);
    // QFile::link does not replace an existing name, so a link left from an earlier run has to go
    // first; only the link is removed, not the file it leads to.
    QFile::remove(link);
    // The link folder can hold blanks itself, hence the test of the whole link. The target is
    // given as an absolute path because a relative one would be resolved from the link's folder.
    if (!SafeForLoader(link) || !QFile::link(file.absoluteFilePath(), link)) {
        target.error = "Can't give the flash file to the flash loader: " + path;
        return target;
    }
    target.path = link;
    return target;
}
