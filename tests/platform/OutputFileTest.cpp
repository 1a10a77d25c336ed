/*
 * Opens files for writing through both forms of OpenRegularFileForWriting and checks what ends up
 * on disk. One form returns a descriptor that the caller closes, or -1 when refused; the other
 * opens a QFile and returns whether it did. Regular files, new files and links to regular files
 * are accepted, while special files and paths that cannot be created are refused.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputFile.h"
#include "TestEnvironment.h"
#include "UnwritableFiles.h"

namespace {

class OutputFileTest : public testing::Test {
protected:
    QString PathOf(const char* name) const { return dir_.path() + "/" + name; }
    // Writes the bytes through a descriptor of OpenRegularFileForWriting; false when refused.
    bool Write(const QString& path, OutputMode mode, const QByteArray& bytes)
    {
        const int fd = OpenRegularFileForWriting(path, mode);
        if (fd < 0)
            return false;
        // A short write counts as a failure, and keeping the result lets the descriptor be closed
        // either way.
        const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
        ::close(fd);
        return written;
    }
    QTemporaryDir dir_;
};

TEST_F(OutputFileTest, ReplacesOrAppendsToARegularFileAndCreatesANewOne)
{
    EXPECT_TRUE(Write(PathOf("new"), OutputMode::Replace, "first"));
    EXPECT_EQ(ReadTextFile(PathOf("new")), "first");
    EXPECT_TRUE(Write(PathOf("new"), OutputMode::Append, " and more"));
    EXPECT_EQ(ReadTextFile(PathOf("new")), "first and more");
    // One byte over the 14 of "first and more" shows that Replace cuts the old content off.
    EXPECT_TRUE(Write(PathOf("new"), OutputMode::Replace, "x"));
    EXPECT_EQ(ReadTextFile(PathOf("new")), "x");
    EXPECT_TRUE(Write(PathOf("appended"), OutputMode::Append, "line\n"));
    EXPECT_EQ(ReadTextFile(PathOf("appended")), "line\n");
}

TEST_F(OutputFileTest, ALinkToARegularFileIsWrittenThrough)
{
    WriteTextFile(PathOf("target"), "old content");
    ASSERT_EQ(::symlink("target", QFile::encodeName(PathOf("link")).constData()), 0);
    QFile file;
    ASSERT_TRUE(OpenRegularFileForWriting(file, PathOf("link")));
    EXPECT_EQ(file.write("new"), 3);
    // QFile buffers what it writes; closing it hands the bytes to the system before they are read
    // back.
    file.close();
    EXPECT_EQ(ReadTextFile(PathOf("target")), "new");
    EXPECT_EQ(QFile::symLinkTarget(PathOf("link")), PathOf("target"));
}

TEST_F(OutputFileTest, ANewFileGetsThePermissionsLessTheUmask)
{
    // The umask belongs to the whole process, so it is restored before an ASSERT can leave the
    // test. 022 takes nothing from the 0644 asked for the log.
    const mode_t old = ::umask(022);
    const int log = OpenRegularFileForWriting(PathOf("log"), OutputMode::Append, 0644);
    const int image = OpenRegularFileForWriting(PathOf("image"), OutputMode::Replace);
    ::umask(old);
    ASSERT_GE(log, 0);
    ASSERT_GE(image, 0);
    ::close(log);
    ::close(image);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(PathOf("log")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(PathOf("image")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedIsRefused)
{
    WriteTextFile(PathOf("plain"), "x");
    // One name lacks its parent folder, the other uses a plain file as a folder.
    for (const char* name : {"missing-folder/file", "plain/below"}) {
        EXPECT_EQ(OpenRegularFileForWriting(PathOf(name), OutputMode::Replace), -1) << name;
        EXPECT_EQ(OpenRegularFileForWriting(PathOf(name), OutputMode::Append), -1) << name;
    }
    EXPECT_EQ(ReadTextFile(PathOf("plain")), "x");
}

TEST_F(OutputFileTest, AnythingButARegularFileIsRefusedAtOnceAndLeftAsItWas)
{
    for (const UnwritableFileCase& c : UnwritableFileCases()) {
        for (OutputMode mode : {OutputMode::Replace, OutputMode::Append}) {
            UnwritableTarget target(PathOf("out"), c.kind);
            ASSERT_TRUE(target.Made()) << c.name;
            // Both results start at the opposite of what is expected, so the checks fail if the
            // calls did not run.
            int fd = 0;
            QFile file;
            bool opened = true;
            EXPECT_TRUE(target.RunsWithoutBlocking([&] {
                fd = OpenRegularFileForWriting(PathOf("out"), mode);
                opened = OpenRegularFileForWriting(file, PathOf("out"));
            })) << c.name;
            EXPECT_EQ(fd, -1) << c.name;
            EXPECT_FALSE(opened) << c.name;
            EXPECT_TRUE(target.Untouched()) << c.name;
        }
    }
}

}  // namespace
