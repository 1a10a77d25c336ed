/*
 * Looks up values by "Section/Key" in installation.ini and checks both the result and the problem
 * text that comes with an empty one. FilePath picks the user's file when there is one and
 * otherwise the system file; Text and Integer then read the file picked. The fixture puts both
 * places into temporary folders and changes XDG_CONFIG_DIRS for the whole process, so TearDown has
 * to restore it.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "InstallationSettings.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"
#include "TestEnvironment.h"

namespace {

class InstallationSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // A null array records that the variable was not set, so TearDown removes it instead of
        // leaving an empty value behind.
        oldDirs_ = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS") ? qgetenv("XDG_CONFIG_DIRS") : QByteArray();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system_.path() + ":/nonexistent"));
    }
    void TearDown() override {
        if (oldDirs_.isNull()) qunsetenv("XDG_CONFIG_DIRS");
        else qputenv("XDG_CONFIG_DIRS", oldDirs_);
    }
    QString UserFile() const { return home_.VamFolder() + "/installation.ini"; }
    QString SystemFile() const { return system_.path() + "/VAM/installation.ini"; }

    TempConfigHome home_;
    QTemporaryDir system_;
    QByteArray oldDirs_;
};

TEST_F(InstallationSettingsTest, TheUserFileComesBeforeTheOneForEveryUser) {
    // With neither file present the system path is still returned, which gives a problem text a
    // file to name.
    EXPECT_EQ(InstallationSettings::FilePath(), SystemFile());
    WriteTextFile(SystemFile(), "[Factory]\nProductionEmc=0x1234\n");
    EXPECT_EQ(InstallationSettings::FilePath(), SystemFile());
    QString problem;
    EXPECT_EQ(InstallationSettings().Integer("Factory/ProductionEmc", 0, 0xFFFF, &problem), 0x1234);

    // 4661 is 0x1235, one more than the system file's 0x1234, so the number shows which file
    // answered.
    WriteTextFile(UserFile(), "[Factory]\nProductionEmc=4661\n");
    EXPECT_EQ(InstallationSettings::FilePath(), UserFile());
    EXPECT_EQ(InstallationSettings().Integer("Factory/ProductionEmc", 0, 0xFFFF, &problem), 4661);
}

TEST_F(InstallationSettingsTest, ReadsTextsAndNumbersBySectionAndKey) {
    WriteTextFile(UserFile(),
                  "; values of this production line\n"
                  "[Factory]\n"
                  "ProductionEmc = 0x1234\n"
                  "\n"
                  "# label table\n"
                  "[Labels]\n"
                  "PartNumber12010 =  12 345 678 \n"
                  "Empty=\n");
    InstallationSettings settings;
    QString problem;
    EXPECT_EQ(settings.Text("Labels/PartNumber12010", &problem), QString("12 345 678"));
    EXPECT_EQ(settings.Integer("Factory/ProductionEmc", 0, 0xFFFF, &problem), 0x1234);
    EXPECT_EQ(settings.Text("Factory/PartNumber12010", &problem), std::nullopt);
    EXPECT_EQ(problem, "The installation value Factory/PartNumber12010 is missing in the file " + UserFile() + ".");
    // A key with nothing after the equals sign is reported just like an absent one.
    EXPECT_EQ(settings.Text("Labels/Empty", &problem), std::nullopt);
    EXPECT_EQ(problem, "The installation value Labels/Empty is missing in the file " + UserFile() + ".");
}

TEST_F(InstallationSettingsTest, ProblemsNameTheFileAndTheValue) {
    // Each expected text keeps %1 until the loop puts in the path. 0x10000 is 65536, one above the
    // limit 0xFFFF, and a line without an equals sign is reported as damage under its own number,
    // here 2.
    const struct {
        const char* content;  // nullptr: no file
        const char* key;
        QString expected;
    } cases[] = {
        {nullptr, "Factory/ProductionEmc",
         "The installation value Factory/ProductionEmc is not set: the file %1 does not exist."},
        {"[Factory]\nProductionEmc\n", "Factory/ProductionEmc",
         "The installation value Factory/ProductionEmc is not set: the file %1 is damaged at line 2."},
        {"[Factory]\nProductionEmc=0x10000\n", "Factory/ProductionEmc",
         "The installation value Factory/ProductionEmc in the file %1 is not a number from 0 to 65535."},
        {"[Factory]\nProductionEmc=12a\n", "Factory/ProductionEmc",
         "The installation value Factory/ProductionEmc in the file %1 is not a number from 0 to 65535."},
        {"[Factory]\nProductionEmc=-1\n", "Factory/ProductionEmc",
         "The installation value Factory/ProductionEmc in the file %1 is not a number from 0 to 65535."},
    };
    for (const auto& c : cases) {
        // No user file is written in this test, so the system file is the one in use; removing it
        // keeps one case's content from the next.
        QFile::remove(SystemFile());
        if (c.content) WriteTextFile(SystemFile(), c.content);
        QString problem;
        EXPECT_EQ(InstallationSettings().Integer(c.key, 0, 0xFFFF, &problem), std::nullopt) << c.content;
        EXPECT_EQ(problem, c.expected.arg(SystemFile()));
    }
}

TEST_F(InstallationSettingsTest, ASpecialFileInTheUsersPlaceCannotBeRead) {
    WriteTextFile(SystemFile(), "[Factory]\nProductionEmc=0x1234\n");
    for (const SpecialFileCase& c : SpecialFileCases()) {
        // The system file holds a good value, yet it must not stand in: an unreadable user file
        // ends the lookup with a problem.
        ASSERT_TRUE(MakeSpecialFile(UserFile(), c.kind, TextFileLimit)) << c.name;
        QString problem;
        std::optional<int> value;
        // Time and memory are bounded as well as the result, since reading a special file could
        // block or never end.
        const RunCost cost = MeasureRun([&] { value = InstallationSettings().Integer("Factory/ProductionEmc", 0, 0xFFFF, &problem); });
        EXPECT_EQ(value, std::nullopt) << c.name;
        EXPECT_EQ(problem, "The installation value Factory/ProductionEmc is not set: the file " + UserFile() +
                               " cannot be read.") << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

TEST_F(InstallationSettingsTest, WithoutConfigDirsTheSystemFolderIsEtcXdg) {
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(InstallationSettings::FilePath(), "/etc/xdg/VAM/installation.ini");
}

}  // namespace
