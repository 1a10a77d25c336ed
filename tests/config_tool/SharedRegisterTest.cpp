// The IPEI register as production lines set it up: one register shared by several stations
// through symbolic links, a link whose register is missing, and a register that the operator
// may not write, which must keep factory mode off instead of failing every unit.

#include "ToolFixture.h"

#include "FactoryRegister.h"
#include "OtherUser.h"
#include "SimHandset.h"
#include "ToolChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using sim::Bytes;
using sim::SimHandset;

namespace {

// The all-info reply BB 0C of a handset with the line's own IPEI 02 B6 70 00 <serial>
// (manufacturer code 0x2B67, "11111 000000<serial>") and the unit number 00 11 22 33 <unit>.
Bytes OwnHandsetInfo(uint8_t serial, uint8_t unit)
{
    Bytes mail = {0xBB, 0x0C, 0x02, 0xB6, 0x70, 0x00, serial};
    const QByteArray text = QByteArray("11111 ") + QByteArray::number(serial).rightJustified(7, '0');
    mail.insert(mail.end(), text.begin(), text.end());
    mail.resize(2 + 36, 0x00);  // the text's end and fields that the register does not use
    mail.insert(mail.end(), {0x00, 0x11, 0x22, 0x33, unit});
    return mail;
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class SharedRegisterTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(configDir + "/VAM"));
        QFile installation(configDir + "/VAM/installation.ini");
        ASSERT_TRUE(installation.open(QIODevice::WriteOnly));
        installation.write("[Factory]\nProductionEmc=0x2B67\n");
        installation.close();
        MapPort("COM1", QString::fromStdString(handset.PortPath()));
    }

    QString BasePath(const QString& name) const { return base.path() + "/" + name; }
    static void Symlink(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    static std::string Entries(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names.join(' ').toStdString();
    }

    SimHandset handset;
};

TEST_F(SharedRegisterTest, StationsLinkedToOneRegisterShareItAndItsLock)
{
    // The register lies in a folder of its own; this station links to it with a relative
    // link, the other station with an absolute one.
    const QString shared = BasePath("shared");
    const QString otherStation = BasePath("station2");
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(otherStation));
    Write(shared + "/factory.ini", "02B6700001=0011223301\r\n");
    Symlink("../shared/factory.ini", currentDir + "/factory.ini");
    Symlink(shared + "/factory.ini", otherStation + "/factory.ini");

    // The other station's tool registers its unit in the shared register.
    handset.Answer({0xBB, 0x0C}, OwnHandsetInfo(7, 0xAA));
    QProcess other;
    ASSERT_TRUE(StartToolChild(other, otherStation));
    ASSERT_TRUE(WaitUntil([&] { return Read(shared + "/factory.ini").contains("02B6700007=00112233AA"); }, 20000))
        << Read(shared + "/factory.ini").toStdString();

    // While it runs, this station finds the register in use.
    SimHandset second;
    MapPort("COM1", QString::fromStdString(second.PortPath()));
    Start();
    EXPECT_FALSE(form->FactoryMode);
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList{"The IPEI register " + currentDir +
                          "/factory.ini is in use by another program. The IPEI register is off."});
    Close();

    // Once it has ended, this station takes the register over with the other one's units.
    other.kill();
    ASSERT_TRUE(other.waitForFinished(5000));
    dialogs->Clear();
    Start();
    ASSERT_TRUE(form->FactoryMode);
    EXPECT_TRUE(dialogs->Records().empty());
    EXPECT_EQ(form->FactoryList->Lines(), (std::vector<std::string>{"02B6700001=0011223301", "02B6700007=00112233AA"}));
    Connect("COM1");
    second.SendReply(OwnHandsetInfo(8, 0xBB));
    const QByteArray all = "02B6700001=0011223301\r\n02B6700007=00112233AA\r\n02B6700008=00112233BB\r\n";
    EXPECT_TRUE(WaitUntil([&] { return Read(shared + "/factory.ini") == all; }, 3000))
        << Read(shared + "/factory.ini").toStdString();
    Close();

    // Both links are still links, and the lock lies beside the register alone.
    EXPECT_TRUE(QFileInfo(currentDir + "/factory.ini").isSymLink());
    EXPECT_TRUE(QFileInfo(otherStation + "/factory.ini").isSymLink());
    EXPECT_EQ(Entries(shared), "factory.ini factory.ini.lock");
    EXPECT_EQ(Entries(otherStation), "factory.ini");
    EXPECT_EQ(Entries(currentDir), "factory.ini");
}

