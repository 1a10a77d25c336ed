/*
 * Checks how Registry keeps the keys below Software\VAM\MX7 in one settings file, from opening a
 * key to the text that ends up on disk. A Registry object stands for one run of the tool: tests
 * that need a second run build another object, which sees only what the first one wrote to the
 * file. A key has to be open before values are read or written, and relative names continue from
 * the key that is open. Further tests put damaged, special or locked files in place and check that
 * the file on disk survives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "FileLock.h"
#include "FileSizeLimit.h"
#include "Registry.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"
#include "TestEnvironment.h"

namespace {

// An empty result can mean an empty file or one that did not open, so a caller has to check the
// content before it relies on a comparison.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RegistryTest : public testing::Test {
protected:
    // Opens Software\VAM\MX7 one key at a time, as the tool does.
    static bool OpenToolKey(Registry& registry, bool canCreate) {
        // Each name is looked up below the key opened just before it, so the registry must have no
        // key open at the start. The chain stops at the first key that does not open, which may
        // leave a parent key open.
        return registry.OpenKey("Software", canCreate) && registry.OpenKey("VAM", canCreate) &&
               registry.OpenKey("MX7", canCreate);
    }
    QString SettingsFile() const { return home_.VamFolder() + "/MX7.ini"; }

    TempConfigHome home_;
};

TEST_F(RegistryTest, SettingsFileLivesInTheConfigurationFolder) {
    EXPECT_EQ(Registry::FilePath(), SettingsFile());
}

TEST_F(RegistryTest, MissingKeyDoesNotOpenAndIsNotCreated) {
    Registry registry;
    EXPECT_FALSE(registry.OpenKey("Software", false));
    EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_FALSE(registry.KeyExists("\\Software\\VAM\\MX7"));
    EXPECT_FALSE(QFile::exists(SettingsFile()));
}

TEST_F(RegistryTest, AFolderInThePlaceOfTheFileHoldsNoKey) {
    // mkpath creates a directory with the name of the settings file, so the path exists but cannot
    // be read or written as a file.
    ASSERT_TRUE(QDir().mkpath(SettingsFile()));
    Registry registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_FALSE(OpenToolKey(registry, true));
    EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", true));
}

TEST_F(RegistryTest, ASpecialFileInThePlaceOfTheFileIsNeitherReadNorReplaced) {
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(SettingsFile(), c.kind, TextFileLimit)) << c.name;
        const QFileInfo before(SettingsFile());
        // The object is built inside the measured run, so whatever its construction reads counts
        // towards the time and memory limits below. An endless device that was read without a
        // bound would exceed one of them.
        const RunCost cost = MeasureRun([&] {
            Registry registry;
            EXPECT_TRUE(registry.FileUnreadable()) << c.name;
            EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7", false)) << c.name;
            EXPECT_FALSE(OpenToolKey(registry, true)) << c.name;
            EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", true)) << c.name;
        });
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
        const QFileInfo after(SettingsFile());
        EXPECT_EQ(after.isDir(), before.isDir()) << c.name;
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(after.size(), before.size()) << c.name;
    }
}

TEST_F(RegistryTest, AWriteKeepsWhatAnotherRunWroteMeanwhile) {
    Registry first;
    ASSERT_TRUE(OpenToolKey(first, true));
    Registry second;
    // Both objects are open before either writes, so neither starts with the other's value. A
    // write that stored only the object's own copy would lose QLP-XML at the third write.
    ASSERT_TRUE(OpenToolKey(second, false));
    first.WriteString("COMPORT", "COM3");
    second.WriteInteger("QLP-XML", 2);
    first.WriteString("IP", "10.0.0.1");
    Registry third;
    ASSERT_TRUE(OpenToolKey(third, false));
    // The names come back sorted, not in the order of writing, which was COMPORT, QLP-XML, IP.
    EXPECT_EQ(third.GetValueNames(), QStringList({"COMPORT", "IP", "QLP-XML"}));
    // No write keeps the settings lock once it has returned.
    FileLock lock;
    EXPECT_EQ(lock.TryLock(SettingsFile() + ".lock"), FileLock::Locked);
}

TEST_F(RegistryTest, CreatingTheKeyStepByStepMakesItExistForTheNextRun) {
    {
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry, true));
        // The path is reported without a leading backslash, though OpenKey accepts one to mark an
        // absolute path.
        EXPECT_EQ(registry.CurrentPath(), "Software\\VAM\\MX7");
    }
    Registry registry;
    EXPECT_TRUE(OpenToolKey(registry, false));
    EXPECT_TRUE(registry.GetValueNames().isEmpty());
}

TEST_F(RegistryTest, ValuesKeepTheirKindsFromRunToRun) {
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const QByteArray binary("\x00\x01\x7f\xff", 4);
    {
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry, true));
        registry.WriteString("PORT", "23");
        registry.WriteString("Empty", "");
        registry.WriteInteger("COMMUNICATION", 1);
        registry.WriteInteger("Negative", -5);
        registry.WriteBool("Flag", true);
        registry.WriteBool("Off", false);
        registry.WriteBinaryData("PW", binary);
    }
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.GetDataType("PORT"), Registry::DataType::String);
    EXPECT_EQ(registry.ReadString("PORT"), "23");
    // An empty text is still a stored value of kind String; a value that does not exist has the
    // kind Unknown.
    EXPECT_EQ(registry.GetDataType("Empty"), Registry::DataType::String);
    EXPECT_EQ(registry.ReadString("Empty"), "");
    EXPECT_EQ(registry.GetDataType("COMMUNICATION"), Registry::DataType::Integer);
    EXPECT_EQ(registry.ReadInteger("COMMUNICATION"), 1);
    EXPECT_EQ(registry.ReadInteger("Negative"), -5);
    // There is no kind of its own for a bool: true is stored as the integer 1 and reads back
    // either way.
    EXPECT_EQ(registry.GetDataType("Flag"), Registry::DataType::Integer);
    EXPECT_TRUE(registry.ReadBool("Flag"));
    EXPECT_EQ(registry.ReadInteger("Flag"), 1);
    EXPECT_FALSE(registry.ReadBool("Off"));
    EXPECT_EQ(registry.GetDataType("PW"), Registry::DataType::Binary);
    EXPECT_EQ(registry.ReadBinaryData("PW"), binary);
    EXPECT_EQ(registry.GetDataType("Missing"), Registry::DataType::Unknown);

    const QByteArray file = ReadTextFile(SettingsFile());
    // Values of the MX7 key itself go under [General]. Texts are quoted and numbers are not, which
    // is how "23" stays a text while 1 stays an integer in the next run.
    EXPECT_TRUE(file.contains("[General]\n")) << file.constData();
    EXPECT_TRUE(file.contains("COMMUNICATION=1\n")) << file.constData();
    EXPECT_TRUE(file.contains("PORT=\"23\"\n")) << file.constData();
}

TEST_F(RegistryTest, TextsWithSpecialCharactersComeBackUnchanged) {
    // Each text holds something that the file format could take for its own syntax: outer blanks,
    // separators, quotes, line breaks, a section header, or a prefix such as hex: that marks
    // binary data.
    const QStringList texts = {"  blanks around  ", "a=b;c#d", "quote \" and \\ back\\slash", "two\nlines\r\ttab",
                               "[Section]", "hex:00", "0x10", QString::fromUtf8("Grüße ☎"), "@ByteArray(x)"};
    {
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry, true));
        for (int i = 0; i < texts.size(); ++i) registry.WriteString(QString("T%1").arg(i), texts[i]);
    }
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, false));
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(registry.ReadString(QString("T%1").arg(i)), texts[i]);
}

TEST_F(RegistryTest, HandWrittenPlainValuesReadAsIntegersOrTexts) {
    // Unlike the tool's own output, this has a comment line, a text without quotes and blanks
    // around an equals sign. Unquoted digits count as an integer if they fit in 32 bits, and other
    // unquoted text as a string.
    WriteTextFile(SettingsFile(), "; set by hand\n[General]\nCAFE=3\ncomport=COM5\nIP = \"10.0.0.1\"\nBig=99999999999\n"
                                  "AllBits=4294967295\nHighBit=2147483648\n");
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, false));
    EXPECT_EQ(registry.GetDataType("CAFE"), Registry::DataType::Integer);
    EXPECT_EQ(registry.ReadInteger("CAFE"), 3);
    EXPECT_EQ(registry.ReadString("COMPORT"), "COM5");  // value names ignore letter case
    EXPECT_EQ(registry.ReadString("IP"), "10.0.0.1");
    EXPECT_EQ(registry.GetDataType("Big"), Registry::DataType::String);  // beyond 32 bits
    // Unsigned 32-bit values keep their bits.
    EXPECT_EQ(registry.ReadInteger("AllBits"), -1);
    // 2147483648 has only the top bit of 32 set, which is the smallest signed value. It is written
    // as a subtraction because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(registry.ReadInteger("HighBit"), -2147483647 - 1);
}

TEST_F(RegistryTest, ReadingAValueAsTheWrongKindThrows) {
    struct Case {
        // Names the value to read and is also expected in the error message.
        const char* name;
        std::function<void(const Registry&)> read;
    };
    const std::vector<Case> cases = {
        {"Text", [](const Registry& r) { r.ReadInteger("Text"); }},
        {"Text", [](const Registry& r) { r.ReadBool("Text"); }},
        {"Text", [](const Registry& r) { r.ReadBinaryData("Text"); }},
        {"Number", [](const Registry& r) { r.ReadString("Number"); }},
        {"Number", [](const Registry& r) { r.ReadBinaryData("Number"); }},
        {"Blob", [](const Registry& r) { r.ReadString("Blob"); }},
        {"Blob", [](const Registry& r) { r.ReadInteger("Blob"); }},
    };
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, true));
    // The text looks like a number on purpose: the stored kind decides, not whether the content
    // could be converted.
    registry.WriteString("Text", "3");
    registry.WriteInteger("Number", 3);
    // Four bytes are as long as a 32-bit integer, yet reading them as one must still throw.
    registry.WriteBinaryData("Blob", QByteArray(4, '\0'));
    for (const Case& c : cases) {
        try {
            c.read(registry);
            // Reached only if the read returned. An exception of another type is not caught here
            // and fails the test too.
            ADD_FAILURE() << "no error reading " << c.name;
        } catch (const RegistryError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + c.name + "'");
        }
    }
}

TEST_F(RegistryTest, HandWrittenTextReadAsIntegerThrows) {
    WriteTextFile(SettingsFile(), "[General]\nCAFE=three\n");
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, false));
    EXPECT_THROW(registry.ReadInteger("CAFE"), RegistryError);
}

TEST_F(RegistryTest, MissingValues) {
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, true));
    EXPECT_FALSE(registry.ValueExists("COMPORT"));
    // Only the text read has a fallback for a missing value; the other kinds throw, so their
    // callers have to check with ValueExists or GetDataType first.
    EXPECT_EQ(registry.ReadString("COMPORT"), "");
    EXPECT_THROW(registry.ReadInteger("CAFE"), RegistryError);
    EXPECT_THROW(registry.ReadBool("CAFE"), RegistryError);
    EXPECT_THROW(registry.ReadBinaryData("PW"), RegistryError);
}

TEST_F(RegistryTest, RewritingAValueChangesItsKind) {
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, true));
    registry.WriteString("PW", "plain");
    registry.WriteBinaryData("PW", "sealed");
    EXPECT_EQ(registry.GetDataType("PW"), Registry::DataType::Binary);
    // The second write replaces the first under the same name, so the name is listed once.
    EXPECT_EQ(registry.GetValueNames(), QStringList{"PW"});
    EXPECT_TRUE(registry.DeleteValue("PW"));
    EXPECT_FALSE(registry.ValueExists("PW"));
}

TEST_F(RegistryTest, SubkeysAreKeptApartFromTheKeyAndEachOther) {
    {
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry, true));
        // The same value name is used in the key and in three subkeys, so a mix-up between them
        // shows as a wrong text or kind.
        registry.WriteString("0", "top");
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", true));
        registry.WriteBool("0", true);
        registry.WriteBool("5", false);
        registry.CloseKey();
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\APath", true));
        registry.WriteString("0", "/tmp/a.wav");
        registry.CloseKey();
        // A subkey called General must not fall together with the [General] section, which holds
        // the values of the key above it.
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\General", true));
        registry.WriteString("0", "not the top level");
    }
    Registry registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\VAM\\MX7\\AString", false));
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", false));
    EXPECT_EQ(registry.GetValueNames(), QStringList({"0", "5"}));
    EXPECT_TRUE(registry.ReadBool("0"));
    EXPECT_FALSE(registry.ReadBool("5"));
    // The leading backslash makes the path absolute, so it opens although AEnabled is still the
    // open key.
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\APath", false));
    EXPECT_EQ(registry.ReadString("0"), "/tmp/a.wav");
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\General", false));
    EXPECT_EQ(registry.ReadString("0"), "not the top level");
    EXPECT_FALSE(registry.OpenKey("Software", false));  // relative: ...\General\Software
    // Without this the relative names in OpenToolKey would continue below MX7\General and not be
    // found.
    registry.CloseKey();
    ASSERT_TRUE(OpenToolKey(registry, false));
    EXPECT_EQ(registry.ReadString("0"), "top");
    // Relative to the open key.
    ASSERT_TRUE(registry.OpenKey("aenabled", false));
    // The subkey was created as AEnabled: the lookup ignores letter case, while the path keeps the
    // spelling passed to OpenKey.
    EXPECT_EQ(registry.CurrentPath(), "Software\\VAM\\MX7\\aenabled");
    EXPECT_TRUE(registry.ReadBool("0"));
}

TEST_F(RegistryTest, TextsWrittenTogetherAndAWriteThatFailsLeavesTheFileWhole) {
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, true));
    registry.WriteStrings({{"IPEI4", "0x00"}, {"IPEI5", "0x05"}});
    const QByteArray before = ReadFile(SettingsFile());
    ASSERT_TRUE(before.contains("IPEI5=\"0x05\""));
    {
        // The new file would be larger than any file may now grow.
        const FileSizeLimit limit(static_cast<rlim_t>(before.size()));
        // The two new IPEI texts are as long as the old ones and would still fit the limit; the
        // added FIRMWAREFILE line is what makes the file too large.
        EXPECT_THROW(registry.WriteStrings({{"IPEI4", "0x01"}, {"IPEI5", "0x00"}, {"FIRMWAREFILE", "/a/longer/path"}}),
                     RegistryError);
        EXPECT_EQ(ReadFile(SettingsFile()), before);
    }
    // No temporary file stays behind; the lock file of the writes stays and holds nothing.
    EXPECT_EQ(QDir(home_.VamFolder()).entryList(QDir::Files | QDir::Hidden), QStringList({"MX7.ini", "MX7.ini.lock"}));
    {
        Registry writer;
        // The key is already in the file, so it opens without leave to create it, which also shows
        // that the failed write did no harm to it.
        ASSERT_TRUE(OpenToolKey(writer, false));
        writer.WriteStrings({{"IPEI4", "0x01"}, {"IPEI5", "0x00"}});
    }
    // A new object reads the values from disk rather than from the memory of the one that wrote
    // them.
    Registry again;
    ASSERT_TRUE(OpenToolKey(again, false));
    EXPECT_EQ(again.ReadString("IPEI4"), "0x01");
    EXPECT_EQ(again.ReadString("IPEI5"), "0x00");
}

TEST_F(RegistryTest, LockFileLeftByAKilledRunDoesNotHoldTheNextWrite) {
    {
        Registry registry;
        ASSERT_TRUE(OpenToolKey(registry, true));
    }
    // A run killed in the middle of a write leaves its lock file behind, empty.
    QFile leftOver(SettingsFile() + ".lock");
    // Opening for writing is enough to create the empty file; no lock is taken on it.
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    QElapsedTimer clock;
    clock.start();
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, false));
    EXPECT_NO_THROW(registry.WriteStrings({{"IPEI4", "0x00"}, {"IPEI5", "0x06"}}));
    // A lock file that merely exists must not count as held. The bound of one second would be
    // missed if the write waited for the file to go away.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(registry.ReadString("IPEI5"), "0x06");
}

TEST_F(RegistryTest, KeysOutsideTheToolsKeyAreRefused) {
    Registry registry;
    // Refused although creating is allowed: the permission counts only on the path to the tool's
    // key and below it.
    EXPECT_FALSE(registry.OpenKey("\\Software\\Other", true));
    EXPECT_FALSE(registry.OpenKey("\\Hardware\\Devicemap\\Serialcomm", false));
    // A parent of the tool's key can be opened as a step on the way, but it holds no values:
    // lookups find nothing and writes throw.
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM", true));
    EXPECT_FALSE(registry.ValueExists("CAFE"));
    EXPECT_THROW(registry.WriteInteger("CAFE", 1), RegistryError);
    registry.CloseKey();
    EXPECT_EQ(registry.CurrentPath(), "");
    // With no key open there is nowhere to put the value, so the write throws instead of being
    // dropped silently.
    EXPECT_THROW(registry.WriteString("COMPORT", "COM1"), RegistryError);
}

TEST_F(RegistryTest, DamagedLinesAreSkippedAndTheRestIsRead) {
    // The damaged lines are one without an equals sign, a section header without its closing
    // bracket and an entry without a name. The proper header after them must still take effect, or
    // CAFE would not be found.
    WriteTextFile(SettingsFile(), "garbage without equals\n[General\n=no name\n[General]\nCAFE=2\nPW=hex:zz\n");
    Registry registry;
    ASSERT_TRUE(OpenToolKey(registry, false));
    EXPECT_EQ(registry.ReadInteger("CAFE"), 2);
    // The hex: prefix alone settles the kind, even though zz are not hex digits.
    EXPECT_EQ(registry.GetDataType("PW"), Registry::DataType::Binary);
}

}  // namespace
