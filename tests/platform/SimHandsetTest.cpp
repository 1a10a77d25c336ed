/*
 * Exercises the simulated handset from the program's side of the line, through a SerialPort opened
 * on the handset's port path. What the tests write shows up as recorded frames and raw bytes, and
 * what the handset sends is gathered until the line falls quiet. The handset works alongside the
 * test, so tests wait for a frame count or for the end of sending before they look at results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Comport.h"
#include "RecordingDialogs.h"
#include "SimHandset.h"

namespace {

using sim::Bytes;
using sim::ReceivedFrame;
using sim::SimHandset;
using Clock = std::chrono::steady_clock;

class SimHandsetTest : public testing::Test {
protected:
    std::unique_ptr<SerialPort> Open(int rate) {
        auto port = std::make_unique<SerialPort>(rate, QString::fromStdString(handset_.PortPath()));
        EXPECT_TRUE(port->IsOpen());
        return port;
    }
    static void Write(SerialPort& port, const Bytes& bytes) {
        ASSERT_TRUE(port.WriteBytes(bytes.data(), static_cast<int>(bytes.size())));
    }
    // Collects what the handset sends until the line has been quiet for quietMs.
    static Bytes Collect(SerialPort& port, int quietMs) {
        Bytes bytes;
        auto lastByte = Clock::now();
        uint8_t byte = 0;
        // ReadByte waits about 20 ms on an idle line, so this loop does not spin, and the quiet
        // time may overrun by about one such wait. Each byte restarts the count.
        while (Clock::now() - lastByte < std::chrono::milliseconds(quietMs)) {
            if (port.ReadByte(byte) == 1) {
                bytes.push_back(byte);
                lastByte = Clock::now();
            }
        }
        return bytes;
    }

    RecordingDialogs dialogs_;
    SimHandset handset_;
};

TEST(SimHandsetFrames, BuildsTheFramesOfTheLink) {
    // The fifth byte counts what follows it, without the sum: 05 covers D2 00 03 ED 02. The sum
    // adds those same bytes modulo 256, here 1C4, which leaves C4. The reply frame below carries
    // no sum.
    EXPECT_EQ(SimHandset::MailFrame({0xED, 0x02}), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x02, 0xC4}));
    EXPECT_EQ(SimHandset::CommandFrame(0xC0), (Bytes{0xFF, 0xFF, 0x4D, 0x0F, 0x02, 0x04, 0xC0, 0xC4}));
    EXPECT_EQ(SimHandset::ReplyFrame({0xED, 0x02}, 0x11, 0x22),
              (Bytes{0xFF, 0xFF, 0x4D, 0x03, 0x05, 0x11, 0x22, 0x03, 0xED, 0x02}));
    EXPECT_EQ(SimHandset::ReplyFrame({0xED, 0x02}, 0, 0, 2)[7], 2);
}

TEST_F(SimHandsetTest, RecordsEachKindOfFrameWithItsRate) {
    auto port = Open(115200);
    Write(*port, SimHandset::MailFrame({0xED, 0x02}));
    Write(*port, SimHandset::CommandFrame(0xC0));
    ASSERT_TRUE(handset_.WaitForFrames(2, 2000));
    // The old port has to close first: a port in use does not open a second time, and the
    // assignment alone would open the new one before destroying the old.
    port.reset();
    port = Open(19200);
    // The last byte is the exclusive or of those before it: FE ^ E5 ^ 05 ^ 01 = 1F.
    Write(*port, {0xFE, 0xE5, 0x05, 0x01, 0x1F});
    ASSERT_TRUE(handset_.WaitForFrames(3, 2000));

    const auto frames = handset_.Frames();
    EXPECT_EQ(frames[0].kind, ReceivedFrame::Kind::Mail);
    EXPECT_EQ(frames[0].payload, (Bytes{0xED, 0x02}));
    EXPECT_EQ(frames[0].raw, SimHandset::MailFrame({0xED, 0x02}));
    EXPECT_EQ(frames[0].lineRate, 115200u);
    EXPECT_TRUE(frames[0].checksumOk);
    EXPECT_EQ(frames[1].kind, ReceivedFrame::Kind::Command);
    EXPECT_EQ(frames[1].payload, Bytes{0xC0});
    EXPECT_TRUE(frames[1].checksumOk);
    EXPECT_EQ(frames[2].kind, ReceivedFrame::Kind::Pic);
    EXPECT_EQ(frames[2].payload, (Bytes{0x05, 0x01}));
    EXPECT_EQ(frames[2].lineRate, 19200u);
    EXPECT_TRUE(frames[2].checksumOk);
}

TEST_F(SimHandsetTest, FindsFramesAmongOtherBytesAndKeepsEveryByte) {
    auto port = Open(115200);
    // FF 4D 00 resembles part of a frame start but must not swallow the real frame behind it.
    Bytes line = {0x41, 0xFF, 0x4D, 0x00};
    const Bytes frame = SimHandset::MailFrame({0xBB, 0x0C});
    line.insert(line.end(), frame.begin(), frame.end());
    line.push_back(0x99);
    Write(*port, line);
    ASSERT_TRUE(handset_.WaitForRawBytes(line.size(), 2000));
    EXPECT_EQ(handset_.RawBytes(), line);
    const auto frames = handset_.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0xBB, 0x0C}));
    EXPECT_EQ(handset_.RawLog().front().lineRate, 115200u);
}

TEST_F(SimHandsetTest, AnswersARegisteredRequestWithAReplyFrame) {
    handset_.Answer({0xED, 0x02}, {0xED, 0x02, 0x00, 0x01, 0x02});
    handset_.Answer({0xED}, {0xED, 0x7F});  // a shorter prefix loses against a longer one
    auto port = Open(115200);
    Write(*port, SimHandset::MailFrame({0xED, 0x02}));
    EXPECT_EQ(Collect(*port, 300), SimHandset::ReplyFrame({0xED, 0x02, 0x00, 0x01, 0x02}));
    // ED 03 matches only the one-byte entry, so that one answers.
    Write(*port, SimHandset::MailFrame({0xED, 0x03}));
    EXPECT_EQ(Collect(*port, 300), SimHandset::ReplyFrame({0xED, 0x7F}));
}

TEST_F(SimHandsetTest, StaysQuietWhenSilentOrForAFrameWithABadSum) {
    handset_.Answer({0xED, 0x02}, {0xED, 0x02});
    auto port = Open(115200);
    Bytes damaged = SimHandset::MailFrame({0xED, 0x02});
    // Flipping all bits turns C4 into 3B, so the sum cannot match.
    damaged.back() ^= 0xFF;
    Write(*port, damaged);
    EXPECT_TRUE(Collect(*port, 200).empty());
    ASSERT_TRUE(handset_.WaitForFrames(1, 1000));
    EXPECT_FALSE(handset_.Frames()[0].checksumOk);

    handset_.SetSilent(true);
    Write(*port, SimHandset::MailFrame({0xED, 0x02}));
    // The recorded frame shows that the request arrived, so the quiet that follows is not a lost
    // write.
    ASSERT_TRUE(handset_.WaitForFrames(2, 1000));
    EXPECT_TRUE(Collect(*port, 200).empty());
}

TEST_F(SimHandsetTest, SendsOnDemandInOrder) {
    // The port opens before anything is sent, because opening discards what waits on the line.
    auto port = Open(115200);
    handset_.SendDebugText("AT\r");
    handset_.SendReply({0xED, 0x00, 0x01, 0x01});
    handset_.SendRaw({0x00, 0xFF});
    ASSERT_TRUE(handset_.WaitUntilSent(1000));
    Bytes expected = {'A', 'T', '\r'};
    const Bytes reply = SimHandset::ReplyFrame({0xED, 0x00, 0x01, 0x01});
    expected.insert(expected.end(), reply.begin(), reply.end());
    expected.insert(expected.end(), {0x00, 0xFF});
    EXPECT_EQ(Collect(*port, 100), expected);
}

TEST_F(SimHandsetTest, SendsPiecesWithPausesBetweenThem) {
    auto port = Open(115200);
    const Bytes reply = SimHandset::ReplyFrame({0xED, 0x02, 1, 2, 3});
    // The reply has 13 bytes, so 9 remain after the first piece. The 80 ms quiet time must stay
    // below the 150 ms pause, or Collect would run on into the second piece.
    handset_.SendInPieces(reply, 4, 150);
    // The first piece comes at once, then the line is quiet for the pause.
    EXPECT_EQ(Collect(*port, 80), Bytes(reply.begin(), reply.begin() + 4));
    EXPECT_TRUE(handset_.WaitUntilSent(2000));
    EXPECT_EQ(Collect(*port, 80).size(), reply.size() - 4);
}

TEST_F(SimHandsetTest, AnswerDelayHoldsTheReplyBack) {
    handset_.Answer({0xED, 0x02}, {0xED, 0x02});
    // The first Collect gives up after about 100 ms, before the delay is over; the 300 ms of the
    // second cover the rest.
    handset_.SetAnswerDelay(200);
    auto port = Open(115200);
    Write(*port, SimHandset::MailFrame({0xED, 0x02}));
    EXPECT_TRUE(Collect(*port, 100).empty());
    EXPECT_EQ(Collect(*port, 300), SimHandset::ReplyFrame({0xED, 0x02}));
}

TEST_F(SimHandsetTest, StopsWhileTheToolReadsNothing) {
    handset_.SendRaw(Bytes(200000, 0x55));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The destructor must return although the bytes cannot all be delivered.
}

}  // namespace
