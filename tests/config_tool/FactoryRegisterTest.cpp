/*
 * Checks the register that pairs handset IPEIs with unit numbers, one text line per pair, and the
 * small functions that build and split IPEIs. The register tests work in a temporary folder made
 * anew for each test: they run Load, Add, Save or Lookup on a local FactoryRegister and compare
 * its lines in memory, the bytes on disk, or the file's mode and group. A failed save must leave
 * the previous register whole. Some cases depend on the rights of the user who runs them and skip,
 * at least in part, without these.
 */
#include "FactoryRegister.h"
#include "FileSizeLimit.h"
#include "IpeiCounter.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class FactoryRegisterTest : public ::testing::Test {
protected:
    QString Path() const { return dir.path() + "/factory.ini"; }
    void WriteRegister(const QByteArray& content)
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Gives empty bytes both for an empty register and for one that cannot be opened.
    QByteArray ReadRegister() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    struct stat Status() const
    {
        // Zeroed first, so a failed stat hands back defined values next to the reported failure.
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(Path()).constData(), &status), 0);
        return status;
    }
    // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
    // would show up.
    QStringList FolderEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
};

const uint8_t IpeiA[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
const uint8_t UnitA[5] = {0x00, 0x11, 0x22, 0x33, 0xAA};

TEST_F(FactoryRegisterTest, LineIsTheHexIpeiAndUnit)
{
    EXPECT_EQ(FactoryRegister::Line(IpeiA, UnitA), "0123456789=00112233AA");
}

TEST_F(FactoryRegisterTest, LoadSortsWithoutRegardToCaseAndKeepsDuplicates)
{
    // The lines end in CR LF, LF, a lone CR and nothing at all, and each ending must split. The
    // two lines that differ only in case compare equal, so they keep their order in the file.
    WriteRegister("0B00000000=0000000002\r\n0a00000000=0000000001\n0A00000000=0000000001\r"
                  "0123456789=00112233AA");
    FactoryRegister reg;
    ASSERT_TRUE(reg.Load(Path()));
    EXPECT_EQ(reg.Lines(), (Lines{"0123456789=00112233AA", "0a00000000=0000000001", "0A00000000=0000000001",
                                  "0B00000000=0000000002"}));
}

TEST_F(FactoryRegisterTest, MissingFileLoadsNothing)
{
    FactoryRegister reg;
    EXPECT_FALSE(reg.Load(Path()));
    EXPECT_TRUE(reg.Lines().empty());
}

TEST_F(FactoryRegisterTest, ARegisterThatIsNoRegularFileOfBoundedSizeLoadsNothing)
{
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(Path(), c.kind, FactoryRegisterLimit)) << c.name;
        FactoryRegister reg;
        // A line is held before Load, so the empty result below shows that a failed Load also
        // drops what was there.
        ASSERT_TRUE(reg.Add("0123456789=00112233AA"));
        bool loaded = true;
        const RunCost cost = MeasureRun([&] { loaded = reg.Load(Path()); });
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_TRUE(reg.Lines().empty()) << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

TEST_F(FactoryRegisterTest, AddKeepsOrderAndRefusesAnEqualLine)
{
    FactoryRegister reg;
    EXPECT_TRUE(reg.Add("0B00000000=0000000002"));
    EXPECT_TRUE(reg.Add("0123456789=00112233AA"));
    EXPECT_TRUE(reg.Add("0a00000000=0000000001"));
    // Differs from a held line only in case, so it counts as equal; the spelling added first
    // stays.
    EXPECT_FALSE(reg.Add("0A00000000=0000000001"));
    EXPECT_FALSE(reg.Add("0b00000000=0000000002"));
    EXPECT_EQ(reg.Lines(), (Lines{"0123456789=00112233AA", "0a00000000=0000000001", "0B00000000=0000000002"}));
}

TEST_F(FactoryRegisterTest, SaveWritesSortedCrLfLinesAndLeavesNoTemporaryFile)
{
    WriteRegister("old content that is replaced\r\n");
    FactoryRegister reg;
    reg.Add("0B00000000=0000000002");
    reg.Add("0123456789=00112233AA");
    ASSERT_TRUE(reg.Save(Path()));
    EXPECT_EQ(ReadRegister(), "0123456789=00112233AA\r\n0B00000000=0000000002\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"factory.ini"});

    FactoryRegister again;
    ASSERT_TRUE(again.Load(Path()));
    EXPECT_EQ(again.Lines(), reg.Lines());
}

TEST_F(FactoryRegisterTest, FailedSaveLeavesTheOldFile)
{
    WriteRegister("0123456789=00112233AA\r\n");
    FactoryRegister reg;
    reg.Add("0B00000000=0000000002");
    EXPECT_FALSE(reg.Save(dir.path() + "/missing-folder/factory.ini"));
    EXPECT_EQ(ReadRegister(), "0123456789=00112233AA\r\n");
}

TEST_F(FactoryRegisterTest, WriteThatRunsOutOfRoomLeavesTheOldRegisterWhole)
{
    WriteRegister("0123456789=00112233AA\r\n");
    FactoryRegister reg;
    // Ten lines of 21 characters plus CR LF make 230 bytes, which must not fit under the limit set
    // below.
    for (int unit = 0; unit < 10; ++unit)
        reg.Add(QString("02B67000%1=00112233%1").arg(unit, 2, 10, QChar('0')).toStdString());
    {
        const FileSizeLimit limit(40);
        EXPECT_FALSE(reg.Save(Path()));
    }
    EXPECT_EQ(ReadRegister(), "0123456789=00112233AA\r\n");
    EXPECT_EQ(FolderEntries(), QStringList{"factory.ini"});
}

// A group other than the writer's own that the register may be given: one of the user's
// further groups or, for root, any group of the system.
std::optional<gid_t> OtherGroup()
{
    const gid_t own = getegid();
    // Asked with size 0, getgroups only returns the number of groups; the second call fills the
    // list. An error gives -1, which is clamped to 0 and so leaves an empty list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (const gid_t group : groups)
        if (group != own)
            return group;
    // Root may give a file to any group, so the system's group database is searched when root's
    // own list holds no other group.
    if (geteuid() == 0) {
        setgrent();
        std::optional<gid_t> found;
        while (const group* entry = getgrent())
            if (entry->gr_gid != own) {
                // The id is copied out because the entry lies in storage that later calls on the
                // database may overwrite.
                found = entry->gr_gid;
                break;
            }
        endgrent();
        return found;
    }
    return std::nullopt;
}

TEST_F(FactoryRegisterTest, RewriteKeepsTheModeAndTheGroupOfTheRegister)
{
    FactoryRegister reg;
    reg.Add("0123456789=00112233AA");
    // A new register gets the mode that the umask allows.
    const mode_t mask = umask(0);
    // The umask can only be read by setting it, so it is put back here, before Save creates the
    // file. A mask of 022, for example, gives a new register the mode 0644.
    umask(mask);
    ASSERT_TRUE(reg.Save(Path()));
    EXPECT_EQ(Status().st_mode & 07777, 0666 & ~mask);

    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0664), 0);
    const std::optional<gid_t> group = OtherGroup();
    if (group) {
        ASSERT_EQ(::chown(QFile::encodeName(Path()).constData(), static_cast<uid_t>(-1), *group), 0);
    }
    reg.Add("0B00000000=0000000002");
    ASSERT_TRUE(reg.Save(Path()));
    EXPECT_EQ(ReadRegister(), "0123456789=00112233AA\r\n0B00000000=0000000002\r\n");
    EXPECT_EQ(Status().st_mode & 07777, 0664u);
    // Skips only after the content and mode checks, so these count for a user with a single group
    // too.
    if (!group)
        GTEST_SKIP() << "the mode is kept; the group part needs a second group of the user, who has only one";
    EXPECT_EQ(Status().st_gid, *group);
}

