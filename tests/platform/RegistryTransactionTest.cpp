// Many writes of the settings key in one write of the file: transactions and the locked
// read-modify-write.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "FileLock.h"
#include "FileSizeLimit.h"
#include "Registry.h"
#include "RegularFile.h"
#include "TestEnvironment.h"
#include "UnreadableFiles.h"

namespace {

// The file's inode: every write of the file puts a new one in its place.
ino_t Inode(const QString& path) {
    struct stat status {};
    // A path that cannot be examined gives 0. Comparing inodes shows a rewrite even when the new
    // content equals the old.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// The absolute path works whatever key is open, and a missing key is created.
bool OpenToolKey(Registry& registry) { return registry.OpenKey("\\Software\\VAM\\MX7", true); }

// The kind of the file (st_mode), its size and its inode, to see that nothing replaced it.
struct FileIdentity {
    mode_t mode = 0;
    off_t size = 0;
    ino_t inode = 0;
    // Compares all three members, so a file of the same kind and size still counts as different if
    // its inode changed.
    bool operator==(const FileIdentity&) const = default;
};
// GoogleTest finds this function by its name and argument type and uses it to print both sides of
// a failed comparison. The mode is shown in octal, the usual form for file types and permissions.
void PrintTo(const FileIdentity& file, std::ostream* out) {
    *out << "mode " << std::oct << file.mode << std::dec << ", " << file.size << " bytes, inode " << file.inode;
}
FileIdentity Identity(const QString& path) {
    struct stat status {};
    // lstat looks at a symbolic link itself, where stat would describe its target and miss a
    // replaced link. If nothing is there, the result is the default identity of zeros.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {status.st_mode, status.st_size, status.st_ino};
}

// Values of every kind in the key and a subkey, and a deletion.
void WriteMixedValues(Registry& registry) {
    // Expects the MX7 key to be open and leaves its subkey APath open, so a caller has to open MX7
    // again before it reads the key's own values.
    registry.WriteString("COMPORT", "COM3");
    registry.WriteInteger("QLP-XML", 2);
    registry.WriteBinaryData("PW", QByteArray("\x00\x01\xFE", 3));
    registry.DeleteValue("OLD");
    // Relative to MX7. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(registry.OpenKey("AEnabled", true));
    registry.WriteBool("3", true);
    registry.WriteBool("4", false);
    registry.CloseKey();
    // After CloseKey no key is open, so this path has to be absolute.
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\APath", true));
    registry.WriteString("0", "/prompts/a b.wav");
}

// One integer and one text, laid out as the registry writes them itself. That lets tests compare
// the whole file byte for byte after a change.
void WriteStart(const QString& path) { WriteTextFile(path, "[General]\nCAFE=1\nOLD=\"x\"\n"); }

TEST(RegistryTransactionTest, WritesTheFileOnceAtTheCommitAsSingleWritesWouldHave) {
    QByteArray singly;
    {
        // The temporary home has to exist before FilePath() is used, since the settings file lies
        // in it. The block ends this home before the second one is set up, so the two runs share
        // nothing.
        TempConfigHome home;
        WriteStart(Registry::FilePath());
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry));
        WriteMixedValues(registry);
        // The bytes left by the single writes are the reference for the transaction below.
        singly = ReadTextFile(Registry::FilePath());
    }
    TempConfigHome home;
    WriteStart(Registry::FilePath());
    const QByteArray before = ReadTextFile(Registry::FilePath());
    const ino_t inode = Inode(Registry::FilePath());
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry));
    registry.BeginTransaction();
    WriteMixedValues(registry);
    // Collected: the reads see the values, the file is as it was.
    EXPECT_EQ(registry.ReadString("0"), "/prompts/a b.wav");
    // The mixed writes left APath open; the values checked next belong to MX7.
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadInteger("QLP-XML"), 2);
    EXPECT_FALSE(registry.ValueExists("OLD"));
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), before);
    // The equal content above would not reveal a rewrite with the same bytes; the inode does.
    EXPECT_EQ(Inode(Registry::FilePath()), inode);

    registry.CommitTransaction();
    EXPECT_NE(Inode(Registry::FilePath()), inode);
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), singly);
    // Guards the comparison above: two files that both lacked the changes would be equal as well.
    EXPECT_TRUE(singly.contains("QLP-XML=2\n"));
    EXPECT_FALSE(singly.contains("OLD"));
}

