/*
 * Checks that ReadRegularFile hands over a file whole or not at all, and that special files are
 * refused promptly. The tests build their files in a temporary folder that goes away with the
 * fixture, then compare the failure value and the bytes. A refused read must leave the bytes
 * empty, so a partial read cannot pass for a result.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

#include "RegularFile.h"
#include "UnreadableFiles.h"
#include "TestEnvironment.h"

namespace {

class RegularFileTest : public testing::Test {
protected:
    QString PathOf(const char* name) const { return dir_.path() + "/" + name; }
    QTemporaryDir dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileUpToItsBound) {
    // The length of 14 is given because the text holds a zero byte, at which a plain C string
    // would end after 6.
    const QByteArray bytes("line\r\n\0binary\xff", 14);
    WriteTextFile(PathOf("exact"), bytes);
    WriteTextFile(PathOf("empty"), "");
    FileContent read = ReadRegularFile(PathOf("exact"), bytes.size());
    EXPECT_EQ(read.failure, FileFailure::None);
    EXPECT_EQ(read.bytes, bytes);
    // A file one byte over the limit, 14 against 13, is refused instead of cut short.
    read = ReadRegularFile(PathOf("exact"), bytes.size() - 1);
    EXPECT_EQ(read.failure, FileFailure::CannotOpen);
    EXPECT_TRUE(read.bytes.isEmpty());
    read = ReadRegularFile(PathOf("empty"), 0);
    EXPECT_EQ(read.failure, FileFailure::None);
    EXPECT_TRUE(read.bytes.isEmpty());
}

TEST_F(RegularFileTest, MissingFilesAreToldApart) {
    WriteTextFile(PathOf("plain"), "x");
    // Here "plain" is a file and not a folder, so the system reports another error for the path
    // below it; both count as Missing.
    for (const char* name : {"none", "none/below", "plain/below"})
        EXPECT_EQ(ReadRegularFile(PathOf(name), 100).failure, FileFailure::Missing) << name;
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(PathOf("dangling")).constData()), 0);
    EXPECT_EQ(ReadRegularFile(PathOf("dangling"), 100).failure, FileFailure::Missing);
}

TEST_F(RegularFileTest, SpecialFilesAreRefusedAtOnceWithoutBeingRead) {
    const std::int64_t limit = 1 << 20;
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(PathOf("special"), c.kind, limit)) << c.name;
        FileContent read;
        // Both start at values that a refusal must replace, so a call that left them alone would
        // fail the checks.
        int fd = 0;
        FileFailure failure = FileFailure::None;
        const RunCost cost = MeasureRun([&] {
            read = ReadRegularFile(PathOf("special"), limit);
            fd = OpenRegularFile(PathOf("special"), limit, failure);
        });
        EXPECT_EQ(read.failure, FileFailure::CannotOpen) << c.name;
        EXPECT_TRUE(read.bytes.isEmpty()) << c.name;
        EXPECT_EQ(fd, -1) << c.name;
        EXPECT_EQ(failure, FileFailure::CannotOpen) << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

TEST_F(RegularFileTest, AFileLongerThanItsSizeSaysIsStoppedAtTheBound) {
    // Files of /proc report a size of 0 and hold more.
    const FileContent whole = ReadRegularFile("/proc/self/status", 1 << 20);
    ASSERT_EQ(whole.failure, FileFailure::None);
    ASSERT_GT(whole.bytes.size(), 100);
    const FileContent bounded = ReadRegularFile("/proc/self/status", 100);
    EXPECT_EQ(bounded.failure, FileFailure::CannotOpen);
    EXPECT_TRUE(bounded.bytes.isEmpty());
}

}  // namespace
