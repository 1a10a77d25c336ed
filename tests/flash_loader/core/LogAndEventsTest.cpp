/*
 * Checks the session log, its time stamps and timers, and the progress events that feed both the
 * log and a call-back. The tests work on one Idata, which carries the options, the open log file
 * and the tick counts from call to call. OpenLogFile comes first, the log and event calls follow,
 * and the file is closed before it is read back. Events are checked twice, as text in the log and
 * as fields in EventRecorder. The percent calculation and the event names are tested without a
 * session.
 */
#include <gtest/gtest.h>

#include <regex>

#include "LogFile.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "Session.h"
#include "TestSupport.h"
#include "Timing.h"

using dm4test::CapturedStdout;
using dm4test::EventRecorder;
using dm4test::ReadFile;
using dm4test::TempDir;
using dm4test::WithoutTimeStamps;

namespace {

// The session starts zeroed, with file logging on and events sent to the recorder. Tests change
// single options from there.
class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is used through static calls, so events left by an earlier test would
        // otherwise be counted in this one.
        EventRecorder::Clear();
        session.Options.SessionId = 0x1234;
        session.Options.LogFileName = logName.c_str();
        session.Options.MailLogSetup = LogOn;
        session.Options.ProgressCallBackFunc = EventRecorder::CallBack;
    }
    // Also runs after CloseAndRead has closed the file, so CloseLogFile must accept a session
    // whose log is already closed.
    void TearDown() override { CloseLogFile(&session); }

    // Closing first brings buffered text into the file. After this call the session has no open
    // log.
    std::string CloseAndRead()
    {
        CloseLogFile(&session);
        return ReadFile(logName);
    }

    TempDir dir;
    // Declared after `dir`, which its initializer uses. The options keep a pointer into this
    // string, so it must not be changed while the session is in use.
    std::string logName = dir.file("Session.log");
    Idata session{};
};

TEST_F(LogTest, OpenEmptiesTheFileAndRestartsCountersAndTotals)
{
    dm4test::WriteFile(logName, "old content");
    // Opening must clear the totals but leave the start times alone, so both get values that a
    // reset would change.
    session.TimerTotal[0] = session.TimerTotal[1] = session.TimerTotal[2] = 77;
    session.TimerStart[1] = 5;
    ASSERT_EQ(OpenLogFile(&session), RESULT_SUCCESS);
    EXPECT_EQ(session.TimerTotal[0] + session.TimerTotal[1] + session.TimerTotal[2], 0u);
    EXPECT_EQ(session.TimerStart[1], 5u);
    EXPECT_EQ(session.LogStartTicks, session.LastStampTicks);
    EXPECT_EQ(CloseAndRead(), "");
    EXPECT_EQ(session.LogFile, nullptr);
}

TEST_F(LogTest, OpenFailureGivesCode8)
{
    // A folder cannot be opened for writing, so its path makes the opening fail whatever rights
    // the user has.
    session.Options.LogFileName = dir.path().c_str();
    EXPECT_EQ(OpenLogFile(&session), RESULT_LOG_FILE_FAILED);
    EXPECT_EQ(session.LogFile, nullptr);
}

// A stamp shows the time since the opening and, in brackets, the time since the last stamp. With
// exact sleeps the two would read [000030 (00030)] and [000050 (00020)]. Sleeps may run long, so
// apart from the equality in the first stamp the test sets only lower bounds and an order.
TEST_F(LogTest, FirstStampCountsFromTheOpeningThenFromThePreviousStamp)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    SleepMs(30);
    LogTimeStamp(&session);
    SleepMs(20);
    LogTimeStamp(&session);
    const std::string log = CloseAndRead();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log, m, std::regex(R"(\[(\d{6}) \((\d{5})\)\] \[(\d{6}) \((\d{5})\)\] )")));
    EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2]));
    EXPECT_GE(std::stoi(m[1]), 30);
    EXPECT_GE(std::stoi(m[3]), 50);
    EXPECT_GE(std::stoi(m[4]), 20);
    EXPECT_LT(std::stoi(m[4]), std::stoi(m[3]));
}

TEST_F(LogTest, ScreenLogWithoutFileLogPrintsOnlyOnTheScreen)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    // Cleared after the opening, so the file is open and stays empty because of the option, not
    // for want of a file.
    session.Options.MailLogSetup = 0;
    session.Options.ScreenLogOn = 1;
    CapturedStdout out;
    LogPrintf(&session, "\nOpenSIO(PortNumber=%d,Baudrate=%d)", 3, 9600);
    EXPECT_EQ(out.text(), "\nOpenSIO(PortNumber=3,Baudrate=9600)");
    EXPECT_EQ(CloseAndRead(), "");
}

