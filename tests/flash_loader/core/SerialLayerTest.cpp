/*
 * Exercises the serial port layer against a pseudo-terminal that stands in for the device behind a
 * COM number. A test opens the port, moves bytes between the session and the far end `line`, and
 * checks results, waiting times, line rate and log text. Sends also depend on a process-wide
 * value, DownloadingSessionId, which holds other sessions back while one downloads. The fixture
 * therefore closes the port and the log and resets that value after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "LogFile.h"
#include "PseudoTerminal.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "Session.h"
#include "TestSupport.h"

using dm4test::ReadFile;
using dm4test::TempDir;
using dm4test::WithoutTimeStamps;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned LINE_PORT = 11;

// Whole milliseconds, rounded down.
long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The session gets an id and a log name, but logging is off and the port is closed until a test
// calls the helpers.
class SerialLayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        dm4test::LinkComPort(LINE_PORT, line.slavePath());
        session.Options.SessionId = 5;
        session.Options.LogFileName = logName.c_str();
    }
    // Runs after tests that have already closed the port or the log, so both calls must accept
    // that. The id is global: left set, it would make sends in later tests wait.
    void TearDown() override
    {
        CloseComPort(&session);
        CloseLogFile(&session);
        DownloadingSessionId = 0;
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    void OpenLine(uint32_t rate = 9600) { ASSERT_EQ(OpenSIO(&session, Setting{LINE_PORT, rate}), RESULT_SUCCESS); }

    // Call this before OpenLine when the opening itself should appear in the log.
    void LogEverything()
    {
        session.Options.MailLogSetup = LogOn;
        session.Options.DebugRawDataLogOn = 1;
        ASSERT_EQ(OpenLogFile(&session), 0);
    }

    // Closes the log first, so it is called once, after the last logged action.
    std::string LogText()
    {
        CloseLogFile(&session);
        return WithoutTimeStamps(ReadFile(logName));
    }

    sim::PseudoTerminal line;
    TempDir dir;
    std::string logName = dir.file("serial.log");
    Idata session{};
};

// A mapped number resolves to a link in the test's port map. Without a link the built-in names
// count from zero, so COM1 is ttyS0 and COM254 is ttyS253.
TEST_F(SerialLayerTest, ComNamesResolveThroughThePortMapElseToTheBuiltInLines)
{
    EXPECT_EQ(ComPortDevicePath(LINE_PORT), dm4test::TestPortMap() + "/COM11");
    EXPECT_EQ(ComPortDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevicePath(254), "/dev/ttyS253");
}

class LineRateTest : public SerialLayerTest, public testing::WithParamInterface<uint32_t> {};

// The far end reports the rate really set on the line, so a call that returns success without
// changing the rate fails. For 9600 the rate was already in force.
TEST_P(LineRateTest, RateIsInForceOnTheLine)
{
    OpenLine();
    EXPECT_EQ(line.lineRate(), 9600u);
    ASSERT_EQ(SetPcBaudrate(&session, GetParam()), RESULT_SUCCESS);
    EXPECT_EQ(line.lineRate(), GetParam());
}

// Includes rates outside the usual series, such as 11111 and 1066666, which a setting limited to
// the standard speeds could not provide.
INSTANTIATE_TEST_SUITE_P(EveryRateOfTheSystem, LineRateTest,
                         testing::Values(9600u, 11111u, 19200u, 22222u, 57600u, 66666u, 115200u, 133333u, 230400u,
                                         266666u, 460800u, 533333u, 921600u, 1066666u));

TEST_F(SerialLayerTest, OpenAtAnyRateAndRefuseTheInvalidPortNumbers)
{
    Idata other{};
    EXPECT_TRUE(OpenComPort(&other, LINE_PORT, 22222, 0));
    EXPECT_EQ(line.lineRate(), 22222u);
    CloseComPort(&other);
    EXPECT_EQ(other.ComHandle, CLOSED_COM_HANDLE);
    // 0 and 255 are just outside the numbers 1 to 254, and a refused opening must leave the handle
    // marked as closed.
    EXPECT_EQ(OpenSIO(&session, Setting{0, 9600}), RESULT_OPEN_PORT_FAILED);
    EXPECT_EQ(OpenSIO(&session, Setting{255, 9600}), RESULT_OPEN_PORT_FAILED);
    EXPECT_EQ(session.ComHandle, CLOSED_COM_HANDLE);
}

// 257 is 0x101, so its low byte selects port 1, which is linked to the test line here.
TEST_F(SerialLayerTest, OnlyTheLowEightBitsOfThePortNumberCount)
{
    dm4test::LinkComPort(1, line.slavePath());
    EXPECT_EQ(OpenSIO(&session, Setting{257, 19200}), RESULT_SUCCESS);
    EXPECT_EQ(line.lineRate(), 19200u);
}

// The call succeeds but keeps the handle and the old rate of 19200, so callers must close the port
// or use SetPcBaudrate to change it.
TEST_F(SerialLayerTest, OpenOnAnOpenPortChangesNothing)
{
    OpenLine(19200);
    const int handle = session.ComHandle;
    EXPECT_TRUE(OpenComPort(&session, LINE_PORT, 115200, 0));
    EXPECT_EQ(session.ComHandle, handle);
    EXPECT_EQ(line.lineRate(), 19200u);
}

// The second session is refused while the first holds the port, and the same call succeeds once
// SIOClosed has released it.
TEST_F(SerialLayerTest, APortInUseIsRefused)
{
    OpenLine();
    Idata other{};
    EXPECT_FALSE(OpenComPort(&other, LINE_PORT, 9600, 0));
    SIOClosed(&session);
    EXPECT_TRUE(OpenComPort(&other, LINE_PORT, 9600, 0));
    CloseComPort(&other);
}

// Reading and writing differ here: a write reports failure, a read reports success with no bytes.
// The count starts at 99 to show that both calls set it to 0.
TEST_F(SerialLayerTest, ClosedPortTransfersNothingAndReportsNoFailure)
{
    uint8_t data[4] = {1, 2, 3, 4};
    uint32_t count = 99;
    EXPECT_FALSE(WriteComPort(&session, data, 4, &count));
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_TRUE(ReadComPort(&session, data, 4, &count));
    EXPECT_EQ(count, 0u);
    // A send on a closed port must not loop for ever.
    EXPECT_EQ(SendData(&session, 4, data), RESULT_WRITE_FAILED);
    EXPECT_EQ(SetPcBaudrate(&session, 9600), RESULT_BAUDRATE_CHANGE_FAILED);
    SetRts(&session);
    ClearRts(&session);
}

TEST_F(SerialLayerTest, SendAndReceiveCarryTheBytes)
{
    OpenLine(115200);
    SetRts(&session);  // a pseudo-terminal has no RTS line; the call must not disturb the port
    ClearRts(&session);
    const uint8_t out[] = {0x02, 0x10, 0xFF, 0x00};
    ASSERT_EQ(SendData(&session, sizeof out, out), RESULT_SUCCESS);
    EXPECT_EQ(line.readExactly(4, 1000), std::vector<uint8_t>(out, out + 4));

    line.write({0x06, 0x07, 0x08});
    uint8_t in[16] = {};
    uint32_t count = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    std::vector<uint8_t> received;
    // The bytes may arrive in several reads, so they are collected until all three are there or
    // two seconds have passed.
    while (received.size() < 3 && Clock::now() < deadline) {
        ASSERT_EQ(ReceiveData(&session, sizeof in, &count, in), RESULT_SUCCESS);
        received.insert(received.end(), in, in + count);
    }
    EXPECT_EQ(received, (std::vector<uint8_t>{0x06, 0x07, 0x08}));
    // An idle line is no error: the call succeeds with a count of 0.
    ASSERT_EQ(ReceiveData(&session, sizeof in, &count, in), RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialLayerTest, WaitForByteWithZeroTimeOutReadsNothing)
{
    OpenLine();
    line.write({0x55});
    // Gives the byte time to arrive, so the first call finds nothing because of its zero time-out
    // and not because the line is empty. The second call shows that the byte was left waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint8_t got = 9, byte = 0;
    EXPECT_EQ(SIOWaitForByte(&session, &got, &byte, 0), RESULT_SUCCESS);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(SIOWaitForByte(&session, &got, &byte, 100), RESULT_SUCCESS);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, 0x55);
}

TEST_F(SerialLayerTest, WaitForByteTimesOutOnASilentLine)
{
    OpenLine();
    uint8_t got = 9, byte = 0;
    const auto start = Clock::now();
    // A time-out is reported as success with `got` at 0, so callers must look at `got` and not
    // only at the result.
    EXPECT_EQ(SIOWaitForByte(&session, &got, &byte, 150), RESULT_SUCCESS);
    EXPECT_EQ(got, 0);
    // The deadline counts whole milliseconds of the tick count, as GetTickCount does: one
    // taken late in its millisecond ends up to a millisecond early on the steady clock.
    EXPECT_GE(ElapsedMs(start), 149);
    EXPECT_LT(ElapsedMs(start), 400);
}

// The byte comes after about 60 ms of a 2000 ms time-out. The upper bound of 500 ms shows that the
// call returns on arrival and does not sit out its time.
TEST_F(SerialLayerTest, WaitForByteReturnsAsTheByteArrives)
{
    OpenLine();
    std::thread peer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        line.write({0x02});
    });
    uint8_t got = 0, byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(SIOWaitForByte(&session, &got, &byte, 2000), RESULT_SUCCESS);
    const long elapsed = ElapsedMs(start);
    peer.join();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, 0x02);
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 500);
}

// The five waiting bytes must be gone afterwards, and the flush must notice the silence within 200
// ms.
TEST_F(SerialLayerTest, FlushDropsWhatIsWaitingAndReturnsOnASilentLine)
{
    OpenLine();
    line.write({1, 2, 3, 4, 5});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    EXPECT_EQ(SIOFlushInput(&session), RESULT_SUCCESS);
    EXPECT_LT(ElapsedMs(start), 200);
    uint8_t got = 9, byte = 0;
    SIOWaitForByte(&session, &got, &byte, 20);
    EXPECT_EQ(got, 0);
}

// Bytes come about every millisecond, so the line never falls silent and only the flush's own time
// limit can end it. The lower bound shows that it kept reading until then.
TEST_F(SerialLayerTest, FlushEndsWithinItsBoundOnALineThatNeverStops)
{
    OpenLine(1066666);
    std::atomic<bool> sending{true};
    std::thread peer([&] {
        // Non-blocking writes: whatever does not fit while the line is full is dropped.
        const uint8_t burst[64] = {};
        while (sending) {
            [[maybe_unused]] const ssize_t n = ::write(line.masterFd(), burst, sizeof burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Lets the stream get going first, or the flush could find a silent line and return at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = Clock::now();
    EXPECT_EQ(SIOFlushInput(&session), RESULT_SUCCESS);
    const long elapsed = ElapsedMs(start);
    sending = false;
    peer.join();
    EXPECT_GE(elapsed, 1500);
    EXPECT_LT(elapsed, 4000);
}

TEST_F(SerialLayerTest, RawDataLogShowsEachWriteAndEachRead)
{
    LogEverything();
    OpenLine();
    const uint8_t out[] = {0xAB, 0x01};
    SendData(&session, 2, out);
    // A send of no bytes still leaves an entry, <TX[T] >, while a read that finds nothing leaves
    // none.
    SendData(&session, 0, out);
    line.write({0x10, 0x02});
    // Lets both bytes arrive, so that one read takes them and the log shows one RX entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint8_t in[8];
    uint32_t count = 0;
    ReceiveData(&session, sizeof in, &count, in);
    ReceiveData(&session, sizeof in, &count, in);  // nothing: no entry
    SetPcBaudrate(&session, 460800);
    SIOClosed(&session);
    EXPECT_EQ(LogText(),
              "\n[T] OpenSIO(PortNumber=11,Baudrate=9600)"
              "\n<TX[T] AB 01 >"
              "\n<TX[T] >"
              "\n<RX[T] 10 02 >"
              "\n[T] New Pc Baudrate=460800"
              "\n[T] SIOClosed()");
}

// Data entries depend on their own switch, while opening, rate change and closing are logged
// without it. Success at 300 baud also shows that rates outside the list above are accepted.
TEST_F(SerialLayerTest, WithoutRawDataLogOnlyThePortEntriesAreLogged)
{
    LogEverything();
    session.Options.DebugRawDataLogOn = 0;
    OpenLine();
    const uint8_t out[] = {0xAB};
    SendData(&session, 1, out);
    EXPECT_EQ(SetPcBaudrate(&session, 300), RESULT_SUCCESS);
    SIOClosed(&session);
    EXPECT_EQ(LogText(), "\n[T] OpenSIO(PortNumber=11,Baudrate=9600)\n[T] New Pc Baudrate=300\n[T] SIOClosed()");
}

// The session has id 5 and the downloader 77, so the send must block in its thread until the
// downloader clears the id.
TEST_F(SerialLayerTest, OtherSessionsWaitWhileOneDownloads)
{
    OpenLine();
    Idata downloader{};
    downloader.Options.SessionId = 77;
    SetDownloadingSession(&downloader);
    EXPECT_EQ(DownloadingSessionId.load(), 77u);

    std::atomic<bool> sent{false};
    std::thread other([&] {
        const uint8_t byte = 0x42;
        SendData(&session, 1, &byte);
        sent = true;
    });
    // Long enough for a send that ignores the block to finish and set `sent`.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(sent);
    // The downloading session itself is never held up.
    const uint32_t stamp = DownloadingSessionId.load();
    // Must come before the join, since the other thread's send returns only after the id is
    // cleared.
    EXPECT_EQ(ClearDownloadingSession(&downloader), RESULT_SUCCESS);
    EXPECT_EQ(stamp, 77u);
    other.join();
    EXPECT_TRUE(sent);
    // The held-back byte is sent after the release and not dropped.
    EXPECT_EQ(line.readExactly(1, 1000), std::vector<uint8_t>{0x42});
}

}  // namespace