TEST_F(FactoryRegisterTest, GroupThatTheWriterMayNotGiveStillLetsTheRegisterBeWritten)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "a register whose group the writer is not in can only be set up by root (with a user nobody)";
    // The folder belongs to nobody; the register belongs to nobody but has root's group.
    WriteRegister("0123456789=00112233AA\r\n");
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray file = QFile::encodeName(Path());
    // The writer needs to own the folder to be able to create and replace files in it.
    ASSERT_EQ(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(file.constData(), nobody->pw_uid, 0), 0);
    ASSERT_EQ(::chmod(file.constData(), 0664), 0);

    // Giving up root's rights cannot be undone, so a child process does it and the test itself
    // stays root.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The groups go first, since after setuid the process may no longer change them. Status 2
        // tells a failed setup from a failed save, which is 1. With _exit the child runs no
        // destructors, so the shared temporary folder stays for the parent's checks.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        FactoryRegister reg;
        reg.Add("0123456789=00112233AA");
        reg.Add("0B00000000=0000000002");
        _exit(reg.Save(Path()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadRegister(), "0123456789=00112233AA\r\n0B00000000=0000000002\r\n");
    EXPECT_EQ(Status().st_mode & 07777, 0664u);
    // The register had group 0, which the writer could not give to the new file, so the writer's
    // own group takes its place while the mode stays.
    EXPECT_EQ(Status().st_gid, nobody->pw_gid);
    EXPECT_EQ(FolderEntries(), QStringList{"factory.ini"});
}

