// The flash loader's command line: its text, its words, the port number the loader can open
// and a flash-file path it can take whole.

#include "LoaderCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class LoaderCommandTest : public ::testing::Test {
protected:
    // Runs before each test on a new temporary directory, so links and files from one test never
    // reach the next. A failed assertion here makes the test body be skipped.
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        portDir = base.path() + "/ports";
        linkDir = base.path() + "/links";
        QDir().mkpath(portDir);
        QDir().mkpath(linkDir);
        // The environment belongs to the whole process, so the last argument 1 is needed to
        // overwrite the previous test's directory. setenv copies the text, so the temporary byte
        // array may go away after the call.
        setenv("MX7_PORT_DIR", portDir.toLocal8Bit().constData(), 1);
    }
    // Creates the file under the base directory and returns its full path. The content is a lone
    // Intel HEX end-of-file record, and the QFile destructor closes the file before the caller
    // uses the path.
    QString MakeFile(const QString& name)
    {
        const QString path = base.path() + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(":00000001FF\n");
        return path;
    }
    QTemporaryDir base;
    QString portDir, linkDir;
};

TEST_F(LoaderCommandTest, ComTwelveAndWindowsPath)
{
    // The path names no file on the test machine: one free of blanks and option characters needs
    // no existing file to be accepted.
    const LoaderTarget target = PrepareLoaderTarget("COM12", "C:\\FW\\MAIN.HEX", linkDir);
    ASSERT_EQ(target.error, "");
    const QString line = LoaderCommandLine(target.portNumber, target.path);
    EXPECT_EQ(line, "DM4.exe @DM4.cfg /c=12 /i=C:\\FW\\MAIN.HEX /US=1 /F=20");
    EXPECT_EQ(SplitCommandLine(line),
              (QStringList{"DM4.exe", "@DM4.cfg", "/c=12", "/i=C:\\FW\\MAIN.HEX", "/US=1", "/F=20"}));
}

TEST_F(LoaderCommandTest, EmptyFlashFileGivesAnEmptyValue)
{
    const LoaderTarget target = PrepareLoaderTarget("COM1", "", linkDir);
    ASSERT_EQ(target.error, "");
    EXPECT_EQ(LoaderCommandLine(target.portNumber, target.path), "DM4.exe @DM4.cfg /c=1 /i= /US=1 /F=20");
    // Word 3 stays in place with nothing after the equals sign, so an empty path does not shift
    // the options behind it.
    EXPECT_EQ(SplitCommandLine(LoaderCommandLine(target.portNumber, target.path))[3], "/i=");
}

TEST_F(LoaderCommandTest, SplitDropsRunsOfBlanks)
{
    EXPECT_EQ(SplitCommandLine("  a \t b   c "), (QStringList{"a", "b", "c"}));
    // Blanks alone give an empty list, not a list holding one empty word.
    EXPECT_TRUE(SplitCommandLine("   ").isEmpty());
}

TEST_F(LoaderCommandTest, DevicePathGivesTheNumberOfItsLink)
{
    const QString device = MakeFile("ttyFAKE0");
    // The number comes from the name of the link that points to the device: COM7 leads to
    // ttyFAKE0, so asking for ttyFAKE0 gives 7.
    ASSERT_TRUE(QFile::link(device, portDir + "/COM7"));
    const LoaderTarget target = PrepareLoaderTarget(device, "fw.hex", linkDir);
    EXPECT_EQ(target.error, "");
    EXPECT_EQ(target.portNumber, "7");
}

TEST_F(LoaderCommandTest, PortsTheLoaderCannotOpenAreRefused)
{
    for (const QString& port : {QString("/dev/does-not-exist"), QString(""), QString("COM"), QString("COMX"),
                                QString("ttyUSB0"), QString("COM0")}) {
        const LoaderTarget target = PrepareLoaderTarget(port, "fw.hex", linkDir);
        EXPECT_FALSE(target.error.isEmpty()) << port.toStdString();
        // The message must quote the port as given. For the empty port this holds for any text, so
        // there the check above does the work.
        EXPECT_TRUE(target.error.contains(port)) << target.error.toStdString();
    }
    // This file exists, unlike the device path in the list, but no COM link leads to it, so there
    // is no number to hand over.
    const QString unmapped = MakeFile("ttyFAKE1");
    EXPECT_FALSE(PrepareLoaderTarget(unmapped, "fw.hex", linkDir).error.isEmpty());
}

TEST_F(LoaderCommandTest, PathWithBlanksReachesTheLoaderAsALink)
{
    const QString path = MakeFile("my firmware.hex");
    const LoaderTarget target = PrepareLoaderTarget("COM3", path, linkDir);
    ASSERT_EQ(target.error, "");
    EXPECT_FALSE(target.path.contains(' '));
    // canonicalFilePath resolves links and is empty for a missing target, so a dangling link would
    // fail here.
    EXPECT_EQ(QFileInfo(target.path).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    // Six words show that the path stayed in one piece; the blank in "my firmware.hex" would have
    // made it seven.
    EXPECT_EQ(SplitCommandLine(LoaderCommandLine(target.portNumber, target.path)).size(), 6);
}

TEST_F(LoaderCommandTest, PathThatLooksLikeOptionsIsLinked)
{
    // The equals sign sits in the directory and the at sign in the file name, so the whole path
    // has to be examined, not just its last part.
    QDir().mkpath(base.path() + "/b=1");
    const QString path = base.path() + "/b=1/fw@2.hex";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const LoaderTarget target = PrepareLoaderTarget("COM3", path, linkDir);
    ASSERT_EQ(target.error, "");
    EXPECT_FALSE(target.path.contains('=') || target.path.contains('@'));
}

TEST_F(LoaderCommandTest, MissingFileWithBlanksIsRefused)
{
    const LoaderTarget target = PrepareLoaderTarget("COM3", base.path() + "/no such.hex", linkDir);
    // A path that needs a link must name an existing file, and the error tells which one was not
    // found.
    EXPECT_TRUE(target.error.contains("no such.hex"));
}

TEST_F(LoaderCommandTest, PlainPathIsHandedOverUnchanged)
{
    const LoaderTarget target = PrepareLoaderTarget("COM3", "relative/fw.hex", linkDir);
    // A relative path is neither made absolute nor linked.
    EXPECT_EQ(target.path, "relative/fw.hex");
}

TEST_F(LoaderCommandTest, LoaderProgramIsFoundBesideTheToolFirst)
{
    const QString toolDir = base.path() + "/tool";
    const QString cwd = base.path() + "/cwd";
    QDir().mkpath(toolDir);
    QDir().mkpath(cwd);
    // The current directory and PATH are shared by the whole process, so both are saved here and
    // put back at the end. The checks in between use EXPECT, which carries on after a mismatch and
    // so still reaches the restoring lines.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    const QString saved = qEnvironmentVariable("PATH");
    // Keeps a DM4 installed on the machine from being found through PATH.
    qputenv("PATH", "/nonexistent");
    auto makeProgram = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    EXPECT_EQ(FindLoaderProgram(toolDir), "");
    // The copy in the current directory is made first and found alone. Once the second copy exists
    // too, the result must switch to the tool directory, which proves the order of the search.
    makeProgram(cwd + "/DM4");
    EXPECT_EQ(FindLoaderProgram(toolDir), QDir(cwd).absoluteFilePath("DM4"));
    makeProgram(toolDir + "/DM4");
    EXPECT_EQ(FindLoaderProgram(toolDir), QDir(toolDir).absoluteFilePath("DM4"));
    qputenv("PATH", saved.toLocal8Bit());
    QDir::setCurrent(previous);
}

}  // namespace
