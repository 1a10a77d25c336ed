// The flash loader DM4 started by the Firmware window holds the serial port while it runs:
// it ends when the tool ends, even by SIGKILL, and when the Firmware window is closed.
// The simulated chip takes the image at the real line rate, so DM4 would run for more than a
// minute on its own.

#include "ToolFixture.h"

#include "Comform.h"
#include "Firmware.h"
#include "HexWriter.h"
#include "SimChip.h"
#include "ToolChild.h"

#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// A loader left running after its end was due is given up on after this long.
constexpr int LoaderEndMs = 20000;

// State and parent of a process from /proc, or false when it is gone.
bool ProcessStatus(pid_t pid, char& state, pid_t& parent, std::string& name)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return false;
    name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> parent;
    return true;
}

// The child process of that name of parent, or 0.
pid_t ChildNamed(pid_t parent, const std::string& wanted)
{
    pid_t found = 0;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            char state = 0;
            pid_t itsParent = 0;
            std::string name;
            if (pid > 0 && ProcessStatus(pid, state, itsParent, name) && itsParent == parent && name == wanted)
                found = pid;
        }
        closedir(proc);
    }
    return found;
}

// A process has ended once it is gone or a zombie waiting for its parent.
bool Ended(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    std::string name;
    return !ProcessStatus(pid, state, parent, name) || state == 'Z' || state == 'X';
}

// Waits up to LoaderEndMs for the loader to end; a loader still running then is killed here,
// so that a failing test leaves none behind. True when it ended by itself.
bool LoaderEnds(pid_t loader)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoaderEndMs);
    while (!Ended(loader)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(loader, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class LoaderLifetimeTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        sim::SimChipConfig config;
        config.target = 0;
        config.pacing = true;
        chip = std::make_unique<sim::SimChip>(config);
        chip->Start();
        MapPort("COM1", QString::fromStdString(chip->PortPath()));
        WriteCurrentDirFile("DM4.cfg", "");
        ASSERT_TRUE(QFile::link(DM4_PROGRAM_PATH, currentDir + "/DM4"));
        // 768 KiB at 115200 baud: over a minute on the line.
        programming_test::WriteHexFile((currentDir + "/MAIN.HEX").toStdString(),
                                       {{0x80000, programming_test::Pattern(0xC0000)}});
    }
    void TearDown() override
    {
        chip.reset();
        ToolTest::TearDown();
    }
    // DM4 is at work once its loader runs in the chip.
    bool LoaderRuns() const { return chip->WaitForState(sim::ChipState::Loader, 60000); }

    std::unique_ptr<sim::SimChip> chip;
};

TEST_F(LoaderLifetimeTest, AKilledToolTakesItsLoaderWithIt)
{
    QProcess tool;
    ASSERT_TRUE(StartToolChild(tool, currentDir, ToolChildRole::FirmwareDownload));
    ASSERT_TRUE(LoaderRuns());
    const pid_t loader = ChildNamed(static_cast<pid_t>(tool.processId()), "DM4");
    ASSERT_GT(loader, 0);
    // The test holds DM4's output pipe open, so that DM4 cannot end by writing into a pipe
    // that lost its reader: only the tool's death may end it.
    const int output = ::open(("/proc/" + std::to_string(loader) + "/fd/1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(output, 0);
    tool.kill();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_TRUE(LoaderEnds(loader));
    ::close(output);
}

TEST_F(LoaderLifetimeTest, ClosingTheFirmwareWindowEndsItsLoader)
{
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");
    FirmwareForm->show();
    pid_t loader = 0;
    bool ended = false;
    std::thread closer([&] {
        if (!LoaderRuns())
            return;
        loader = ChildNamed(::getpid(), "DM4");
        if (loader <= 0)
            return;
        // As the window's close button does, while the tool waits for the loader.
        QMetaObject::invokeMethod(FirmwareForm, [] { FirmwareForm->close(); }, Qt::QueuedConnection);
        ended = LoaderEnds(loader);
    });
    FirmwareForm->ui.StartFlashFirmwareButton->click();
    closer.join();
    ASSERT_GT(loader, 0);
    EXPECT_TRUE(ended);
    // The wait ended normally: the window is closed, no loader is left, the memo shows the
    // start and no outcome of a finished run.
    EXPECT_FALSE(FirmwareForm->isVisible());
    EXPECT_EQ(FirmwareForm->findChild<QProcess*>("LoaderProcess"), nullptr);
    const QString memo = FirmwareForm->ui.Memo1->toPlainText();
    EXPECT_TRUE(memo.startsWith("Process Creation Success")) << memo.toStdString();
    EXPECT_FALSE(memo.contains("ERROR CODE : 0000")) << memo.toStdString();
    EXPECT_EQ(LogLines().first(), "Start MX7 firmware download");
}

}  // namespace
