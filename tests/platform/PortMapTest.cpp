#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "PortMap.h"
#include "TestEnvironment.h"

namespace {

class PortMapTest : public testing::Test {
protected:
    // A stand-in for a device node: any file works for the map.
    QString MakeDevice(const QString& name) {
        const QString path = home_.Path() + "/dev/" + name;
        WriteTextFile(path, "");
        return path;
    }
    QString LinkTarget(const QString& comName) const {
        return QFileInfo(home_.PortFolder() + "/" + comName).symLinkTarget();
    }
    QStringList Links() const { return QDir(home_.PortFolder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name); }

    TempConfigHome home_;
};

TEST(ComPortNumber, AcceptsComOneToComTwoHundredFiftyFour) {
    const std::vector<std::pair<QString, int>> cases = {
        {"COM1", 1}, {"com3", 3}, {"COM10", 10}, {"COM254", 254}, {"COM0", 0}, {"COM255", 0},
        {"COM01", 0}, {"COM", 0},  {"COM1 ", 0},  {"LPT1", 0},     {"", 0},     {"/dev/ttyS0", 0}};
    for (const auto& [name, number] : cases) EXPECT_EQ(ComPortNumber(name), number) << name.toStdString();
}

TEST_F(PortMapTest, FolderComesFromTheEnvironmentOrTheConfigurationFolder) {
    EXPECT_EQ(PortMapFolder(), home_.PortFolder());
    qunsetenv("MX7_PORT_DIR");
    EXPECT_EQ(PortMapFolder(), home_.VamFolder() + "/ports");
}

TEST_F(PortMapTest, ResolvesLinksBuiltInLinesAndPaths) {
    const QString device = MakeDevice("ttyUSB0");
    ASSERT_TRUE(QFile::link(device, home_.PortFolder() + "/COM12"));
    EXPECT_EQ(ResolvePortDevice("COM12"), device);
    EXPECT_EQ(ResolvePortDevice("com12"), device);
    EXPECT_EQ(ResolvePortDevice("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ResolvePortDevice("COM7"), "/dev/ttyS6");
    EXPECT_EQ(ResolvePortDevice("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(ResolvePortDevice("ttyUSB0"), "");
    EXPECT_EQ(ResolvePortDevice("COM0"), "");
    EXPECT_EQ(ResolvePortDevice(""), "");
}

TEST_F(PortMapTest, RefreshGivesEachNewDeviceTheLowestFreeNumber) {
    const QString a = MakeDevice("a");
    const QString b = MakeDevice("b");
    EXPECT_EQ(RefreshPortMap({b, a}), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(LinkTarget("COM1"), a);
    EXPECT_EQ(LinkTarget("COM2"), b);

    // Stable on the next refresh, whatever order the devices come in.
    EXPECT_EQ(RefreshPortMap({a, b}), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(Links(), QStringList({"COM1", "COM2"}));
    EXPECT_EQ(LinkTarget("COM2"), b);
}

TEST_F(PortMapTest, RemovedDeviceDropsOutAndKeepsItsName) {
    const QString a = MakeDevice("a");
    const QString b = MakeDevice("b");
    RefreshPortMap({a, b});
    EXPECT_EQ(RefreshPortMap({b}), QStringList({"COM2"}));
    // A new device does not take the absent device's number; the old one gets it back.
    const QString c = MakeDevice("c");
    EXPECT_EQ(RefreshPortMap({b, c}), QStringList({"COM2", "COM3"}));
    EXPECT_EQ(RefreshPortMap({a, b, c}), QStringList({"COM1", "COM2", "COM3"}));
}

TEST_F(PortMapTest, HandMadeLinksAreKeptAndSortedByNumber) {
    const QString a = MakeDevice("a");
    const QString byId = home_.Path() + "/by-id-a";
    ASSERT_TRUE(QFile::link(a, byId));  // a stable name of the same device
    ASSERT_TRUE(QFile::link(byId, home_.PortFolder() + "/COM10"));
    ASSERT_TRUE(QFile::link(home_.Path() + "/gone", home_.PortFolder() + "/COM2"));
    const QString b = MakeDevice("b");
    EXPECT_EQ(RefreshPortMap({a, b}), QStringList({"COM1", "COM10"}));
    EXPECT_EQ(LinkTarget("COM1"), b);
    EXPECT_EQ(Links(), QStringList({"COM1", "COM10", "COM2"}));
}

TEST_F(PortMapTest, RefreshCreatesAMissingFolder) {
    qputenv("MX7_PORT_DIR", QFile::encodeName(home_.Path() + "/new/ports"));
    const QString a = MakeDevice("a");
    EXPECT_EQ(RefreshPortMap({a}), QStringList({"COM1"}));
    EXPECT_TRUE(QFileInfo(home_.Path() + "/new/ports/COM1").isSymLink());
}

// The system's device list never holds a pseudo-terminal; a link to one (a simulated handset,
// a port forwarded over the network) is listed while the pseudo-terminal exists.
TEST_F(PortMapTest, LinksToPseudoTerminalsAreListedWhileTheyExist) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    ASSERT_TRUE(QFile::link(terminal, home_.PortFolder() + "/COM1"));
    const QString forwarded = home_.Path() + "/ttyV0";  // a stable name of the same terminal
    ASSERT_TRUE(QFile::link(terminal, forwarded));
    ASSERT_TRUE(QFile::link(forwarded, home_.PortFolder() + "/COM5"));
    const QString adapter = MakeDevice("ttyS0");

    // The devices present still get the free numbers.
    EXPECT_EQ(RefreshPortMap({adapter}), QStringList({"COM1", "COM2", "COM5"}));
    EXPECT_EQ(LinkTarget("COM1"), terminal);
    EXPECT_EQ(LinkTarget("COM2"), adapter);
    EXPECT_EQ(RefreshPortMap(QStringList()), QStringList({"COM1", "COM5"}));

    // Gone with its master: no longer listed, and its name stays reserved. A test running
    // beside this one may at once open a terminal of the freed number, which the link then
    // names; the listing is checked only while the number is free.
    ::close(master);
    const QStringList listed = RefreshPortMap({adapter});
    if (!QFileInfo::exists(terminal)) {
        EXPECT_EQ(listed, QStringList({"COM2"}));
    }
    EXPECT_EQ(Links(), QStringList({"COM1", "COM2", "COM5"}));
}

TEST_F(PortMapTest, NoDevicesGiveAnEmptyList) {
    EXPECT_TRUE(RefreshPortMap(QStringList()).isEmpty());
}

}  // namespace
