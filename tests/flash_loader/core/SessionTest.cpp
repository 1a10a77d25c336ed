/*
 * Runs complete flash loader sessions inside the test process and judges each by its log file and
 * its progress events. The fixture prepares one option record aimed at a dead port; a test alters
 * a few fields, starts the session, waits until no worker is left, then reads the log and takes
 * the recorded events. That wait has to come first, because the worker is still writing both until
 * it ends. The recorder is shared by the whole process, so it is emptied before each test and
 * again by each Take.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "PseudoTerminal.h"
#include "ResultCodes.h"
#include "Session.h"
#include "TestSupport.h"

using dm4test::EventRecorder;
using dm4test::ReadFile;
using dm4test::TempDir;
using dm4test::WithoutTimeStamps;

namespace {

// A port number whose link points at nothing, so a session ends at once with result 3.
constexpr uint32_t DEAD_PORT = 201;

// The option record holds raw pointers into logName and into texts local to a test, so these must
// stay unchanged until StartFlashLoaderSession has returned.
class SessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A symbolic link may name a target that does not exist, so making it succeeds and only
        // opening the port fails. The link is remade for each test because dir is a new folder
        // each time.
        dm4test::LinkComPort(DEAD_PORT, dir.file("no-such-device"));
        // Events left by an earlier test would otherwise be counted in this one.
        EventRecorder::Clear();
        options.SessionId = 7;
        options.Comport = DEAD_PORT;
        options.Baudrate = 115200;
        options.IntelHexFileName = "";
        options.TargetFreq = FREQ_AUTO_DETECT;
        options.ProgressCallBackFunc = EventRecorder::CallBack;
        options.LogFileName = logName.c_str();
        options.MailLogSetup = LogOn;
    }

    // Starts a session and waits until its worker has ended.
    void RunToEnd()
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(StartFlashLoaderSession(&options), RESULT_SUCCESS);
        ASSERT_TRUE(dm4test::WaitForNoSessions(10000));
    }

    // Builds the expected build line from the version record, since its values differ from build
    // to build. With two-digit fields the text takes 46 characters, which fits the buffer.
    static std::string BuildLine()
    {
        const VersionInfo* v = nullptr;
        GetVersionInfo(&v);
        char line[80];
        std::snprintf(line, sizeof line, "\n Build....................: %02u %02u/%02u %02u:%02u:%02u", v->BuildYear,
                      v->BuildMonth, v->BuildDay, v->BuildHour, v->BuildMinute, v->BuildSecond);
        return line;
    }

    // Must be declared before logName, whose initializer calls dir.file().
    TempDir dir;
    std::string logName = dir.file("Dm4.log");
    ProgramOptions options{};
};

TEST_F(SessionTest, VersionInfoIsTheProgramsConstantRecord)
{
    // Starts as null so that the check below shows the call has set it.
    const VersionInfo* v = nullptr;
    EXPECT_EQ(GetVersionInfo(&v), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CapabilityVersion, 0u);
    EXPECT_EQ(v->VersionMajor, 1u);
    EXPECT_EQ(v->VersionMinor, 35u);
    EXPECT_EQ(v->ProjectId, 1u);
    EXPECT_STREQ(v->VersionName, "DM4 FlashLoader YLM Lab 2014");
    // The build date is not fixed, so only its possible ranges are checked.
    EXPECT_GE(v->BuildMonth, 1u);
    EXPECT_LE(v->BuildMonth, 12u);
    EXPECT_LE(v->BuildYear, 99u);
}

// Compares the whole log in one piece, so a changed label, space or line order fails here. Target
// 11, frequency 5 and region method 9 each get their unknown text in the header, but the log still
// runs on to the end event.
TEST_F(SessionTest, UnknownTargetWritesTheWholeHeaderAndEndsWith9WithoutOpeningThePort)
{
    options.Target = 11;
    options.TargetFreq = 5;
    options.OnlyProgramInUseRegions = 9;
    options.OptionalConfig = 0x13;
    options.MailLogSetup = LogOn | DontLogLargeData;
    options.StartAddressIsHardCoded = 1;
    options.HardCodedStartAddress = 0xABCDEF;
    // The last entry has a command number that is none of the four named ones. The expected log
    // lists four patch lines for a count of five, so that entry prints nothing.
    const PatchCodeCmd patches[] = {
        {PATCH_WR16, 0xFF4000, 0x12}, {PATCH_RD16, 0xFFE124, 0}, {PATCH_WR32, 0xFF0054, 0x47},
        {PATCH_RD32, 0xFF0010, 0}, {9, 1, 2}};
    options.PatchCode = patches;
    options.PatchCodeCount = 5;
    RunToEnd();

    // No OpenSIO line stands between the begin event and error 9, which shows that the target is
    // refused before the port is touched. The build line and log path are spliced in because they
    // vary from run to run.
    const std::string expected =
        "\n==============================================================="
        "\n DM4 Flashloader Log file                                      "
        "\n---------------------------------------------------------------"
        "\n Name.....................: DM4 FlashLoader YLM Lab 2014"
        "\n CapabilityVersion........: 0"
        "\n Version..................: 1.35"
        "\n FlashLoader Project Id...: 1" +
        BuildLine() +
        "\n---------------------------------------------------------------"
        "\n SessionId................: 7     "
        "\n Comport..................: 201     "
        "\n Baudrate.................: 115200     "
        "\n IntelHexFileName.........: (null)     "
        "\n HexFileStartAddress......: 0x00000000"
        "\n HexFileSize..............: 0x00000000"
        "\n StartAddressIsHardCoded..: 1     "
        "\n HardCodedStartAddress....: 0x00ABCDEF"
        "\n OnlyProgramInUseRegions..: 9  (## Unknown method ##)"
        "\n DontChangeInfoBlocks.....: 0     "
        "\n Target...................: 11 (## UNKNOWN TARGET TYPE! ##)"
        "\n TargetFreq...............: ## UNKNOWN !! ##"
        "\n ProgressCallBackFunc.....:    "
        "\n LogFileName..............: " +
        logName +
        " "
        "\n MailLogSetup.............: 00000005 (LogOn) (DontLogLargeData) "
        "\n OptionalConfig.ResetMode.: 00000013 (DO_NOT_RESET_MODE) "
        "\n ScreenLogOn..............: 0     "
        "\n DebugRawDataLogOn........: 0     "
        "\n FlashMemoryIsRAM.........: 0     "
        "\n PatchCode................:  "
        "\n                            WR16(00FF4000,00000012)"
        "\n                            RD16(00FFE124,00000000)"
        "\n                            WR32(00FF0054,00000047)"
        "\n                            RD32(00FF0010,00000000)"
        "\n================================================================"
        "\n[T] (SessionId=00000007 ProgressMessage Event=THREAD_BEGIN_EVENT)"
        "\n[T] (SessionId=00000007 ProgressMessage Event=ERROR_CODE_PROGRESS_EVENT, ErrorCode=00000009)"
        "\nAccumulated Erase Time = 0 msec"
        "\nAccumulated Write Time = 0 msec"
        "\nAccumulated Crc   Time = 0 msec"
        "\n[T] (SessionId=00000007 ProgressMessage Event=THREAD_END_EVENT)";
    EXPECT_EQ(WithoutTimeStamps(ReadFile(logName)), expected);

    const auto events = EventRecorder::Take();
    // A session that fails early reports begin, error and end in this order, so index 1 is the
    // error event here and in the tests below.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Event, THREAD_BEGIN_EVENT);
    EXPECT_EQ(events[1].Event, ERROR_CODE_PROGRESS_EVENT);
    EXPECT_EQ(events[1].ErrorCode, 9u);
    EXPECT_EQ(events[2].Event, THREAD_END_EVENT);
    for (const auto& e : events)
        EXPECT_EQ(e.SessionId, 7u);
}

// Setting a read-back file name adds three lines between DontChangeInfoBlocks and Target; the full
// header above, with the name left null, has none of them.
TEST_F(SessionTest, ReadBackSessionOnDeadPortShowsReadBackLinesAndEndsWith3)
{
    options.ReadBackBinFileName = "Out.bin";
    options.ReadBackStartAddress = 0x10000;
    options.ReadBackSize = 0x800;
    options.Target = SC14452_EXT_SPI_FLASH_BMC;
    options.TargetFreq = FREQ_24MHZ;
    options.OptionalConfig = JUMP2START_ADDR_MODE;
    RunToEnd();
    const std::string log = WithoutTimeStamps(ReadFile(logName));
    // One long search text also proves that these lines are adjacent and in this order.
    EXPECT_NE(log.find("\n DontChangeInfoBlocks.....: 0     "
                       "\n ReadBackBinFileName......: Out.bin     "
                       "\n ReadBackStartAddress.....: 0x00010000"
                       "\n ReadBackSize.............: 0x00000800"
                       "\n Target...................: SC14452_EXT_SPI_FLASH_BMC     "
                       "\n TargetFreq...............: FREQ_24MHZ"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n OptionalConfig.ResetMode.: 00000002 (JUMP2START_ADDR_MODE) "), std::string::npos);
    // The port is opened at 9600 although the record asks for 115200, and SIOClosed is logged even
    // when the open failed. Result 3 therefore comes from the port, not from the target.
    EXPECT_NE(log.find("\n PatchCodeStr.............: NONE "
                       "\n================================================================"
                       "\n[T] (SessionId=00000007 ProgressMessage Event=THREAD_BEGIN_EVENT)"
                       "\n[T] OpenSIO(PortNumber=201,Baudrate=9600)"
                       "\n[T] SIOClosed()"
                       "\n[T] (SessionId=00000007 ProgressMessage Event=ERROR_CODE_PROGRESS_EVENT, ErrorCode=00000003)"),
              std::string::npos)
        << log;
    const auto events = EventRecorder::Take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].ErrorCode, 3u);
}

TEST_F(SessionTest, LogWithoutLogOnIsCreatedEmpty)
{
    // Old content makes the test show that the file is emptied even when nothing is logged.
    dm4test::WriteFile(logName, "from an earlier run");
    options.MailLogSetup = 0;
    options.Target = 11;
    RunToEnd();
    EXPECT_TRUE(dm4test::FileExists(logName));
    // ReadFile also returns an empty text for a missing file, hence the separate FileExists check.
    // Events still reach the call-back with logging off.
    EXPECT_EQ(ReadFile(logName), "");
    EXPECT_EQ(EventRecorder::Take().size(), 3u);
}

// A count of 3 with a null array must not be followed into the array; the log then shows NONE, as
// it does with no patches.
TEST_F(SessionTest, PatchCountWithoutEntriesRunsAsWithoutPatches)
{
    options.Target = 11;
    options.PatchCodeCount = 3;
    options.PatchCode = nullptr;
    RunToEnd();
    EXPECT_NE(ReadFile(logName).find("\n PatchCodeStr.............: NONE "), std::string::npos);
    EXPECT_EQ(EventRecorder::Take().size(), 3u);
}

TEST_F(SessionTest, SessionWithoutCallBackRunsAndLogsItsEvents)
{
    options.ProgressCallBackFunc = nullptr;
    options.Target = 11;
    RunToEnd();
    // Without a call-back the log is the only trace that the session reached its end.
    EXPECT_NE(ReadFile(logName).find("Event=THREAD_END_EVENT)"), std::string::npos);
    EXPECT_TRUE(EventRecorder::Take().empty());
}

// Uses a pseudo terminal that can really be opened, so the session gets past the open and ends
// with 9 for the target instead of 3 for the port.
TEST_F(SessionTest, UnsupportedTarget3OpensThePortAt9600AndClosesIt)
{
    sim::PseudoTerminal line;
    dm4test::LinkComPort(202, line.slavePath());
    options.Comport = 202;
    options.Target = SC1443X_EXT_FLASH_BMC;
    RunToEnd();
    EXPECT_EQ(line.lineRate(), 9600u);
    const std::string log = WithoutTimeStamps(ReadFile(logName));
    EXPECT_NE(log.find("\n[T] OpenSIO(PortNumber=202,Baudrate=9600)\n[T] SIOClosed()"), std::string::npos) << log;
    const auto events = EventRecorder::Take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].ErrorCode, 9u);
    // The port is free again: a second session can open it.
    RunToEnd();
    // The Take above emptied the recorder, so index 1 is the error event of the second run.
    EXPECT_EQ(EventRecorder::Take()[1].ErrorCode, 9u);
}

// The two sessions differ in id, log name and target, so each result shows which values its
// session used. Target 11 ends with 9, while target 0 gets as far as the dead port and ends with
// 3.
TEST_F(SessionTest, BackToBackSessionsFromOneRecordEachWorkFromTheirOwnCopy)
{
    char firstLog[256];
    std::snprintf(firstLog, sizeof firstLog, "%s", dir.file("first.log").c_str());
    options.LogFileName = firstLog;
    options.Target = 11;
    ASSERT_EQ(StartFlashLoaderSession(&options), RESULT_SUCCESS);
    // The caller may reuse its record and its texts once the start has returned.
    std::snprintf(firstLog, sizeof firstLog, "%s", dir.file("second.log").c_str());
    // The array behind LogFileName has just been overwritten in place. A session that kept the
    // pointer could write its log to second.log instead of first.log.
    options.SessionId = 8;
    options.Comport = DEAD_PORT;
    options.Target = 0;
    ASSERT_EQ(StartFlashLoaderSession(&options), RESULT_SUCCESS);
    ASSERT_TRUE(dm4test::WaitForNoSessions(10000));

    const std::string first = ReadFile(dir.file("first.log"));
    const std::string second = ReadFile(dir.file("second.log"));
    EXPECT_NE(first.find("SessionId................: 7     "), std::string::npos);
    EXPECT_NE(first.find("ErrorCode=00000009"), std::string::npos);
    EXPECT_NE(second.find("SessionId................: 8     "), std::string::npos);
    EXPECT_NE(second.find("ErrorCode=00000003"), std::string::npos);

    uint32_t endsOf7 = 0, endsOf8 = 0;
    // Events of the two sessions may interleave, so they are sorted by SessionId and not by
    // position.
    for (const auto& e : EventRecorder::Take()) {
        if (e.Event == ERROR_CODE_PROGRESS_EVENT) {
            EXPECT_EQ(e.ErrorCode, e.SessionId == 7 ? 9u : 3u);
        }
        if (e.Event == THREAD_END_EVENT)
            (e.SessionId == 7 ? endsOf7 : endsOf8) += 1;
    }
    EXPECT_EQ(endsOf7, 1u);
    EXPECT_EQ(endsOf8, 1u);
}

TEST_F(SessionTest, StartWaitsUntilTheOptionLockIsReleased)
{
    options.Target = 11;
    LockProgramOptions();
    // The start has to run on another thread, because it blocks while this one holds the lock. The
    // launch::async policy matters: a deferred call would not run until get(), and wait_for would
    // report deferred instead of timeout.
    auto start = std::async(std::launch::async, [this] { return StartFlashLoaderSession(&options); });
    // Still waiting after 300 ms counts as blocked; once unlocked, the start has 5 seconds to
    // return.
    EXPECT_EQ(start.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    UnlockProgramOptions();
    ASSERT_EQ(start.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(start.get(), RESULT_SUCCESS);
    ASSERT_TRUE(dm4test::WaitForNoSessions(10000));
    EXPECT_EQ(EventRecorder::Take().size(), 3u);
}

TEST_F(SessionTest, SessionsStartedFromTwoThreadsAtOnceBothRun)
{
    ProgramOptions second = options;
    second.SessionId = 9;
    // The copied record would otherwise name the same log file, and both sessions would write to
    // it.
    second.LogFileName = nullptr;
    options.Target = 11;
    second.Target = 11;
    auto a = std::async(std::launch::async, [this] { return StartFlashLoaderSession(&options); });
    auto b = std::async(std::launch::async, [&second] { return StartFlashLoaderSession(&second); });
    // Both get() calls come before the end of the test, so the records used by the two threads
    // outlive them.
    EXPECT_EQ(a.get(), RESULT_SUCCESS);
    EXPECT_EQ(b.get(), RESULT_SUCCESS);
    ASSERT_TRUE(dm4test::WaitForNoSessions(10000));
    // Two sessions with three events each.
    EXPECT_EQ(EventRecorder::Take().size(), 6u);
}

}  // namespace
