/*
 * Feeds hand-made byte sequences into a MailReceiver and checks what its two callbacks deliver:
 * log lines and mails. The fixture stores both in vectors, so a test feeds bytes, lets timer ticks
 * pass and then compares the vectors and the receiver's state. A reply frame is FF FF 4D 03, a
 * length N, two bytes, a second length M and the mail. N counts the bytes after it, so it is the
 * number of mail bytes plus 3.
 */
#include "MailReceiver.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

namespace {

// Keeps two sizes apart: mail holds the bytes that really arrived, while length is the figure
// handed over from M, and the two can differ.
struct Received {
    Bytes mail;
    uint8_t length;
};

class MailReceiverTest : public ::testing::Test {
protected:
    // Members are built in order of declaration, so log and mails do not exist yet while the
    // receiver is constructed; its constructor must not call either callback.
    MailReceiver receiver{[this](const std::string& line) { log.push_back(line); },
                          [this](const uint8_t* mail, uint8_t length, std::size_t received) {
                              mails.push_back({Bytes(mail, mail + received), length});
                          }};
    std::vector<std::string> log;
    std::vector<Received> mails;

    void Feed(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            receiver.ReceiveByte(b);
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            receiver.CheckCharTimeout();
    }
};

}  // namespace

TEST_F(MailReceiverTest, CompleteReplyIsLoggedAndDispatched)
{
    // N is 5 for the bytes 11, 22, 03, ED and 02. The frame is complete when the index of the last
    // byte minus 4 equals N, here 9 - 4 = 5.
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x05, 0x11, 0x22, 0x03, 0xED, 0x02});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].length, 3);
    EXPECT_EQ(mails[0].mail[0], 0xED);
    EXPECT_EQ(mails[0].mail[1], 0x02);
    EXPECT_EQ(receiver.RxState, 0);
    // The sync bytes were also collected as text, but no CR came: no text line.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], ">FF FF 4D 03 05 11 22 03 ED 02 ");

    // The next byte is line traffic again.
    Feed({'A', 0x0D});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "A\r");
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(MailReceiverTest, DebugTextLinesEndWithTheirCarriageReturn)
{
    Feed({0x41, 0x54, 0x0D, 'o', 'k', 0x0D});
    EXPECT_EQ(log, (std::vector<std::string>{"AT\r", "ok\r"}));
    EXPECT_TRUE(mails.empty());
}

// A line is logged as soon as it holds MaxTextLine characters, a CR included. So a CR right after
// a full line becomes an entry of its own, while one at the last place still ends its line.
TEST_F(MailReceiverTest, TextWithoutALineEndIsLoggedInLinesOfTheLongestLength)
{
    constexpr std::size_t cap = MailReceiver::MaxTextLine;
    const std::string full(cap, 'a');
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
        std::string pending;
    } cases[] = {
        {"one short of the longest", std::string(cap - 1, 'a'), {}, std::string(cap - 1, 'a')},
        {"exactly the longest", full, {full}, ""},
        {"longest and then CR", full + "\r", {full, "\r"}, ""},
        {"CR as the last character that fits", std::string(cap - 1, 'a') + "\r", {std::string(cap - 1, 'a') + "\r"}, ""},
        {"two and a half lines", std::string(cap * 2 + 7, 'a'), {full, full}, "aaaaaaa"},
        {"a CR starts the count again", "xy\r" + full, {"xy\r", full}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Pending text would carry over: the cap - 1 characters left by the first case would make
        // the second log its line after one character.
        receiver.RxTextLine.clear();
        Feed(Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(log, c.lines);
        EXPECT_EQ(receiver.RxTextLine, c.pending);
    }
}

TEST_F(MailReceiverTest, TextBeforeAFrameIsDiscardedWhenTheFrameCompletes)
{
    Feed({'h', 'i', 0xFF, 0xFF, 0x4D, 0x03, 0x04, 0x00, 0x00, 0x02, 0xED});
    ASSERT_EQ(mails.size(), 1u);
    // Had "hi" or the sync bytes survived the frame, this CR would log them in front of itself.
    Feed({0x0D});
    EXPECT_EQ(log.back(), "\r");
}

TEST_F(MailReceiverTest, SyncIsFoundInsideNoise)
{
    Feed({0xFF, 0x4D, 0xFF, 0xFF, 0xFF, 0x4D, 0x03});
    EXPECT_EQ(receiver.RxState, 1);
}

TEST_F(MailReceiverTest, FrameThatStopsIsDroppedAfterTwentyFiveTicks)
{
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x05, 0x00, 0x00, 0x03});
    Ticks(24);
    EXPECT_EQ(receiver.RxState, 5);
    EXPECT_TRUE(log.empty());
    Ticks(1);
    EXPECT_EQ(receiver.RxState, 0);
    EXPECT_EQ(log, (std::vector<std::string>{">Char timeout"}));
    EXPECT_TRUE(mails.empty());
}

