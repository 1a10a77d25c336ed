// The flash loader DM4 started by the Firmware window holds the serial port while it runs:
// it ends when the tool ends, even by SIGKILL, and when the Firmware window or the main window
// is closed, by their title bar's close button too; the main window's close saves the settings
// once DM4 has exited, or once it gave up waiting for a DM4 slow to exit. Other input meanwhile
// is not acted on, but a message box shown during the run (a failed save at the close) takes
// its own.
// The simulated chip takes the image at the real line rate, so DM4 would run for more than a
// minute on its own.

#include "ToolFixture.h"

#include "Comform.h"
#include "Deadline.h"
#include "Dialogs.h"
#include "ExitHold.h"
#include "Firmware.h"
#include "HexWriter.h"
#include "Registry.h"
#include "SettingsRenames.h"
#include "SimChip.h"
#include "ToolChild.h"
#include "WindowSystemInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A process has ended once it is gone or a zombie waiting for its parent.
bool EndedState(char state)
{
    return state == 'Z' || state == 'X';
}

bool Ended(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    std::string name;
    return !ProcessStatus(pid, state, parent, name) || EndedState(state);
}

// The child processes of that name of parent that have not ended.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& wanted)
{
    std::vector<pid_t> found;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            char state = 0;
            pid_t itsParent = 0;
            std::string name;
            if (pid > 0 && ProcessStatus(pid, state, itsParent, name) && itsParent == parent && name == wanted &&
                !EndedState(state))
                found.push_back(pid);
        }
        closedir(proc);
    }
    return found;
}

// Whether this program has taken the end of its child pid (waited for it, so that it is no
// child any more). A child that runs, is held in its exit, or is a zombie is not taken.
bool Reaped(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

// Watches the settings folder from now on for the tool's write of MX7.ini (the rename onto it),
// and notes, the moment it comes, how long after now it came and whether the tool had taken
// the end of its loader by then.
class SettingsSave {
public:
    SettingsSave(const QString& folder, pid_t loader) : loader_(loader), start_(std::chrono::steady_clock::now())
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO) >= 0;
        if (watching_)
            watcher_ = std::thread([this] { Watch(); });
    }
    ~SettingsSave()
    {
        Stop();
        if (fd_ >= 0)
            ::close(fd_);
    }
    SettingsSave(const SettingsSave&) = delete;
    SettingsSave& operator=(const SettingsSave&) = delete;

    bool Watching() const { return watching_; }
    // Ends the watch once what has happened so far is seen; then the fields below hold.
    void Stop()
    {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }

    bool seen = false;
    bool loaderReaped = false;
    std::chrono::milliseconds after{0};

private:
    void Watch()
    {
        while (!seen) {
            const bool last = stop_;
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 20);
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size && !seen;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, "MX7.ini") == 0) {
                    loaderReaped = Reaped(loader_);
                    after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  start_);
                    seen = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (last)
                return;
        }
    }

    const pid_t loader_;
    const std::chrono::steady_clock::time_point start_;
    int fd_ = -1;
    bool watching_ = false;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// The child process of that name of parent, or 0.
pid_t ChildNamed(pid_t parent, const std::string& wanted)
{
    const std::vector<pid_t> found = ChildrenNamed(parent, wanted);
    return found.empty() ? 0 : found.front();
}

