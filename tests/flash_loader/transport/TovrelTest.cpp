/*
 * Tests the transport from the bottom up: the CRC and frame layout, the receiver fed one byte at a
 * time, the receive loop on a pseudo-terminal, and whole transactions against a scripted loader.
 * The receiver keeps its progress in the session, so bytes may come in separate calls, and a fresh
 * session starts clean. The upper layers also check the log, since retries and receive errors are
 * reported there. Several tests depend on real waiting times around the receiver's 80 ms limit for
 * a gap between bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PortSession.h"
#include "ScriptedLoader.h"
#include "Session.h"
#include "Tovrel.h"

namespace {

using transport_test::Frame;
using transport_test::Payload;
using transport_test::PortSession;
using transport_test::ScriptedLoader;
using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Payload Cat(Payload a, const Payload& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A READ_MEM16_REQ for two words at address 00FF0000, seven bytes long.
const Payload ReadRequest = {0x03, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00};

TEST(TovrelFrameTest, Crc16CheckValue) {
    uint16_t crc = 0;
    // The running value is passed back in for each character, starting from 0. The result 0x31C3
    // is the well-known check value of CRC-16/XMODEM for these nine digits.
    for (char c : std::string("123456789")) crc = CalcMailCrc16(static_cast<uint8_t>(c), crc);
    EXPECT_EQ(crc, 0x31C3);
}

TEST(TovrelFrameTest, SevenBytePayloadGoesOutAsTwelveBytes) {
    // The frame is 'F' (0x46), the length 7 as 07 00, the seven payload bytes and two CRC bytes: 1
    // + 2 + 7 + 2 = 12.
    const Payload expected = {0x46, 0x07, 0x00, 0x03, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x43, 0xF5};
    Payload frame(ReadRequest.size() + MAIL_FRAME_OVERHEAD);
    BuildMailFrame(ReadRequest.data(), static_cast<uint16_t>(ReadRequest.size()), frame.data());
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(Frame(ReadRequest), expected);  // the test peers' own framing agrees
}

// Feeds bytes to a fresh receiver and returns the status of each.
struct Fed {
    std::vector<int> statuses;
    uint8_t* mail = nullptr;
};

Fed Feed(Idata* session, const Payload& bytes) {
    Fed fed;
    // Every call gets the same mail pointer, so after the last byte it holds whatever the receiver
    // stored there.
    for (uint8_t b : bytes) fed.statuses.push_back(RxMailByte(session, b, &fed.mail));
    return fed;
}

TEST(TovrelReceiverTest, ByteByByte) {
    Payload longest(MAX_MAIL_PAYLOAD, 0x5A);
    longest[0] = 0x04;
    Payload badCrc = Frame(ReadRequest);
    badCrc.back() ^= 0x10;

    struct Case {
        const char* name;
        Payload bytes;
        int lastStatus;
        size_t mailLength;  // 0: no mail
    };
    // The length bytes 08 08 give 2056, one more than the largest payload. A bad length is
    // reported at its second byte, without waiting for a payload, and the receiver then looks for
    // a header again; that is why the 0x03 after it counts as a header error.
    const std::vector<Case> cases = {
        {"valid frame", Frame(ReadRequest), MAIL_COMPLETE, ReadRequest.size()},
        {"longest payload", Frame(longest), MAIL_COMPLETE, longest.size()},
        {"crc differs in one bit", badCrc, MAIL_CRC_ERROR, 0},
        {"length 2056", {0x46, 0x08, 0x08}, MAIL_LENGTH_ERROR, 0},
        {"length 0", {0x46, 0x00, 0x00}, MAIL_LENGTH_ERROR, 0},
        {"garbage", {0x00}, MAIL_HEADER_ERROR, 0},
        {"bytes after an overlong length are header bytes", {0x46, 0x08, 0x08, 0x03}, MAIL_HEADER_ERROR, 0},
        {"garbage then a valid frame", Cat({0x11, 0x22}, Frame(ReadRequest)), MAIL_COMPLETE, ReadRequest.size()},
    };
    for (const Case& c : cases) {
        auto session = std::make_unique<Idata>();
        const Fed fed = Feed(session.get(), c.bytes);
        EXPECT_EQ(fed.statuses.back(), c.lastStatus) << c.name;
        // After a complete mail as well as after an error the receiver must be back in its
        // starting state, ready for the next 'F'.
        EXPECT_EQ(session->MailRxState, 0) << c.name;
        if (c.mailLength == 0) continue;
        ASSERT_EQ(fed.mail, session->MailBuffer) << c.name;
        EXPECT_EQ(session->MailRxLength, c.mailLength) << c.name;
        // The payload is cut out from the end, before the two CRC bytes, so leading garbage does
        // not matter. The loop below likewise starts at the 'F': 14 bytes less 7 less 5 is index 2
        // in the garbage case.
        const Payload payload(c.bytes.end() - static_cast<long>(c.mailLength) - 2, c.bytes.end() - 2);
        EXPECT_EQ(Payload(fed.mail, fed.mail + c.mailLength), payload) << c.name;
        // Every byte before the last one asked for more.
        for (size_t i = c.bytes.size() - c.mailLength - 5; i + 1 < c.bytes.size(); ++i)
            EXPECT_EQ(fed.statuses[i], MAIL_INCOMPLETE) << c.name << " byte " << i;
    }
}

TEST(TovrelReceiverTest, GapInsideFrame) {
    const Payload frame = Frame(ReadRequest);
    auto session = std::make_unique<Idata>();
    uint8_t* mail = nullptr;

    // A gap of 80 ms or more: a following 'F' reports the time-out and starts a new frame.
    Feed(session.get(), {frame[0], frame[1]});
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    EXPECT_EQ(RxMailByte(session.get(), 0x46, &mail), MAIL_BYTE_TIMEOUT_ERROR);
    // Continues with the second byte of the frame, because the late 'F' has already been taken as
    // its first.
    Fed rest = Feed(session.get(), Payload(frame.begin() + 1, frame.end()));
    EXPECT_EQ(rest.statuses.back(), MAIL_COMPLETE);

    // ... and any other byte reports a header error.
    Feed(session.get(), {frame[0], frame[1], frame[2]});
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    // frame[3] is 0x03, which cannot start a frame.
    EXPECT_EQ(RxMailByte(session.get(), frame[3], &mail), MAIL_HEADER_ERROR);

    // Shorter gaps are accepted.
    mail = nullptr;
    int status = MAIL_INCOMPLETE;
    // Twelve bytes with 15 ms between them take well over 80 ms in all, which shows that the limit
    // applies to each gap and not to the whole frame.
    for (uint8_t b : frame) {
        status = RxMailByte(session.get(), b, &mail);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_EQ(status, MAIL_COMPLETE);
    EXPECT_EQ(mail, session->MailBuffer);
}

TEST(TovrelReceiveLoopTest, GarbageBeforeFrameInOneRead) {
    PortSession port;
    // The bytes are written before RxMail is called, so they can arrive in one read. The header
    // errors of the garbage must not end the call before the frame is complete.
    port.peer().write(Cat({0x00, 0x55, 0xAA}, Frame(ReadRequest)));
    uint8_t* mail = nullptr;
    ASSERT_EQ(RxMail(port.session(), 500, &mail), MAIL_COMPLETE);
    EXPECT_EQ(Payload(mail, mail + ReadRequest.size()), ReadRequest);
}

TEST(TovrelReceiveLoopTest, ByteAfterFrameInOneReadIsHeaderError) {
    PortSession port;
    port.peer().write(Cat(Frame(ReadRequest), {0x00}));
    uint8_t* mail = nullptr;
    // Here the status of the trailing byte is what RxMail returns, even though a valid frame came
    // before it.
    EXPECT_EQ(RxMail(port.session(), 500, &mail), MAIL_HEADER_ERROR);
    EXPECT_EQ(Count(port.log(), "\n## RxMail error : MAIL_HEADER_ERROR ## ..\\Components\\TOVREL\\Tovrel Line="), 1u);
}

TEST(TovrelReceiveLoopTest, ErrorsAreLogged) {
    Payload badCrc = Frame(ReadRequest);
    // Index 5 lies inside the payload, so the CRC bytes at the end no longer match.
    badCrc[5] ^= 0x01;
    const std::vector<std::pair<Payload, std::string>> cases = {
        {badCrc, "MAIL_CRC_ERROR"},
        {{0x46, 0x08, 0x08}, "MAIL_LENGTH_ERROR"},
        {{0x46, 0x00, 0x00}, "MAIL_LENGTH_ERROR"},
    };
    for (const auto& [bytes, name] : cases) {
        PortSession port;
        port.peer().write(bytes);
        uint8_t* mail = nullptr;
        EXPECT_NE(RxMail(port.session(), 500, &mail), MAIL_COMPLETE) << name;
        EXPECT_EQ(Count(port.log(), "\n## RxMail error : " + name + " ## ..\\Components\\TOVREL\\Tovrel Line="), 1u)
            << name;
    }
}

TEST(TovrelReceiveLoopTest, GapInsideFrameLosesIt) {
    PortSession port;
    const Payload frame = Frame(ReadRequest);
    // RxMail blocks, so the two halves come from another thread. The 120 ms pause is longer than
    // the receiver allows inside a frame.
    std::thread writer([&] {
        port.peer().write(Payload(frame.begin(), frame.begin() + 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        port.peer().write(Payload(frame.begin() + 5, frame.end()));
    });
    uint8_t* mail = nullptr;
    const int status = RxMail(port.session(), 1000, &mail);
    writer.join();
    // Either status is accepted; what matters is that the late bytes do not complete the mail.
    EXPECT_TRUE(status == MAIL_BYTE_TIMEOUT_ERROR || status == MAIL_HEADER_ERROR) << status;
}

TEST(TovrelReceiveLoopTest, ZeroTimeOutReadsNothing) {
    PortSession port;
    port.peer().write(Frame(ReadRequest));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint8_t* mail = nullptr;
    // The frame is already waiting, yet a zero time-out must leave it untouched; the next call
    // still receives it whole.
    EXPECT_EQ(RxMail(port.session(), 0, &mail), MAIL_INCOMPLETE);
    EXPECT_EQ(mail, nullptr);
    EXPECT_EQ(RxMail(port.session(), 500, &mail), MAIL_COMPLETE);
}

TEST(TovrelReceiveLoopTest, SilentLineWaitsWithoutSpinning) {
    PortSession port;
    uint8_t* mail = nullptr;
    // std::clock counts processor time while Clock measures elapsed time. A busy loop would use
    // about 300 ms of processor time, far over the 60 ms allowed.
    const clock_t cpuBefore = std::clock();
    const auto start = Clock::now();
    EXPECT_EQ(RxMail(port.session(), 300, &mail), MAIL_INCOMPLETE);
    const long elapsed = ElapsedMs(start);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_GE(elapsed, 299);
    EXPECT_LT(elapsed, 450);
    EXPECT_LT(cpuMs, 60.0);
    EXPECT_EQ(port.log().find("RxMail error"), std::string::npos);
}

TEST(TovrelTransactionTest, SilentLoaderThreeTriesThenOne) {
    PortSession port;
    ScriptedLoader loader(port.peer(), [](const Payload&) { return std::nullopt; });
    uint8_t* confirm = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(MailTransaction(port.session(), ReadRequest.data(), ReadRequest.size(), &confirm, 100), 1);
    const long elapsed = ElapsedMs(start);
    // Three waits of 100 ms and a further 90 ms are expected, less 3 ms of tolerance, so at least
    // 387 ms; the upper bound is 640 ms.
    EXPECT_GE(elapsed, 3 * 100 + 90 - 3);
    EXPECT_LT(elapsed, 3 * 100 + 90 + 250);
    // Gives the loader thread time to take in and record the last request.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loader.requests(), std::vector<Payload>(3, ReadRequest));
    const std::string log = port.log();
    // The message also follows the last try, so three tries leave three messages.
    EXPECT_EQ(Count(log, "\n## Retransmit Request ## ..\\Components\\TOVREL\\Tovrel Line="), 3u);
    EXPECT_EQ(Count(log, "READ_MEM16_REQ "), 3u);
}

TEST(TovrelTransactionTest, AnswerOnSecondTry) {
    PortSession port;
    const Payload answer = {0x04, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x34, 0x12};
    // Declared before the loader, whose destructor joins its thread, so the counter outlives the
    // script that uses it.
    int seen = 0;
    ScriptedLoader loader(port.peer(), [&](const Payload&) -> std::optional<Payload> {
        return ++seen == 2 ? std::optional<Payload>(answer) : std::nullopt;
    });
    uint8_t* confirm = nullptr;
    ASSERT_EQ(MailTransaction(port.session(), ReadRequest.data(), ReadRequest.size(), &confirm, 200), 0);
    // The confirm points into the session's own buffer, so its contents last only until that
    // buffer is used again.
    EXPECT_EQ(confirm, port.session()->MailBuffer);
    EXPECT_EQ(Payload(confirm, confirm + answer.size()), answer);
    EXPECT_EQ(loader.requests().size(), 2u);
    const std::string log = port.log();
    EXPECT_EQ(Count(log, "## Retransmit Request ##"), 1u);
    EXPECT_EQ(Count(log, "READ_MEM16_CFM  Addr=00FF0000, Lg=0001, Data=1234,"), 1u);
}

TEST(TovrelTransactionTest, DamagedConfirmIsRetried) {
    PortSession port;
    const Payload answer = {0x18, 0x01};
    int seen = 0;
    ScriptedLoader loader(port.peer(), [&](const Payload&) -> std::optional<Payload> {
        if (++seen == 1) {
            Payload damaged = Frame(answer);
            // Index 3 is the first payload byte, so 0x18 becomes 0x58 under an unchanged CRC. The
            // damaged frame is written directly and the script returns nothing, because the loader
            // would frame a returned payload correctly.
            damaged[3] ^= 0x40;
            port.peer().write(damaged);
            return std::nullopt;
        }
        return answer;
    });
    const Payload request = {0x17, 0x00, 0xC2, 0x01, 0x00};
    uint8_t* confirm = nullptr;
    ASSERT_EQ(MailTransaction(port.session(), request.data(), request.size(), &confirm, 300), 0);
    EXPECT_EQ(confirm[0], 0x18);
    EXPECT_EQ(loader.requests().size(), 2u);
    const std::string log = port.log();
    EXPECT_EQ(Count(log, "MAIL_CRC_ERROR"), 1u);
    EXPECT_EQ(Count(log, "SET_BAUDRATE_CFM Cfm=01 "), 1u);
}

TEST(TovrelTransactionTest, RequestThatCannotBeFramedIsNotSent) {
    PortSession port;
    const Payload tooLong(MAX_MAIL_PAYLOAD + 1, 0x09);
    uint8_t* confirm = nullptr;
    const auto start = Clock::now();
    // One byte over the limit and, in the next call, an empty payload both fail at once. Together
    // they must take less than 100 ms, so neither may wait the 500 ms for an answer.
    EXPECT_EQ(MailTransaction(port.session(), tooLong.data(), tooLong.size(), &confirm, 500), 1);
    EXPECT_EQ(MailTransaction(port.session(), tooLong.data(), 0, &confirm, 500), 1);
    EXPECT_LT(ElapsedMs(start), 100);
    // The peer listens for 50 ms to show that not even part of a frame was sent.
    EXPECT_TRUE(port.peer().read(16, 50).empty());
}

}  // namespace