TEST_F(MailReceiverTest, TimeoutDiscardsTheTextAndTheNextFrameIsReceived)
{
    Feed({'h', 'i', 0xFF, 0xFF, 0x4D, 0x03, 0x06, 0x00, 0x00, 0x04, 0xED});
    Ticks(25);
    ASSERT_EQ(receiver.RxState, 0);
    Feed({'o', 'k', 0x0D});
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x05, 0x00, 0x00, 0x03, 0xED, 0x03});
    EXPECT_EQ(log, (std::vector<std::string>{">Char timeout", "ok\r", ">FF FF 4D 03 05 00 00 03 ED 03 "}));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].length, 3);
    EXPECT_EQ(Bytes(mails[0].mail.begin(), mails[0].mail.begin() + 2), (Bytes{0xED, 0x03}));
}

TEST_F(MailReceiverTest, EveryMailByteRestartsTheTimeout)
{
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x06, 0x00, 0x00, 0x04, 0xED});
    // 20 + 20 ticks exceed the limit of 25, so the frame survives only because the byte between
    // them restarts the count.
    Ticks(20);
    Feed({0x02});
    Ticks(20);
    EXPECT_EQ(receiver.RxState, 5);
    Feed({0x00});
    ASSERT_EQ(mails.size(), 1u);
    Ticks(30);
    EXPECT_EQ(log.size(), 1u);  // only the frame line, no time-out
}

TEST_F(MailReceiverTest, TimeoutOnlyCountsWhileReceivingTheMail)
{
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x05});  // header incomplete: state 2
    Ticks(100);
    EXPECT_EQ(receiver.RxState, 2);
    EXPECT_TRUE(log.empty());
}

// Completion would need index N + 4, which is 256 for N = 252 and 259 for N = 255. The index wraps
// after 255, so it takes the timeout to end such a frame.
TEST_F(MailReceiverTest, AbsurdLengthsNeverCompleteAndAreDroppedByTheTimeout)
{
    for (uint8_t n : {uint8_t{252}, uint8_t{255}}) {
        log.clear();
        Feed({0xFF, 0xFF, 0x4D, 0x03, n, 0x00, 0x00, 0xFF});
        Feed(Bytes(600, 0x55));  // wraps the index twice, never reaches n
        EXPECT_TRUE(mails.empty()) << int(n);
        Ticks(25);
        EXPECT_EQ(receiver.RxState, 0) << int(n);
        EXPECT_EQ(log, (std::vector<std::string>{">Char timeout"})) << int(n);
    }
}

TEST_F(MailReceiverTest, LargestFrameIsLoggedWhole)
{
    Bytes frame{0xFF, 0xFF, 0x4D, 0x03, 251, 0x00, 0x00, 0xFF};
    // 251 is the largest N that can complete: two bytes, M and 248 mail bytes bring the frame to
    // 256 bytes, the last at index 255.
    frame.insert(frame.end(), 248, 0x42);
    Feed(frame);
    ASSERT_EQ(mails.size(), 1u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].size(), 1u + 256 * 3);
    // M = 255 is larger than the mail area; the hand-off stays inside the buffer.
    EXPECT_EQ(mails[0].length, 248);
}

TEST_F(MailReceiverTest, ShortLengthCompletesOnlyAfterTheIndexWraps)
{
    // With N = 2 the frame would end at index 6, but M at index 7 has already passed that place
    // when the mail phase begins, so the index must come round again.
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x02, 0x00, 0x00, 0x01});
    Feed(Bytes(248, 0x00));  // index 8 .. 255
    EXPECT_TRUE(mails.empty());
    Feed(Bytes(6, 0x00));  // index 0 .. 5: 6 - 4 = 2 completes
    EXPECT_EQ(mails.size(), 0u);
    Feed({0x00});
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_EQ(receiver.RxState, 0);
}

TEST_F(MailReceiverTest, ResetClearsTheBufferAndSearchesAgain)
{
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x09});
    receiver.Reset();
    EXPECT_EQ(receiver.RxState, 0);
    EXPECT_EQ(receiver.RxIndex, 0);
    Feed({0x4D, 0x03});  // the old sync bytes are gone
    EXPECT_EQ(receiver.RxState, 0);
}

TEST_F(MailReceiverTest, DispatchGetsTheNumberOfMailBytesReceived)
{
    // M says 9 mail bytes, but N carries only 3 of them.
    Feed({0xFF, 0xFF, 0x4D, 0x03, 0x06, 0x00, 0x00, 0x0A, 0xED, 0x01, 0x10});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].length, 0x0A);
    EXPECT_EQ(mails[0].mail, (Bytes{0xED, 0x01, 0x10}));
}
