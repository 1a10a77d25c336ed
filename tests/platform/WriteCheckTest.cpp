// Whether a file can be written the way WriteFileAtomically writes it, checked with the
// program's own rights: the file and the folder of the file that a link names.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "OtherUser.h"
#include "TestEnvironment.h"

namespace {

// Gives each test an empty temporary folder, in which Make and Symlink lay out entries by names
// relative to it; the folder goes when the fixture object does.
class WriteCheckTest : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }
    // A file or folder below the test folder, with an owner and a mode.
    void Make(const QString& name, const passwd* owner, mode_t mode, bool folder)
    {
        if (folder)
            ASSERT_TRUE(QDir().mkpath(Path(name)));
        else
            WriteTextFile(Path(name), "0123456789=00112233AA\r\n");
        const QByteArray path = QFile::encodeName(Path(name));
        if (owner) {
            ASSERT_EQ(::chown(path.constData(), owner->pw_uid, owner->pw_gid), 0);
        }
        // The mode is set last, as chmod ignores the umask: under a umask of 022 a file created
        // with 0666 would end up with 0644.
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
    }
    // Only link is placed below the test folder. The target is stored as given and resolved from
    // the link's own folder, so ../shared/factory.ini in station leads to shared/factory.ini.
    void Symlink(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path(link)).constData()), 0);
    }

    QTemporaryDir dir_;
};

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

TEST_F(WriteCheckTest, TheFileAndTheFolderWhereItIsReplacedMustBeWritable)
{
    // Root is needed to hand files to another user, but root also passes permission checks, so the
    // check itself has to run as the user nobody.
    const passwd* nobody = NobodyForRoot();
    if (!nobody)
        GTEST_SKIP() << "rights that root does not have can only be set up by root (with a user nobody)";
    // QTemporaryDir lets only its owner in; without this the user nobody could reach neither
    // station nor shared.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const struct {
        const char* name;
        std::function<void()> setUp;
        const char* place;  // where the check stops, below the test folder; null when writable
        int error;
    } cases[] = {
        {"own file in own folder", [&] { Make("station", nobody, 0755, true), Make("station/factory.ini", nobody, 0644, false); },
         nullptr, 0},
        {"missing file in own folder", [&] { Make("station", nobody, 0755, true); }, nullptr, 0},
        {"file open to all in a folder that may not be written",
         [&] { Make("station", nullptr, 0755, true), Make("station/factory.ini", nullptr, 0666, false); }, "station",
         EACCES},
        {"read-only file in own folder",
         [&] { Make("station", nobody, 0755, true), Make("station/factory.ini", nobody, 0444, false); },
         "station/factory.ini", EACCES},
        {"link from own folder to a folder that may not be written",
         [&] {
             // The file that would be replaced lies in shared, which is root's with mode 0755.
             // That its own mode is 0666 does not help: the expected stop is the folder, not the
             // link or the file.
             Make("station", nobody, 0755, true);
             Make("shared", nullptr, 0755, true);
             Make("shared/factory.ini", nullptr, 0666, false);
             Symlink("../shared/factory.ini", "station/factory.ini");
         },
         "shared", EACCES},
        {"link from a folder that may not be written to own folder",
         [&] {
             // The reverse case: station only has to be passed through to read the link, and the
             // replacing happens in shared, which belongs to nobody.
             Make("station", nullptr, 0755, true);
             Make("shared", nobody, 0755, true);
             Make("shared/factory.ini", nobody, 0644, false);
             Symlink("../shared/factory.ini", "station/factory.ini");
         },
         nullptr, 0},
        // Only the owner of a file in a folder shared by all may replace it there.
        {"file open to all in a folder shared by all",
         [&] { Make("station", nullptr, 01777, true), Make("station/factory.ini", nullptr, 0666, false); },
         "station/factory.ini", EPERM},
        {"own file in a folder shared by all",
         [&] { Make("station", nullptr, 01777, true), Make("station/factory.ini", nobody, 0644, false); }, nullptr, 0},
        {"link loop", [&] { Make("station", nobody, 0755, true), Symlink("factory.ini", "station/factory.ini"); },
         "station/factory.ini", ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs with root's rights, so entries of either owner go. A folder that does not exist
        // counts as removed, which the first round relies on.
        ASSERT_TRUE(QDir(Path("station")).removeRecursively() && QDir(Path("shared")).removeRecursively());
        c.setUp();
        std::optional<WriteProblem> problem;
        {
            // Only the check runs as nobody; the end of this block brings root's ids back before
            // the results are compared and the next case is set up.
            const OtherUser user(*nobody);
            ASSERT_TRUE(user.Active());
            problem = CheckWritable(Path("station/factory.ini"));
        }
        ASSERT_EQ(problem.has_value(), c.place != nullptr);
        // A link loop has no canonical path, so for ELOOP the place is compared as the plain path.
        if (problem) {
            // The place is named without the ".." that a relative link adds.
            const QString place = c.error == ELOOP ? Path(c.place) : QFileInfo(Path(c.place)).canonicalFilePath();
            EXPECT_EQ(problem->place.toStdString(), place.toStdString());
            EXPECT_EQ(problem->reason.toStdString(), SystemText(c.error).toStdString());
        }
    }
}

}  // namespace