// Switching logging off must not stop the clock of the stamps, or the first stamp after switching
// it on again would count the whole silent time.
TEST_F(LogTest, WithBothOffNothingIsWrittenButTheStampMovesOn)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    session.Options.MailLogSetup = 0;
    const uint32_t before = session.LastStampTicks;
    SleepMs(15);
    CapturedStdout out;
    LogTimeStamp(&session);
    LogPrintf(&session, "text");
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(CloseAndRead(), "");
    // Unsigned subtraction gives the right distance even when the tick count wraps between the two
    // readings.
    EXPECT_GE(session.LastStampTicks - before, 15u);
}

TEST_F(LogTest, LongEntryIsWrittenWhole)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    // Long enough to show up an entry that is cut to a fixed buffer.
    const std::string name(3000, 'n');
    LogPrintf(&session, "\n LogFileName..............: %s ", name.c_str());
    EXPECT_EQ(CloseAndRead(), "\n LogFileName..............: " + name + " ");
}

TEST_F(LogTest, AccumulatedTimersAddUpAndIgnoreOtherKinds)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    // Two rounds of at least 20 ms must give 40 ms or more, which fails if a stop replaces the
    // total instead of adding to it.
    for (int round = 0; round < 2; ++round) {
        StartAccumulatedTime(&session, ACCUMULATED_ERASE_TIME);
        SleepMs(20);
        StopAccumulatedTime(&session, ACCUMULATED_ERASE_TIME);
    }
    EXPECT_GE(GetAccumulatedTime(&session, ACCUMULATED_ERASE_TIME), 40u);
    EXPECT_LT(GetAccumulatedTime(&session, ACCUMULATED_ERASE_TIME), 200u);
    EXPECT_EQ(GetAccumulatedTime(&session, ACCUMULATED_WRITE_TIME), 0u);
    // Kind 3 lies just past the timers 0 to 2. The copy shows that starting and stopping it
    // changes none of them.
    const Idata before = session;
    StartAccumulatedTime(&session, 3);
    StopAccumulatedTime(&session, 3);
    EXPECT_EQ(GetAccumulatedTime(&session, 3), 0u);
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(session.TimerStart[kind], before.TimerStart[kind]);
        EXPECT_EQ(session.TimerTotal[kind], before.TimerTotal[kind]);
    }
}

TEST_F(LogTest, EachEventKindReachesTheCallBackAndTheLog)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    ProgressEvent(&session, THREAD_BEGIN_EVENT);
    // The percentage is (0x1100 - 0x1000) * 100 / 0x400 = 25600 / 1024 = 25.
    ProgressEventPercent(&session, PROGRAMMING_PROGRSS_EVENT, 0x1000, 0x400, 0x1100);
    ProgressEventCrc(&session, CRC32_RESULT_PROGRESS_EVENT, 0xCBF43926, 0x12345678);
    ProgressEventError(&session, RESULT_NO_BOOT_MODE);
    ProgressEventText(&session, "Flash %s id=%04X", "SST", 0xBF);
    // Time stamps vary from run to run, so they are replaced by [T] before the comparison. The
    // error code is logged in hexadecimal, 0000000F, and is 15 in the recorded event.
    EXPECT_EQ(WithoutTimeStamps(CloseAndRead()),
              "\n[T] (SessionId=00001234 ProgressMessage Event=THREAD_BEGIN_EVENT)"
              "\n[T] (SessionId=00001234 ProgressMessage Event=PROGRAMMING_PROGRSS_EVENT, Start=00001000, "
              "Size=00000400, Current=00001100, Percent=25"
              "\n[T] (SessionId=00001234 ProgressMessage Event=CRC32_RESULT_PROGRESS_EVENT, TargetCrc=CBF43926 "
              "FileCrc=12345678)"
              "\n[T] (SessionId=00001234 ProgressMessage Event=ERROR_CODE_PROGRESS_EVENT, ErrorCode=0000000F)"
              "\n[T] (SessionId=00001234 TEXT_STRING_PROGRESS_EVENT=Flash SST id=00BF)");

    const auto events = EventRecorder::Take();
    ASSERT_EQ(events.size(), 5u);
    for (const auto& e : events)
        EXPECT_EQ(e.SessionId, 0x1234u);
    EXPECT_EQ(events[0].Event, THREAD_BEGIN_EVENT);
    EXPECT_EQ(events[1].Event, PROGRAMMING_PROGRSS_EVENT);
    EXPECT_EQ(events[1].Start, 0x1000u);
    EXPECT_EQ(events[1].Size, 0x400u);
    EXPECT_EQ(events[1].Current, 0x1100u);
    EXPECT_EQ(events[1].Percent, 25u);
    EXPECT_EQ(events[2].TargetCrc, 0xCBF43926u);
    EXPECT_EQ(events[2].FileCrc, 0x12345678u);
    EXPECT_EQ(events[3].Event, ERROR_CODE_PROGRESS_EVENT);
    EXPECT_EQ(events[3].ErrorCode, 15u);
    EXPECT_EQ(events[4].Event, TEXT_STRING_PROGRESS_EVENT);
    EXPECT_EQ(events[4].Text, "Flash SST id=00BF");
}