TEST(RegistryTransactionTest, OnlyAChangedValueOrKindMakesAWrite) {
    const struct {
        const char* name;
        std::function<void(Registry&)> write;
        // Whether the commit has to put a new file in place. What counts is the difference from
        // the file at the end, not the number of calls: OLD going from x to y and back to x needs
        // no write, while CAFE changing from the number 1 to the text "1" does.
        bool written;
    } cases[] = {
        {"same values", [](Registry& r) { r.WriteInteger("CAFE", 1); r.WriteString("OLD", "x"); }, false},
        {"missing value deleted", [](Registry& r) { r.DeleteValue("NONE"); }, false},
        {"same number as text", [](Registry& r) { r.WriteString("CAFE", "1"); }, true},
        {"new value", [](Registry& r) { r.WriteString("IP", ""); }, true},
        {"changed and changed back", [](Registry& r) { r.WriteString("OLD", "y"); r.WriteString("OLD", "x"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempConfigHome home;
        WriteStart(Registry::FilePath());
        const ino_t inode = Inode(Registry::FilePath());
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry));
        registry.BeginTransaction();
        c.write(registry);
        registry.CommitTransaction();
        // A written file has a new inode, so the two flags must agree in both directions: a
        // needless write fails the test just like a missing one.
        EXPECT_EQ(Inode(Registry::FilePath()) != inode, c.written);
    }
}

TEST(RegistryTransactionTest, CommitKeepsWhatAnotherRunWroteMeanwhile) {
    TempConfigHome home;
    WriteStart(Registry::FilePath());
    Registry first;
    ASSERT_TRUE(OpenToolKey(first));
    // From here the first object holds its changes back. Its view of the file is the starting one,
    // with CAFE=1 and neither IP nor IPEI5.
    first.BeginTransaction();
    first.WriteString("COMPORT", "COM3");
    first.WriteString("IP", "10.0.0.1");
    {
        Registry second;
        ASSERT_TRUE(OpenToolKey(second));
        second.WriteInteger("CAFE", 3);
        second.WriteString("IP", "10.9.9.9");
        second.WriteString("IPEI5", "0x08");
    }
    // The commit applies only the collected changes to what the file holds now. CAFE=3 and IPEI5
    // survive because this object never wrote them, while its own IP replaces 10.9.9.9.
    first.CommitTransaction();
    Registry again;
    ASSERT_TRUE(OpenToolKey(again));
    EXPECT_EQ(again.ReadInteger("CAFE"), 3);
    EXPECT_EQ(again.ReadString("IPEI5"), "0x08");
    EXPECT_EQ(again.ReadString("COMPORT"), "COM3");
    EXPECT_EQ(again.ReadString("IP"), "10.0.0.1");  // a value that this run writes is its own
}

TEST(RegistryTransactionTest, CommitThatCannotWriteRaisesAndLeavesTheFileWhole) {
    TempConfigHome home;
    WriteStart(Registry::FilePath());
    const QByteArray before = ReadTextFile(Registry::FilePath());
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry));
    registry.BeginTransaction();
    registry.WriteString("FIRMWAREFILE", "/a/long/path/that/makes/the/file/larger");
    {
        // The file may grow no larger than it is now, and the collected path makes it longer, so
        // the commit cannot succeed.
        const FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        EXPECT_THROW(registry.CommitTransaction(), RegistryError);
    }
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), before);
    // The failed changes are gone: a later write carries only its own.
    registry.WriteInteger("CAFE", 2);
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), "[General]\nCAFE=2\nOLD=\"x\"\n");

    // Changes of an object that ends without a commit never reach the file.
    {
        Registry dropped;
        ASSERT_TRUE(OpenToolKey(dropped));
        dropped.BeginTransaction();
        dropped.WriteInteger("CAFE", 7);
    }
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), "[General]\nCAFE=2\nOLD=\"x\"\n");
}

