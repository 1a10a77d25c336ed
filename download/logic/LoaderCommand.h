#pragma once
// The flash loader's command line as the Firmware window writes it, and how it becomes a
// program and its arguments: split into words at blanks (no shell), "DM4.exe" found beside
// the tool, then in the current directory, then on PATH.

#include <QString>
#include <QStringList>

// "DM4.exe @DM4.cfg /c=<port number> /i=<path> /US=1 /F=20".
QString LoaderCommandLine(const QString& portNumber, const QString& path);
// The words of a command line without quotes: split at blanks and tabs, empty words dropped.
QStringList SplitCommandLine(const QString& commandLine);
// The DM4 program for the command line's first word; empty when it is nowhere.
QString FindLoaderProgram(const QString& toolDirectory);

// The port number and flash-file path that the loader can take, or why there are none.
struct LoaderTarget {
    QString portNumber;
    QString path;
    QString error;  // empty when the loader may run
};

// The loader opens ports by number only: a COM name gives its number; a device path gives the
// number of the port-map link that points at it. The loader also joins its arguments without
// blanks and treats '@' and "/name=" as options, so a path holding such characters is handed
// over as a link in linkFolder. An empty path stays empty (the loader reports it).
LoaderTarget PrepareLoaderTarget(const QString& portName, const QString& path, const QString& linkFolder);