// The call-back runs before the event's entry is written.
Idata* ObservedSession = nullptr;
// Starts at -1 so that a call-back that never ran cannot pass for one that saw an empty log.
long LogSizeSeenByCallBack = -1;
std::string TextSeenByCallBack;

// The call-back gets only the message, so the session and the findings pass through globals. After
// the flush, the file position tells how much has been written to the log so far.
void ObserveLogSize(ProgressMessage* message)
{
    std::fflush(ObservedSession->LogFile);
    LogSizeSeenByCallBack = std::ftell(ObservedSession->LogFile);
    TextSeenByCallBack = message->Text ? message->Text : "";
}

TEST_F(LogTest, TextEventReachesTheCallBackBeforeTheLog)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    ObservedSession = &session;
    session.Options.ProgressCallBackFunc = ObserveLogSize;
    const std::string longText(2000, 't');
    ProgressEventText(&session, "%s", longText.c_str());
    // Zero means that the event's own entry was not yet written. The final check shows that it
    // follows, and that 2000 characters reach both places uncut.
    EXPECT_EQ(LogSizeSeenByCallBack, 0);
    EXPECT_EQ(TextSeenByCallBack, longText);
    EXPECT_EQ(WithoutTimeStamps(CloseAndRead()), "\n[T] (SessionId=00001234 TEXT_STRING_PROGRESS_EVENT=" + longText + ")");
}

TEST_F(LogTest, EventsWithoutCallBackAreOnlyLogged)
{
    ASSERT_EQ(OpenLogFile(&session), 0);
    // Without a call-back the event must still be logged and must not be passed through a null
    // pointer.
    session.Options.ProgressCallBackFunc = nullptr;
    ProgressEvent(&session, END_ERASE_PROGRESS_EVENT);
    EXPECT_EQ(WithoutTimeStamps(CloseAndRead()), "\n[T] (SessionId=00001234 ProgressMessage Event=END_ERASE_PROGRESS_EVENT)");
    EXPECT_TRUE(EventRecorder::Take().empty());
}

TEST(ProgressEventNameTest, NamesEveryEventAsTheLogShowsIt)
{
    // The numbers 12 and 25 tie names to event values, so inserting an event in the middle of the
    // list breaks this test. 26 lies past the last name and gives null.
    EXPECT_STREQ(ProgressEventName(DUMMY_PROGRSS_EVENT), "DUMMY_PROGRSS_EVENT");
    EXPECT_STREQ(ProgressEventName(12), "ERASE_SECTOR_PROGRESS_EVENT");
    EXPECT_STREQ(ProgressEventName(25), "TARGET_IN_BOOT_MODE_PROGRESS_EVENT");
    EXPECT_EQ(ProgressEventName(26), nullptr);
}

struct PercentCase {
    uint32_t Start, Size, Current, Percent;
};

class ProgressPercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercentTest, TruncatesWithoutOverflow)
{
    EXPECT_EQ(ProgressPercent(GetParam().Start, GetParam().Size, GetParam().Current), GetParam().Percent);
}

// Size 0 must give 0 and not divide by zero. 299 of 300 is 99.67 and is cut to 99, so 100 appears
// only when the range is complete. The last case counts from Start: 0x03000000 of 0x04000000 is
// 75.
INSTANTIATE_TEST_SUITE_P(Ranges, ProgressPercentTest,
                         testing::Values(PercentCase{0, 0, 100, 0}, PercentCase{0x100, 300, 0x100, 0},
                                         PercentCase{0, 300, 299, 99}, PercentCase{0, 300, 300, 100},
                                         // (Current - Start) * 100 would not fit in 32 bits
                                         PercentCase{0, 0x10000000, 0x08000000, 50},
                                         PercentCase{0x01000000, 0x04000000, 0x04000000, 75}));

}  // namespace
