/*
 * Runs the DM4 program through RunDm4 in a temporary folder and checks its exit code, console text
 * and log file. The base fixture supplies a small hex file and a COM port whose device does not
 * exist, so most runs end at a known point without a target. Tests that need a line or a user at
 * the keyboard link a pseudo-terminal in place of the device or standard input. A second thread
 * then plays the target or the typist, because RunDm4 hands back its result only after the program
 * has ended.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <thread>

#include "PseudoTerminal.h"
#include "TestSupport.h"

using dm4test::ProgramRun;
using dm4test::RunDm4;
using dm4test::TempDir;

namespace {

// Replaces DEAD in the arguments of the parameterized cases, so the number is written in one
// place.
constexpr unsigned DEAD_PORT = 211;

class Dm4ProgramTest : public testing::Test {
protected:
    // The port is linked to a path in the work folder at which no file is created, so opening it
    // fails. Fw.hex holds just the Intel HEX end record: no data bytes, address 0000, type 01 and
    // checksum FF, which brings the byte sum 01 + FF to zero modulo 256.
    void SetUp() override
    {
        dm4test::LinkComPort(DEAD_PORT, work.file("missing-device"));
        dm4test::WriteFile(work.file("Fw.hex"), ":00000001FF\n");
    }

    // Names come in directory order, which is not sorted. Entries that start with a dot are left
    // out, which also drops "." and "..". A folder that cannot be opened gives an empty list, not
    // a failure.
    std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    // Each test gets its own folder, so a Dm4.log or DM4.cfg from one test cannot be found by
    // another.
    TempDir work;
    const std::string deadPort = "/C=" + std::to_string(DEAD_PORT);
};

TEST_F(Dm4ProgramTest, WithoutArgumentsShowsBannerAndHelp)
{
    const ProgramRun run = RunDm4({}, work.path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("│ DM4.exe Flashloader tool"), std::string::npos);
    EXPECT_NE(run.Output.find("\n# Syntax: \n# \n# DM4.exe <option> ... <option> "), std::string::npos);
    EXPECT_NE(run.Output.find("\n# /RtsBootCtrl=<x>\n# -----------\n# This option requires a serialport adaptor with "
                              "Rts boot ctrl HW\n# " + std::string(76, '_')),
              std::string::npos);
    // The size is asserted before the tail is compared: with output shorter than the ending, the
    // unsigned subtraction would wrap round and substr would throw.
    const std::string ending = "\n#   DM4.EXE @MyOptions.cfg \n# " + std::string(76, '_') + "\n# ";
    ASSERT_GE(run.Output.size(), ending.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - ending.size()), ending);
    // The build stamp differs between builds, so only its digit pattern is matched, while version
    // and title are fixed text.
    EXPECT_TRUE(std::regex_search(run.Output, std::regex("\n Version 1\\.35\n Build \\d{2} \\d{2}-\\d{2} "
                                                         "\\d{2}:\\d{2}:\\d{2}\n DM4 FlashLoader YLM Lab 2014\n \n# Syntax")))
        << run.Output;
    // Every section opens with an empty help line and its title, in this order, and ends with
    // the separator line.
    const char* const titles[] = {
        "/I=<Hex file>", "/C=<Comport>", "/B=<Baudrate>", "/F=<BMC frequency>", "/US=<x>", "/RAM=<x>", "/DUMP=<x>",
        "/DEBUG=<x>", "/BusMon=<x>", "/T=<Target Type>", "/READ=(<filename>,<start address>,<size>)",
        "/RtsBootCtrl=<x>", "/ResetMode=<x>", "/P=<Register PatchCode> ", "/StartAddress=<x>", "Option file",
        "Example:"};
    const std::string separator = "\n# " + std::string(76, '_');
    // npos is what rfind returns when nothing is found, so for the first title the comparison
    // below demands that no separator stands before it.
    size_t previousSeparator = std::string::npos;
    size_t at = run.Output.find("\n# =========");
    for (const char* title : titles) {
        // The search starts at the separator found last, so a title that comes out of order is not
        // found. The line break after the title keeps a longer line with the same beginning from
        // matching.
        const size_t section = run.Output.find(std::string("\n# \n# ") + title + "\n# ", at);
        ASSERT_NE(section, std::string::npos) << title;
        // The nearest separator before this section must be the one that closed the section before
        // it. An extra separator, or an unlisted section with one of its own, makes the two
        // positions differ.
        EXPECT_EQ(run.Output.rfind(separator, section), previousSeparator) << title;
        previousSeparator = at = run.Output.find(separator, section);
        ASSERT_NE(at, std::string::npos) << title;
    }
}

// One command line with the exit code and the last text it must produce. In Args, the word DEAD
// stands for the number of the port that cannot be opened.
struct ExitCase {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Ending;  // the output ends with this text
};

// Inherits the work folder, the hex file and the dead port, and adds the parameter, so each case
// runs in a fresh folder.
class Dm4ExitCodeTest : public Dm4ProgramTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(Dm4ExitCodeTest, EndsWithItsCodeAndText)
{
    std::vector<std::string> args;
    for (std::string a : GetParam().Args) {
        // Turns "/C=DEAD" into "/C=211". The replacement applies to every argument, so no case may
        // use DEAD for anything else.
        a = std::regex_replace(a, std::regex("DEAD"), std::to_string(DEAD_PORT));
        args.push_back(a);
    }
    const ProgramRun run = RunDm4(args, work.path());
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode) << run.Output;
    const std::string& ending = GetParam().Ending;
    ASSERT_GE(run.Output.size(), ending.size()) << run.Output;
    EXPECT_EQ(run.Output.substr(run.Output.size() - ending.size()), ending);
}

// Code 2 stands for a bad option or option file, 3 for a port that fails to open under RTS boot
// control or the bus monitor, 4 for a missing port and 5 for a missing input file. A session that
// has started exits with 0 even when it reports an error, as the last two cases show. With /DUMP=1
// and then /DUMP=0, the missing input file is still reported, so the later option wins.
INSTANTIATE_TEST_SUITE_P(
    Checks, Dm4ExitCodeTest,
    testing::Values(
        ExitCase{{"/I=Fw.hex"}, 4, " \nOpen serial port error:\n  Comport setting: /c=<comport> is not defined!!\n"},
        ExitCase{{"/C=1"}, 5, " \nInput file error:\n  Input file setting: /i=<filename> not defined!!\n"},
        ExitCase{{"/C=1", "/DUMP=1", "/DUMP=0"}, 5,
                 "\nInput file error:\n  Input file setting: /i=<filename> not defined!!\n"},
        ExitCase{{"@DM4.cfg", "/c=1", "/i=Fw.hex"}, 2,
                 "\n### Can't open option file = DM4.cfg ###\n### (1) Wrong parameters in option file: DM4.cfg ###"},
        ExitCase{{"/C=one"}, 2, "\n### Error in paramter /C=?? ###\n### (365) Wrong parameters on commandline ###"},
        ExitCase{{"/C=DEAD", "/I=Fw.hex", "/RTSBOOTCTRL=1"}, 3, "Open serial port error!"},
        ExitCase{{"/C=DEAD", "/I=Fw.hex", "/BUSMON=1", "/F=20"}, 3, "\nbaudrate=19200Open serial port error!"},
        ExitCase{{"/C=DEAD", "/I=Fw.hex"}, 0,
                 "\nTHREAD BEGIN\nERROR CODE : 0003  Not able to open serial communication port\nTHREAD END\nTime :0 Sec"},
        ExitCase{{"/C=DEAD", "/READ=(Out.bin,0,100)", "/T=11"}, 0,
                 "\nTHREAD BEGIN\nERROR CODE : 0009  The choice og BMC type is unsupported\nTHREAD END\nTime :0 Sec"}));

// The dead port ends the session early, yet the log must already hold the option listing and the
// closing thread event.
TEST_F(Dm4ProgramTest, DebugOneWritesDm4Log)
{
    const ProgramRun run = RunDm4({deadPort, "/I=Fw.hex", "/DEBUG=1"}, work.path());
    EXPECT_EQ(run.ExitCode, 0);
    const std::string log = dm4test::ReadFile(work.file("Dm4.log"));
    EXPECT_NE(log.find("\n IntelHexFileName.........: Fw.hex     "), std::string::npos) << log;
    EXPECT_NE(log.find("Event=THREAD_END_EVENT)"), std::string::npos);
}

// The file must exist and be empty, so both are checked: the content alone might not tell a
// missing file from an empty one.
TEST_F(Dm4ProgramTest, WithoutDebugTheLogIsCreatedEmpty)
{
    const ProgramRun run = RunDm4({deadPort, "/I=Fw.hex"}, work.path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(dm4test::FileExists(work.file("Dm4.log")));
    EXPECT_EQ(dm4test::ReadFile(work.file("Dm4.log")), "");
}

// The name carries three digit groups of 6, 4 and 2, known only after the run, so the folder is
// searched for it. The log must also state its own name, and the fixed name Dm4.log must not
// appear beside it.
TEST_F(Dm4ProgramTest, DebugTwoNamesTheLogByTheLocalTime)
{
    const ProgramRun run = RunDm4({deadPort, "/I=Fw.hex", "/DEBUG=2"}, work.path());
    EXPECT_EQ(run.ExitCode, 0);
    std::string logName;
    for (const std::string& name : FilesIn(work.path()))
        if (std::regex_match(name, std::regex(R"(DM4_\d{6}_\d{4}_\d{2}\.log)")))
            logName = name;
    ASSERT_FALSE(logName.empty());
    EXPECT_FALSE(dm4test::FileExists(work.file("Dm4.log")));
    EXPECT_NE(dm4test::ReadFile(work.file(logName)).find("\n LogFileName..............: " + logName + " "),
              std::string::npos);
}

TEST_F(Dm4ProgramTest, OptionFileInTheWorkingFolderIsApplied)
{
    // Two options share one line after a comment line. The results below show that both were
    // taken: the log lists baudrate 460800, and type 11 leads to error 0009, where the dead port
    // alone would give 0003.
    dm4test::WriteFile(work.file("DM4.cfg"), "# installation options\n/B=460800 /T=11\n");
    // Options from the file and from the command line act together here: /F=20 appears in the log
    // as FREQ_20_736MHZ and /US=1 as the sector erase method.
    const ProgramRun run = RunDm4({"@DM4.cfg", deadPort, "/I=Fw.hex", "/US=1", "/F=20", "/DEBUG=1"}, work.path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("ERROR CODE : 0009"), std::string::npos);
    const std::string log = dm4test::ReadFile(work.file("Dm4.log"));
    EXPECT_NE(log.find("\n Baudrate.................: 460800     "), std::string::npos);
    EXPECT_NE(log.find("\n TargetFreq...............: FREQ_20_736MHZ"), std::string::npos);
    EXPECT_NE(log.find("(SECTOR_ERASE_METHOD)"), std::string::npos);
}

// Without a keyboard, RTS boot control and the bus monitor each wait a bounded time, then the
// session runs; the bus monitor shows what the target sends at the rate of its crystal.
TEST_F(Dm4ProgramTest, AidsWithoutKeyboardEndAfterTheirWaitAndTheSessionRuns)
{
    sim::PseudoTerminal line;
    dm4test::LinkComPort(212, line.slavePath());
    // Shared with the target thread, which must be stopped and joined before `line` goes out of
    // scope.
    std::atomic<bool> running{true};
    std::thread target([&] {
        uint8_t next = 0;
        while (running) {
            // The target sends only while the line runs at 22222 baud, so bytes on the screen
            // prove that the bus monitor set that rate. The counter wraps from FF to 00, so
            // sending can go on as long as the wait lasts.
            if (line.lineRate() == 22222) {
                line.write(&next, 1);
                ++next;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const ProgramRun run = RunDm4({"/C=212", "/I=Fw.hex", "/T=3", "/RTSBOOTCTRL=1", "/BUSMON=1", "/F=24"}, work.path(),
                                  {}, 40000);
    running = false;
    target.join();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    // The rate follows from the crystal: 19200 * 24.000 / 20.736 = 22222.2, cut to 22222. The
    // expected text also fixes the order, with RTS boot control ahead of the bus monitor.
    EXPECT_NE(run.Output.find("\nRTS boot control active:\n - Power on target\n - Press key to continue.\n"
                              "\nbaudrate=22222  (19200 * (24.000/20.736)\nBusmon:\nPress key to continue.\n"
                              "Press ESC to stop program\n"),
              std::string::npos)
        << run.Output;
    // Every 26th byte starts a fresh line.
    EXPECT_TRUE(std::regex_search(run.Output, std::regex("Press ESC to stop program\n([0-9A-F]{2} ){25}\r {78}\r"
                                                         "([0-9A-F]{2} ){26}\r {78}\r")))
        << run.Output;
    // The session starts after both waits, and its unsupported-type error shows that it got past
    // the opening of the port.
    EXPECT_NE(run.Output.find("\nTHREAD BEGIN\nERROR CODE : 0009"), std::string::npos) << run.Output;
}

}  // namespace

namespace {

// DM4 with a keyboard: standard input is a terminal whose far end the test types on, set as a
// user's console has it (line editing, echo and Ctrl-C on).
class Dm4KeyboardTest : public Dm4ProgramTest {
protected:
    // Both ends of a pseudo-terminal share one set of terminal settings, so they can be set and
    // read through the master side. Starting in line mode matters: were single-key mode already
    // on, the typist would take DM4 as ready before it had started.
    void SetUp() override
    {
        Dm4ProgramTest::SetUp();
        dm4test::LinkComPort(213, line.slavePath());
        termios console{};
        ASSERT_EQ(tcgetattr(keyboard.masterFd(), &console), 0);
        console.c_lflag |= ICANON | ECHO | ISIG;
        console.c_cc[VINTR] = 3;
        ASSERT_EQ(tcsetattr(keyboard.masterFd(), TCSANOW, &console), 0);
        ASSERT_FALSE(SingleKeyMode());
    }

    // True once DM4 has put its terminal into single-key mode (no line editing, no echo).
    bool SingleKeyMode()
    {
        // Both flags must be off. A failed query counts as not ready, so Eventually goes on
        // asking.
        termios settings{};
        return tcgetattr(keyboard.masterFd(), &settings) == 0 && !(settings.c_lflag & (ICANON | ECHO));
    }

    // Waits until `ready` holds; false when it has not within 10 s.
    static bool Eventually(const std::function<bool()>& ready)
    {
        // The steady clock keeps the limit right when the system time is changed during the wait.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs DM4 and types `key` once DM4 waits for it, then settleMs more: its terminal is in
    // single-key mode and, for the aids that set up the line before their prompt, the line runs
    // at promptLineRate (0: no such aid). DM4 drops the keys typed before its prompt, so a
    // fixed time from the start would lose the key on a loaded machine. typedAt (when given)
    // gets the time of the key.
    ProgramRun RunAndType(const std::vector<std::string>& args, uint8_t key, unsigned promptLineRate, int settleMs,
                          std::chrono::steady_clock::time_point* typedAt = nullptr)
    {
        // Written by the typist and read only after join, so it needs no lock.
        bool ready = false;
        std::thread typist([&] {
            ready = Eventually([&] {
                return SingleKeyMode() && (promptLineRate == 0 || line.lineRate() == promptLineRate);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            if (typedAt)
                *typedAt = std::chrono::steady_clock::now();
            // The key is sent even when the wait ran out, so a program that does want a key is not
            // left without one. The failure is reported after the run through `ready`.
            keyboard.write(&key, 1);
        });
        // The typist must be running before this call, which blocks until DM4 has ended.
        ProgramRun run = RunDm4(args, work.path(), {}, 20000, keyboard.slavePath());
        typist.join();
        EXPECT_TRUE(ready) << "DM4 never waited for a key: " << run.Output;
        return run;
    }

    sim::PseudoTerminal line;
    sim::PseudoTerminal keyboard;
};

// Key 27 is ESC. The output must stop right after the prompt, so neither a session nor a timing
// line may follow, and the 5 s limit shows that the key ended the wait.
TEST_F(Dm4KeyboardTest, EscInTheBusMonitorEndsWithoutSession)
{
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunAndType({"/C=213", "/I=Fw.hex", "/BUSMON=1", "/F=10"}, 27, 9600, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.ExitCode, 0);
    const std::string prompt = "\nbaudrate=9600\nBusmon:\nPress key to continue.\nPress ESC to stop program\n";
    ASSERT_GE(run.Output.size(), prompt.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - prompt.size()), prompt);
}

// Any key but ESC or Ctrl-C would serve here. The session must begin directly after the prompt,
// and the run must be over within 5 s, 300 ms of which is the settling time.
TEST_F(Dm4KeyboardTest, KeyPressEndsRtsBootControlAndTheSessionRuns)
{
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = RunAndType({"/C=213", "/I=Fw.hex", "/RTSBOOTCTRL=1", "/T=3"}, 'x', 9600, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find(" - Press key to continue.\n\nTHREAD BEGIN\nERROR CODE : 0009"), std::string::npos)
        << run.Output;
}

TEST_F(Dm4KeyboardTest, KeyPressDuringTheSessionEndsTheProgramAtOnce)
{
    // The line stays silent, so the session waits for the chip for seconds.
    std::chrono::steady_clock::time_point typed;
    const ProgramRun run = RunAndType({"/C=213", "/I=Fw.hex", "/T=0"}, ' ', 0, 300, &typed);
    // Measured from the key, not from the start, so a slow program start does not count against
    // the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(1500));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("\nTHREAD BEGIN"), std::string::npos);
    // The session is cut off before its closing line, yet the time line is still printed and the
    // exit code is 0.
    EXPECT_EQ(run.Output.find("\nTHREAD END"), std::string::npos);
    const std::string ending = "\nTime :0 Sec";
    ASSERT_GE(run.Output.size(), ending.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - ending.size()), ending);
}

TEST_F(Dm4KeyboardTest, CtrlCWhileWaitingForAKeyLeavesTheTerminalAsItWas)
{
    // While DM4 waits for a key its terminal is in single-key mode; Ctrl-C then interrupts it.
    const uint8_t ctrlC = 3;
    // Byte 3 is the interrupt character set in SetUp. The terminal turns it into a signal only
    // while ISIG is on, so this also depends on DM4 leaving that flag set in single-key mode.
    const ProgramRun run = RunAndType({"/C=213", "/I=Fw.hex", "/RTSBOOTCTRL=1", "/T=3"}, ctrlC, 9600, 300);
    EXPECT_EQ(run.ExitCode, -1) << "ended by the interrupt: " << run.Output;

    termios after{};
    ASSERT_EQ(tcgetattr(keyboard.masterFd(), &after), 0);
    // Each flag is checked by itself: SingleKeyMode would already be false with just one of them
    // restored.
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
}

}  // namespace
