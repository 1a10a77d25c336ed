// Temporary files that a write killed before its rename left behind: the next write of the
// same file removes them from the folder where it writes, and nothing else.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "OtherUser.h"
#include "TestEnvironment.h"

namespace {

class AtomicFileLeftoversTest : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    // The names in a folder, sorted and joined, for readable failures.
    std::string Entries(const QString& folder = QString()) const
    {
        QStringList names =
            QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names.join(' ').toStdString();
    }
    static void Symlink(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    QTemporaryDir dir_;
};

TEST_F(AtomicFileLeftoversTest, OnlyTheFilesOwnTemporaryNamesAreRemoved)
{
    // Temporary names are "<file>.<32-bit random number in base 36>.tmp".
    const QStringList leftovers = {"MX7.ini.abc.tmp", "MX7.ini.0.tmp", "MX7.ini.1z141z3.tmp"};
    const QStringList others = {
        "MX7.ini.tmp",         "MX7.ini.a.b.tmp",  "MX7.ini.ABC.tmp",     "MX7.ini.1z141z4.tmp",  // above 32 bits
        "MX7.ini.0abc.tmp",    "MX7.ini.-1.tmp",   "MX7.ini.abc.tmp.bak", "MX7.ini.abc.TMP",
        "MX7.ini.abc",         "xMX7.ini.abc.tmp", "factory.ini.abc.tmp", "MX7.ini..tmp",
        "MX7.ini. abc.tmp",
    };
    for (const QString& name : leftovers + others)
        WriteTextFile(Path(name), "half");
    // Names of ours that are no regular file: a folder, a link (and the file it names), a FIFO.
    WriteTextFile(Path("MX7.ini.d1r.tmp/inside"), "kept");
    WriteTextFile(Path("precious"), "kept");
    Symlink(Path("precious"), Path("MX7.ini.l1nk.tmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("MX7.ini.f1f0.tmp")).constData(), 0600), 0);

    ASSERT_TRUE(WriteFileAtomically(Path("MX7.ini"), "new"));
    QStringList expected = others;
    expected << "MX7.ini" << "MX7.ini.d1r.tmp" << "precious" << "MX7.ini.l1nk.tmp" << "MX7.ini.f1f0.tmp";
    expected.sort();
    EXPECT_EQ(Entries(), expected.join(' ').toStdString());
    EXPECT_EQ(ReadTextFile(Path("MX7.ini.d1r.tmp/inside")), "kept");
    EXPECT_EQ(ReadTextFile(Path("precious")), "kept");
    EXPECT_TRUE(QFileInfo(Path("MX7.ini.l1nk.tmp")).isSymLink());
    EXPECT_EQ(ReadTextFile(Path("MX7.ini")), "new");
}

TEST_F(AtomicFileLeftoversTest, ThroughALinkTheLeftoversBesideTheNamedFileAreRemoved)
{
    WriteTextFile(Path("shared/register.ini"), "old");
    for (const char* name : {"shared/register.ini.k1.tmp", "shared/factory.ini.k2.tmp", "station/factory.ini.k3.tmp"})
        WriteTextFile(Path(name), "half");
    Symlink("../shared/register.ini", Path("station/factory.ini"));

    ASSERT_TRUE(WriteFileAtomically(Path("station/factory.ini"), "new"));
    EXPECT_EQ(ReadTextFile(Path("shared/register.ini")), "new");
    // Only the written file's own names, in the folder where it is written.
    EXPECT_EQ(Entries("shared"), "factory.ini.k2.tmp register.ini");
    EXPECT_EQ(Entries("station"), "factory.ini factory.ini.k3.tmp");
}

TEST_F(AtomicFileLeftoversTest, ALeftoverThatMayNotBeRemovedDoesNotStopTheWrite)
{
    const passwd* nobody = NobodyForRoot();
    if (!nobody)
        GTEST_SKIP() << "another user's files can only be set up by root (with a user nobody)";
    // A folder shared by all, as /tmp: only a file's owner may remove it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(Path("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("shared")).constData(), 01777), 0);
    WriteTextFile(Path("shared/MX7.ini.r00t.tmp"), "root's");
    WriteTextFile(Path("shared/MX7.ini.n0b0dy.tmp"), "nobody's");
    ASSERT_EQ(::chown(QFile::encodeName(Path("shared/MX7.ini.n0b0dy.tmp")).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    {
        const OtherUser user(*nobody);
        ASSERT_TRUE(user.Active());
        EXPECT_TRUE(WriteFileAtomically(Path("shared/MX7.ini"), "new"));
    }
    EXPECT_EQ(ReadTextFile(Path("shared/MX7.ini")), "new");
    EXPECT_EQ(Entries("shared"), "MX7.ini MX7.ini.r00t.tmp");
}

}  // namespace