TEST_F(SharedRegisterTest, LinkWithoutItsRegisterKeepsFactoryModeOffAndSaysSo)
{
    const struct {
        const char* name;
        QString target;   // of the link factory.ini
        QString message;  // the one message box, caption "Error"
    } cases[] = {
        // Registering into an empty register would hand out the missing register's IPEIs again.
        {"register missing", "../shared/factory.ini",
         "Unable to read the IPEI register factory.ini. The IPEI register is off."},
        // A folder that is not there, as a network folder that is not mounted.
        {"folder missing", BasePath("unmounted/factory.ini"),
         "Unable to lock the IPEI register " + currentDir + "/factory.ini (" + BasePath("unmounted/factory.ini.lock") +
             ": " + SystemText(ENOENT) + "). The IPEI register is off."},
        {"link to itself", "factory.ini", "Unable to read the IPEI register factory.ini. The IPEI register is off."},
    };
    ASSERT_TRUE(QDir().mkpath(BasePath("shared")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(currentDir + "/factory.ini");
        Symlink(c.target, currentDir + "/factory.ini");
        dialogs->Clear();
        Start();
        EXPECT_FALSE(form->FactoryMode);
        ASSERT_EQ(dialogs->Records().size(), 1u);
        EXPECT_EQ(dialogs->Records()[0].text.toStdString(), c.message.toStdString());
        EXPECT_EQ(dialogs->Records()[0].caption, "Error");
        Close();
        // Nothing is created where the link points.
        EXPECT_FALSE(QFileInfo::exists(BasePath("shared/factory.ini")));
        EXPECT_FALSE(QFileInfo::exists(BasePath("unmounted")));
    }
}

TEST_F(SharedRegisterTest, RegisterThatTheOperatorMayNotWriteKeepsFactoryModeOff)
{
    const passwd* nobody = NobodyForRoot();
    if (!nobody)
        GTEST_SKIP() << "rights that root does not have can only be set up by root (with a user nobody)";
    // The operator may read the settings and the installation, and start the tool here.
    WriteStringSetting("COMPORT", "COM1");
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(BasePath("shared")));
    const auto own = [&](const QString& path, mode_t mode) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const auto roots = [&](const QString& path, mode_t mode) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const QString registerPath = currentDir + "/factory.ini";
    const struct {
        const char* name;
        std::function<void()> setUp;
        QString place;  // what cannot be written; empty when the register can be written
    } cases[] = {
        // The lock file is there from an earlier run, so the lock itself can be taken.
        {"folder that may not be written",
         [&] {
             roots(currentDir, 0755);
             Write(registerPath, "");
             roots(registerPath, 0666);
             Write(registerPath + ".lock", "");
             roots(registerPath + ".lock", 0644);
         },
         currentDir},
        {"read-only register in a writable folder",
         [&] {
             own(currentDir, 0755);
             Write(registerPath, "");
             own(registerPath, 0444);
         },
         registerPath},
        {"link into a folder that may not be written",
         [&] {
             own(currentDir, 0755);
             roots(BasePath("shared"), 0755);
             Write(BasePath("shared/factory.ini"), "");
             roots(BasePath("shared/factory.ini"), 0666);
             Write(BasePath("shared/factory.ini.lock"), "");
             Symlink("../shared/factory.ini", registerPath);
         },
         BasePath("shared")},
        {"writable register",
         [&] {
             own(currentDir, 0755);
             Write(registerPath, "");
             own(registerPath, 0644);
         },
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& folder : {currentDir, BasePath("shared")}) {
            roots(folder, 0755);
            for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                ASSERT_TRUE(QFile::remove(folder + "/" + name));
        }
        c.setUp();
        dialogs->Clear();
        {
            const OtherUser operatorUser(*nobody);
            ASSERT_TRUE(operatorUser.Active());
            Start();
        }
        EXPECT_EQ(form->FactoryMode, c.place.isEmpty());
        if (c.place.isEmpty()) {
            EXPECT_TRUE(dialogs->Records().empty());
        } else {
            ASSERT_EQ(dialogs->Records().size(), 1u);
            EXPECT_EQ(dialogs->Records()[0].text.toStdString(),
                      ("Unable to lock the IPEI register " + registerPath + " (" + c.place + ": " +
                       SystemText(EACCES) + "). The IPEI register is off.")
                          .toStdString());
            EXPECT_EQ(dialogs->Records()[0].caption, "Error");
            EXPECT_TRUE(LogLines().contains(dialogs->Records()[0].text));
        }
        form.reset();
    }
}

}  // namespace