TEST(RegistryTransactionTest, UpdateReadsTheDiskUnderTheLockAndWritesOnce) {
    TempConfigHome home;
    WriteTextFile(Registry::FilePath(), "[General]\nN=1\n");
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry));
    {
        Registry other;  // another run moves the value on after this one has read the file
        ASSERT_TRUE(OpenToolKey(other));
        // The first object read N=1 when it was built, so its view is now out of date.
        other.WriteInteger("N", 5);
    }
    const ino_t inode = Inode(Registry::FilePath());
    // Update takes the lock, reads the file again, runs the function and then writes what it
    // collected. Here N is read as 5 and stored as 6, and AT gets "5"; working from the old view
    // would give N=2 and lose the other run's step.
    registry.Update([&] {
        FileLock probe;
        // The lock is held for the whole function, so no other writer can come between its read
        // and its write.
        EXPECT_EQ(probe.TryLock(Registry::FilePath() + ".lock"), FileLock::InUse);
        const int n = registry.ReadInteger("N");
        registry.WriteInteger("N", n + 1);
        registry.WriteString("AT", QString::number(n));
        // The writes of the function are collected as in a transaction, so the file is still the
        // old one here.
        EXPECT_EQ(Inode(Registry::FilePath()), inode);
    });
    EXPECT_EQ(ReadTextFile(Registry::FilePath()), "[General]\nAT=\"5\"\nN=6\n");

    // An update that fails writes nothing and lets go of the lock.
    const ino_t written = Inode(Registry::FilePath());
    // The function's own exception reaches the caller unchanged, not turned into a RegistryError.
    EXPECT_THROW(registry.Update([&] {
        registry.WriteInteger("N", 100);
        throw std::runtime_error("no");
    }), std::runtime_error);
    EXPECT_EQ(Inode(Registry::FilePath()), written);
    // The collected 100 is dropped from the object as well as kept from the file, so reads show
    // the stored value again.
    EXPECT_EQ(registry.ReadInteger("N"), 6);
    FileLock probe;
    EXPECT_EQ(probe.TryLock(Registry::FilePath() + ".lock"), FileLock::Locked);
    // The probe has to release the lock, because the next Update needs it.
    probe.Unlock();

    // The file in its place cannot be read: the update raises and does not run.
    ASSERT_TRUE(QFile::remove(Registry::FilePath()));
    ASSERT_TRUE(QDir().mkpath(Registry::FilePath()));
    bool ran = false;
    EXPECT_THROW(registry.Update([&] { ran = true; }), RegistryError);
    EXPECT_FALSE(ran);
}

TEST(RegistryTransactionTest, AWriteOfAnUnchangedValueFillsInOnlyWhatTheFileLacksAtTheCommit) {
    using When = Registry::WriteWhen;
    const struct {
        const char* name;
        // Left empty where no other run takes part.
        std::function<void(Registry&)> other;  // another run, after this one read the file
        std::function<void(Registry&)> write;  // this run's write
        // When true, the write goes to the file at once; the rule has to hold there as it does for
        // a commit.
        bool alone;                            // outside a transaction
        // A value marked Missing is stored only if the file then has no value of that name and
        // kind. With OLD="x" in the file, the text y is dropped, but the integer 2 replaces it
        // because the kind differs.
        QByteArray file;                       // the file afterwards
    } cases[] = {
        {"missing value", {}, [](Registry& r) { r.WriteString("IP", "10.0.0.1", When::Missing); }, false,
         "[General]\nCAFE=1\nIP=\"10.0.0.1\"\nOLD=\"x\"\n"},
        {"value of the same kind", {}, [](Registry& r) { r.WriteString("OLD", "y", When::Missing); }, false,
         "[General]\nCAFE=1\nOLD=\"x\"\n"},
        {"value of another kind", {}, [](Registry& r) { r.WriteInteger("OLD", 2, When::Missing); }, false,
         "[General]\nCAFE=1\nOLD=2\n"},
        {"binary over a text", {}, [](Registry& r) { r.WriteBinaryData("OLD", "\x01", When::Missing); }, true,
         "[General]\nCAFE=1\nOLD=hex:01\n"},
        {"written by another run meanwhile",
         [](Registry& r) { r.WriteString("IP", "10.9.9.9"); },
         [](Registry& r) { r.WriteString("IP", "10.0.0.1", When::Missing); }, false,
         "[General]\nCAFE=1\nIP=\"10.9.9.9\"\nOLD=\"x\"\n"},
        {"written by another run meanwhile, single write",
         [](Registry& r) { r.WriteString("IP", "10.9.9.9"); },
         [](Registry& r) { r.WriteString("IP", "10.0.0.1", When::Missing); }, true,
         "[General]\nCAFE=1\nIP=\"10.9.9.9\"\nOLD=\"x\"\n"},
        {"deleted by another run meanwhile",
         [](Registry& r) { r.DeleteValue("OLD"); },
         [](Registry& r) { r.WriteString("OLD", "y", When::Missing); }, false,
         "[General]\nCAFE=1\nOLD=\"y\"\n"},
        {"in a subkey, beside a changed value",
         [](Registry& r) { ASSERT_TRUE(r.OpenKey("AEnabled", true)); r.WriteBool("3", true); },
         [](Registry& r) {
             // An ordinary write, which applies in any case. Of the two marked ones below, 3 is
             // dropped because the other run has stored 3=1, and 4 is filled in as 4=0.
             r.WriteInteger("CAFE", 2);
             ASSERT_TRUE(r.OpenKey("AEnabled", true));
             r.WriteBool("3", false, When::Missing);
             r.WriteBool("4", false, When::Missing);
         },
         false, "[General]\nCAFE=2\nOLD=\"x\"\n\n[AEnabled]\n3=1\n4=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempConfigHome home;
        WriteStart(Registry::FilePath());
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry));
        // An empty std::function tests as false, and calling it would throw.
        if (c.other) {
            Registry other;
            ASSERT_TRUE(OpenToolKey(other));
            c.other(other);
        }
        // Taken after the other run's write, so the comparison at the end sees only what this run
        // did.
        const QByteArray before = ReadTextFile(Registry::FilePath());
        const ino_t inode = Inode(Registry::FilePath());
        if (!c.alone) registry.BeginTransaction();
        c.write(registry);
        if (!c.alone) registry.CommitTransaction();
        EXPECT_EQ(ReadTextFile(Registry::FilePath()), c.file);
        // If the marked write adds nothing, the file must not be rewritten at all, not even with
        // equal content.
        EXPECT_EQ(Inode(Registry::FilePath()) != inode, c.file != before);
    }
}