TEST_F(FactoryRegisterTest, LookupSearchesTheWholeLineInOrder)
{
    const uint8_t ipeiB[5] = {0x00, 0x00, 0x00, 0x00, 0x01};
    const uint8_t unitB[5] = {0x01, 0x23, 0x45, 0x67, 0x89};  // the same text as IPEI A
    const uint8_t other[5] = {0x09, 0x99, 0x99, 0x99, 0x99};
    const struct {
        Lines lines;
        const uint8_t* ipei;
        const uint8_t* unit;
        FactoryRegister::LookupResult expected;
    } cases[] = {
        {{}, IpeiA, UnitA, FactoryRegister::NotFound},
        {{"0123456789=00112233AA"}, IpeiA, UnitA, FactoryRegister::PairRegistered},
        {{"0123456789=00112233AA"}, IpeiA, other, FactoryRegister::IpeiOfOtherUnit},
        {{"0999999999=00112233AA"}, IpeiA, UnitA, FactoryRegister::UnitInUse},
        // The unit text found in the IPEI part of a line that sorts before the handset's own.
        {{"0123456789=00000000AA", "0999999999=0123456789"}, other, unitB, FactoryRegister::UnitInUse},
        {{"0123456789=00000000AA", "0000000001=0123456789"}, ipeiB, unitB, FactoryRegister::PairRegistered},
        // Names and units compare with case.
        {{"0a23456789=00112233aa"}, other, UnitA, FactoryRegister::NotFound},
        // A line without '=' has no name but its text is still searched for the unit.
        {{"junk 00112233AA"}, IpeiA, UnitA, FactoryRegister::UnitInUse},
    };
    for (const auto& c : cases) {
        FactoryRegister reg;
        // Add sorts, so the order in which a case lists its lines does not matter.
        for (const std::string& line : c.lines)
            reg.Add(line);
        EXPECT_EQ(reg.Lookup(c.ipei, c.unit), c.expected) << (c.lines.empty() ? "" : c.lines[0]);
    }
}

TEST(IpeiCounter, OwnEmcAndPackedIpeis)
{
    const uint16_t emc = 0x2B67;
    // The EMC's four hex digits fill the low nibble of byte 0, byte 1 and the high nibble of byte
    // 2: 0x2B67 becomes 02 B6 70.
    const IpeiBytes first = FirstIpei(emc);
    EXPECT_EQ(first, (IpeiBytes{0x02, 0xB6, 0x70, 0x00, 0x00}));
    EXPECT_TRUE(HasOwnEmc(first.data(), emc));
    // Byte 0's high nibble and byte 2's low nibble are not part of the EMC.
    const uint8_t ownWithSerial[5] = {0xF2, 0xB6, 0x7F, 0xFF, 0xFF};
    EXPECT_TRUE(HasOwnEmc(ownWithSerial, emc));
    // From 01 23 45 the digits 1, 23 and 4 give 0x1234, which is 4660 in decimal, the first group
    // of the IPEI text.
    EXPECT_EQ(IpeiEmc(IpeiA), 0x1234);  // '04660 0354185'
    EXPECT_FALSE(HasOwnEmc(IpeiA, emc));
    // The 32-bit number fills bytes 1 to 4, and the EMC adds only its top digit, in byte 0. The
    // other EMC digits come from the number, so 0xFFFFFFFF yields 02 FF FF FF FF, which no longer
    // carries the EMC 0x2B67.
    EXPECT_EQ(PackIpei(0xB6700005, emc), (IpeiBytes{0x02, 0xB6, 0x70, 0x00, 0x05}));
    EXPECT_EQ(PackIpei(0xFFFFFFFF, emc), (IpeiBytes{0x02, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
