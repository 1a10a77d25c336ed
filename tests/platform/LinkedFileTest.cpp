// Files reached through symbolic links, as a production line keeps them: a register shared by
// several stations, a settings file kept with the user's dotfiles. A write replaces the file
// that the link names, in that file's folder, and leaves the link as it was; every link to one
// file shares the lock beside that file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "FileLock.h"
#include "Registry.h"
#include "TestEnvironment.h"

namespace {

struct Link {
    QString name;    // below the test folder
    QString target;  // as the link holds it; "@" stands for the test folder
};

// chain/link1 -> link2 -> ... -> chain/link<count> -> ../file
std::vector<Link> Chain(int count)
{
    std::vector<Link> links;
    for (int i = 1; i <= count; ++i)
        links.push_back({QString("chain/link%1").arg(i), i == count ? "../file" : QString("link%1").arg(i + 1)});
    return links;
}

class LinkedFileTest : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    void MakeLinks(const std::vector<Link>& links) const
    {
        for (const Link& link : links) {
            QDir().mkpath(QFileInfo(Path(link.name)).path());
            const QString target = QString(link.target).replace("@", dir_.path());
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path(link.name)).constData()), 0)
                << link.name.toStdString();
        }
    }
    QStringList Entries(const QString& folder) const
    {
        return QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static mode_t Mode(const QString& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
        return status.st_mode & 07777;
    }
    static QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

    QTemporaryDir dir_;
};

TEST_F(LinkedFileTest, WriteReplacesTheFileThatTheLinkNamesAndTheLinkStays)
{
    const struct {
        const char* name;
        std::vector<Link> links;
        bool fileExists;
    } cases[] = {
        {"absolute link", {{"station/factory.ini", "@/shared/factory.ini"}}, true},
        {"relative link", {{"station/factory.ini", "../shared/factory.ini"}}, true},
        {"link to a link",
         {{"other/factory.ini", "@/shared/factory.ini"}, {"station/factory.ini", "../other/factory.ini"}},
         true},
        // The link's folder is itself reached through a link: "../../.." counts from the
        // folder that really holds the link, three levels below the test folder.
        {"relative link in a linked folder",
         {{"deep/a/b/factory.ini", "../../../shared/factory.ini"}, {"station", "deep/a/b"}},
         true},
        // A dangling link gets the file that it names.
        {"dangling link", {{"station/factory.ini", "../shared/factory.ini"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(dir_.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Path("shared")));
        if (c.fileExists) {
            WriteTextFile(Path("shared/factory.ini"), "old\r\n");
            ASSERT_EQ(::chmod(QFile::encodeName(Path("shared/factory.ini")).constData(), 0640), 0);
        }
        MakeLinks(c.links);
        const QString link = Path("station/factory.ini");

        EXPECT_EQ(Canonical(QFileInfo(LinkedFile(link)).path()), Canonical(Path("shared")));
        EXPECT_EQ(QFileInfo(LinkedFile(link)).fileName(), "factory.ini");
        ASSERT_TRUE(WriteFileAtomically(link, "new\r\n"));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(ReadTextFile(Path("shared/factory.ini")), "new\r\n");
        EXPECT_EQ(ReadTextFile(link), "new\r\n");
        if (c.fileExists) {
            EXPECT_EQ(Mode(Path("shared/factory.ini")), 0640u);
        }
        // No temporary file stays, in either folder.
        EXPECT_EQ(Entries("shared"), QStringList{"factory.ini"});
        EXPECT_EQ(Entries("station"), QStringList{"factory.ini"});
    }
}

TEST_F(LinkedFileTest, LinksThatLoopOrAreTooManyFailTheWrite)
{
    // The kernel follows 40 links in one path; so does a write.
    const struct {
        const char* name;
        std::vector<Link> links;
        const char* written;  // the link that is written
        bool writes;
    } cases[] = {
        {"link to itself", {{"chain/loop", "loop"}}, "chain/loop", false},
        {"two links to each other", {{"chain/a", "b"}, {"chain/b", "@/chain/a"}}, "chain/a", false},
        {"41 links", Chain(41), "chain/link1", false},
        {"40 links", Chain(40), "chain/link1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(dir_.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Path("chain")));
        WriteTextFile(Path("file"), "old");
        MakeLinks(c.links);
        const QStringList before = Entries("chain");

        EXPECT_EQ(WriteFileAtomically(Path(c.written), "new"), c.writes);
        EXPECT_EQ(LinkedFile(Path(c.written)).isEmpty(), !c.writes);
        EXPECT_EQ(ReadTextFile(Path("file")), c.writes ? "new" : "old");
        EXPECT_EQ(Entries("chain"), before);
        EXPECT_EQ(Entries(""), (QStringList{"chain", "file"}));
        for (const QString& name : before)
            EXPECT_TRUE(QFileInfo(Path("chain/" + name)).isSymLink()) << name.toStdString();
    }
}

TEST_F(LinkedFileTest, LinksFromSeveralFoldersShareTheLockBesideTheFile)
{
    ASSERT_TRUE(QDir().mkpath(Path("shared")));
    WriteTextFile(Path("shared/factory.ini"), "");
    MakeLinks({{"station1/factory.ini", "../shared/factory.ini"}, {"station2/factory.ini", "@/shared/factory.ini"}});

    FileLock first;
    ASSERT_EQ(first.TryLock(LockFileFor(Path("station1/factory.ini"))), FileLock::Locked);
    FileLock second;
    EXPECT_EQ(second.TryLock(LockFileFor(Path("station2/factory.ini"))), FileLock::InUse);
    EXPECT_EQ(second.TryLock(LockFileFor(Path("shared/factory.ini"))), FileLock::InUse);
    EXPECT_EQ(Entries("shared"), (QStringList{"factory.ini", "factory.ini.lock"}));
    EXPECT_EQ(Entries("station1"), QStringList{"factory.ini"});
    EXPECT_EQ(Entries("station2"), QStringList{"factory.ini"});
    // A file that is no link keeps its lock beside itself.
    EXPECT_EQ(LockFileFor(Path("own/factory.ini")), Path("own/factory.ini.lock"));
}

TEST(LinkedSettingsFile, SettingsKeptWithTheDotfilesStayALinkAndAreLockedThere)
{
    TempConfigHome home;
    const QString dotfiles = home.Path() + "/dotfiles";
    WriteTextFile(dotfiles + "/MX7.ini", "[General]\nCAFE=3\n");
    ASSERT_TRUE(QDir().mkpath(home.VamFolder()));
    ASSERT_EQ(::symlink("../dotfiles/MX7.ini", QFile::encodeName(Registry::FilePath()).constData()), 0);
    {
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
        registry.WriteString("COMPORT", "COM3");
    }
    EXPECT_TRUE(QFileInfo(Registry::FilePath()).isSymLink());
    const QByteArray saved = ReadTextFile(dotfiles + "/MX7.ini");
    EXPECT_TRUE(saved.contains("CAFE=3")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("COMPORT=\"COM3\"")) << saved.toStdString();
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden), (QStringList{"MX7.ini", "MX7.ini.lock"}));
    EXPECT_EQ(QDir(home.VamFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"MX7.ini"});
    Registry again;
    ASSERT_TRUE(again.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(again.ReadString("COMPORT"), "COM3");
}

}  // namespace