// Waits up to LoaderEndMs for the loader to end, or until giveUp holds; a loader still running
// then is killed here, so that a failing test leaves none behind. True when it ended by itself.
bool LoaderEnds(pid_t loader, const std::function<bool()>& giveUp = [] { return false; })
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoaderEndMs);
    while (!Ended(loader)) {
        if (std::chrono::steady_clock::now() >= deadline || giveUp()) {
            ::kill(loader, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Kills every DM4 of this program.
void KillLoaders()
{
    for (pid_t pid : ChildrenNamed(::getpid(), "DM4"))
        ::kill(pid, SIGKILL);
}

// The close request of the window's title bar button, queued as the window system sends it.
void RequestClose(QWidget* window)
{
    QWindowSystemInterface::handleCloseEvent(window->windowHandle());
}

// A message box that takes no input is closed after this long, and its test fails.
constexpr int BoxInputMs = 5000;

// Watches the message boxes that the tool shows: notes each one's text and whether DM4 had
// ended by then, and queues answer, which gives the box its input. A box still open BoxInputMs
// later took none: it is closed from here.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer(std::function<void(QMessageBox*)> answer, std::function<bool()> loaderEnded)
        : answer_(std::move(answer)), loaderEnded_(std::move(loaderEnded)),
          deadline_("the message box takes no input", [this] {
              QMetaObject::invokeMethod(box_, &QDialog::reject, Qt::QueuedConnection);
          })
    {
        qApp->installEventFilter(this);
    }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box)
            return false;
        if (event->type() == QEvent::Show) {
            texts << box->text();
            loaderEndedAtBox = loaderEnded_();
            box_ = box;
            deadline_.Start(std::chrono::milliseconds(BoxInputMs));
            QMetaObject::invokeMethod(box, [this, box] { answer_(box); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            tookInput = deadline_.Stop();
        }
        return false;
    }

    QStringList texts;
    bool loaderEndedAtBox = false;
    bool tookInput = false;

private:
    const std::function<void(QMessageBox*)> answer_;
    const std::function<bool()> loaderEnded_;
    QMessageBox* box_ = nullptr;
    Deadline deadline_;
};

class LoaderLifetimeTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        StartChip();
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
    // A chip fresh from reset on COM1, in place of the one before.
    void StartChip()
    {
        chip.reset();
        sim::SimChipConfig config;
        config.target = 0;
        config.pacing = true;
        chip = std::make_unique<sim::SimChip>(config);
        chip->Start();
        MapPort("COM1", QString::fromStdString(chip->PortPath()));
    }
    // DM4 is at work once its loader runs in the chip.
    bool LoaderRuns() const { return chip->WaitForState(sim::ChipState::Loader, 60000); }
    // Starts "Start Firmware only" with the windows shown; once DM4 is at work, hands the
    // window system's events of duringRun to the tool and waits for DM4 to end. Returns when
    // the start handler has returned; loader is DM4's process, 0 when it did not come.
    // Should the start button be pressed once more during the run (a second download), or the
    // handler not return soon after its DM4 ended, every DM4 is killed and the test fails at
    // once.
    void RunLoaderWith(const std::function<void()>& duringRun, pid_t& loader, bool& ended)
    {
        ComportForm->ui.ComportComboBox->setEditText("COM1");
        FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");
        form->show();
        FirmwareForm->show();
        loader = 0;
        ended = false;
        std::atomic<int> presses{0};
        const QMetaObject::Connection counting = QObject::connect(
            FirmwareForm->ui.StartFlashFirmwareButton, &QAbstractButton::pressed, [&] { ++presses; });
        Deadline deadline("the start handler runs on after its DM4 ended, or the start button took a press "
                          "during the run",
                          KillLoaders);
        std::thread watcher([&] {
            if (!LoaderRuns())
                return;
            loader = ChildNamed(::getpid(), "DM4");
            if (loader <= 0)
                return;
            // The events are queued on the window thread, while it waits for the loader.
            QMetaObject::invokeMethod(FirmwareForm, duringRun, Qt::QueuedConnection);
            ended = LoaderEnds(loader, [&] { return presses > 1; });
            deadline.Start(std::chrono::milliseconds(presses > 1 ? 0 : LoaderEndMs));
        });
        FirmwareForm->ui.StartFlashFirmwareButton->click();
        deadline.Stop();
        watcher.join();
        QObject::disconnect(counting);
        EXPECT_EQ(presses, 1) << "the start button took a press during the run: a second download ran";
    }

    struct ClosedDuringRun {
        std::string holdProblem;          // why DM4 could not be held in its exit, if it could not
        bool saved = false;               // the settings were written
        bool loaderReapedAtSave = false;  // DM4 had exited and the tool had taken its end by then
        std::chrono::milliseconds saveAfter{0};  // from the close request to the save
    };
    // Closes the main window by its title bar's close button while DM4 is at work, with DM4
    // held in its exit for hold once it is killed. The close ends DM4 and saves the window's
    // settings, the flash file of this run among them, in one write.
    ClosedDuringRun CloseMainWindowDuringRun(std::chrono::milliseconds hold)
    {
        ClosedDuringRun result;
        const QString folder = QFileInfo(Registry::FilePath()).path();
        EXPECT_TRUE(QDir().mkpath(folder));
        SettingsRenames renames(folder);
        EXPECT_TRUE(renames.Watching()) << std::strerror(errno);
        Start();
        renames.Take();
        std::unique_ptr<ExitHold> exitHold;
        std::unique_ptr<SettingsSave> save;
        pid_t loader = 0;
        bool ended = false;
        RunLoaderWith(
            [&] {
                exitHold = std::make_unique<ExitHold>(loader, hold);
                save = std::make_unique<SettingsSave>(folder, loader);
                RequestClose(form.get());
            },
            loader, ended);
        EXPECT_GT(loader, 0);
        if (!save)
            return result;
        save->Stop();
        result.holdProblem = exitHold->Problem();
        EXPECT_TRUE(save->Watching());
        EXPECT_TRUE(ended);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(FirmwareForm->findChild<QProcess*>("LoaderProcess"), nullptr);
        EXPECT_EQ(renames.Take(), 1);
        Registry registry;
        EXPECT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
        EXPECT_EQ(registry.ReadString("FIRMWAREFILE"), "MAIN.HEX");
        result.saved = save->seen;
        result.loaderReapedAtSave = save->loaderReaped;
        result.saveAfter = save->after;
        return result;
    }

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
    pid_t loader = 0;
    bool ended = false;
    // Closed by the program, while the tool waits for the loader.
    RunLoaderWith([] { FirmwareForm->close(); }, loader, ended);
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

TEST_F(LoaderLifetimeTest, TheFirmwareWindowsCloseButtonEndsItsLoader)
{
    Start();
    pid_t loader = 0;
    bool ended = false;
    RunLoaderWith([] { RequestClose(FirmwareForm); }, loader, ended);
    ASSERT_GT(loader, 0);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(FirmwareForm->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(FirmwareForm->findChild<QProcess*>("LoaderProcess"), nullptr);
    const QString memo = FirmwareForm->ui.Memo1->toPlainText();
    EXPECT_TRUE(memo.startsWith("Process Creation Success")) << memo.toStdString();
    EXPECT_FALSE(memo.contains("ERROR CODE : 0000")) << memo.toStdString();
}

TEST_F(LoaderLifetimeTest, TheMainWindowsCloseButtonEndsTheLoaderAndSavesTheSettingsOnceItHasExited)
{
    // DM4 takes 1.5 s to exit once killed, well within the tool's wait for it.
    const ClosedDuringRun close = CloseMainWindowDuringRun(std::chrono::milliseconds(1500));
    // Holding DM4 needs the right to trace it, which a locked-down machine may refuse.
    if (close.holdProblem.find(std::strerror(EPERM)) != std::string::npos)
        GTEST_SKIP() << "DM4 cannot be held in its exit here: " << close.holdProblem;
    ASSERT_EQ(close.holdProblem, "");
    ASSERT_TRUE(close.saved);
    EXPECT_TRUE(close.loaderReapedAtSave) << "the settings were saved while DM4 had not yet exited";
    EXPECT_GE(close.saveAfter, std::chrono::milliseconds(1500));
}

TEST_F(LoaderLifetimeTest, TheMainWindowsCloseWaitsForItsLoaderToExitNoLongerThanItsBound)
{
    // DM4 takes 3 s longer to exit than the tool waits for it: the settings are saved when
    // the wait is over, with DM4 still in its exit.
    const std::chrono::milliseconds bound(TFirmwareForm::KilledLoaderWaitMs);
    const ClosedDuringRun close = CloseMainWindowDuringRun(bound + std::chrono::seconds(3));
    // Holding DM4 needs the right to trace it, which a locked-down machine may refuse.
    if (close.holdProblem.find(std::strerror(EPERM)) != std::string::npos)
        GTEST_SKIP() << "DM4 cannot be held in its exit here: " << close.holdProblem;
    ASSERT_EQ(close.holdProblem, "");
    ASSERT_TRUE(close.saved);
    EXPECT_FALSE(close.loaderReapedAtSave) << "the tool waited on past its bound";
    EXPECT_GE(close.saveAfter, bound - std::chrono::milliseconds(100));
}

TEST_F(LoaderLifetimeTest, ClicksWhileTheLoaderRunsAreNotActedOn)
{
    Start();
    pid_t loader = 0;
    bool ended = false;
    RunLoaderWith(
        [this] {
            ClickThroughWindowSystem(form->ui.ReadAllConfigButton);
            ClickThroughWindowSystem(FirmwareForm->ui.StartFlashFirmwareButton);
            RequestClose(FirmwareForm);
        },
        loader, ended);
    ASSERT_GT(loader, 0);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(FirmwareForm->isVisible());
    // Whatever the window system still holds is delivered now: the clicks are not among it.
    QWindowSystemInterface::flushWindowSystemEvents();
    const QStringList afterRun = LogLines();
    EXPECT_EQ(afterRun.count("Start MX7 firmware download"), 1);
    // The same click on "Read All" once the run is over is acted on: it logs its mail, which
    // the click during the run did not.
    ClickThroughWindowSystem(form->ui.ReadAllConfigButton);
    QWindowSystemInterface::flushWindowSystemEvents();
    const QStringList readAll = LogLines().mid(afterRun.size());
    ASSERT_FALSE(readAll.isEmpty());
    EXPECT_TRUE(readAll.first().startsWith("<")) << readAll.first().toStdString();
    EXPECT_FALSE(afterRun.contains(readAll.first())) << readAll.first().toStdString();
}

TEST_F(LoaderLifetimeTest, AFailedSaveAtTheCloseShowsItsBoxOnceTheLoaderEndedAndTheBoxTakesInput)
{
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> answer;
    } cases[] = {
        {"click on OK", [](QMessageBox* box) { ClickThroughWindowSystem(box->button(QMessageBox::Ok)); }},
        {"Return key", [](QMessageBox* box) { PressThroughWindowSystem(box, Qt::Key_Return); }},
    };
    const QString lockFile = Registry::FilePath() + ".lock";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartChip();
        Start();
        // Nothing can be saved at the close: a folder holds the place of the settings' lock file.
        QFile::remove(lockFile);
        ASSERT_TRUE(QDir().mkpath(lockFile));
        pid_t loader = 0;
        bool ended = false;
        // The real box, as the user gets it. While it is up, a click on "Read All" of the main
        // window behind it is not acted on either.
        Dialogs::Install(nullptr);
        {
            BoxAnswerer answerer(
                [&](QMessageBox* box) {
                    ClickThroughWindowSystem(form->ui.ReadAllConfigButton);
                    c.answer(box);
                },
                [&] { return loader > 0 && Reaped(loader); });
            RunLoaderWith([this] { RequestClose(form.get()); }, loader, ended);
            Dialogs::Install(dialogs.get());
            ASSERT_GT(loader, 0);
            EXPECT_EQ(answerer.texts, QStringList{"Failed to set data for 'IP'"});
            EXPECT_TRUE(answerer.loaderEndedAtBox) << "the box came before the tool had taken DM4's end";
            EXPECT_TRUE(answerer.tookInput) << "the box took no input while the tool waited for DM4";
        }
        EXPECT_TRUE(ended);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(FirmwareForm->findChild<QProcess*>("LoaderProcess"), nullptr);
        QWindowSystemInterface::flushWindowSystemEvents();
        for (const QString& line : LogLines())
            EXPECT_FALSE(line.startsWith("<")) << line.toStdString();
        form.reset();
        ASSERT_TRUE(QDir(lockFile).removeRecursively());
    }
}

}  // namespace