TEST(RegistryTransactionTest, AWriteWhoseReadingAgainFailsRaisesAndLeavesTheFileAsItIs) {
    // Something unreadable takes the file's place after the object read it: before the
    // commit, or while an update runs.
    const struct {
        const char* name;
        // Gets the step that spoils the file as a function, so each case can choose the moment:
        // before a write, between collecting and commit, or inside an update.
        std::function<void(Registry&, const std::function<void()>&)> write;
    } writes[] = {
        {"single write",
         [](Registry& r, const std::function<void()>& spoil) {
             spoil();
             r.WriteString("IP", "10.0.0.1");
         }},
        {"commit",
         [](Registry& r, const std::function<void()>& spoil) {
             r.BeginTransaction();
             r.WriteString("IP", "10.0.0.1");
             // The value is already collected here; the commit has to notice the change when it
             // reads the file again.
             spoil();
             r.CommitTransaction();
         }},
        {"update",
         [](Registry& r, const std::function<void()>& spoil) {
             spoil();
             r.Update([&] { r.WriteString("IP", "10.0.0.1"); });
         }},
        {"update spoilt while it runs",
         [](Registry& r, const std::function<void()>& spoil) {
             r.Update([&] {
                 r.WriteString("IP", "10.0.0.1");
                 // The update could still read the file when it began, so only a further check
                 // before the write can notice this.
                 spoil();
             });
         }},
    };
    for (const SpecialFileCase& c : SpecialFileCases()) {
        // Not /dev/zero: a write that went ahead would replace the device itself.
        if (c.kind == SpecialFile::DevZero) continue;
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name);
            TempConfigHome home;
            WriteStart(Registry::FilePath());
            Registry registry;
            ASSERT_TRUE(OpenToolKey(registry));
            FileIdentity spoilt;
            EXPECT_THROW(w.write(registry, [&] {
                ASSERT_TRUE(MakeSpecialFile(Registry::FilePath(), c.kind, TextFileLimit));
                // Recorded right after the replacement and kept outside the function, to compare
                // once the write has failed.
                spoilt = Identity(Registry::FilePath());
            }), RegistryError);
            // Kind, size and inode must be those of the object put there, so the failed write
            // neither replaced nor extended it. If the spoiling step had not run, the zeros in
            // spoilt would not match the real file.
            EXPECT_EQ(Identity(Registry::FilePath()), spoilt);
        }
    }
}

}  // namespace
