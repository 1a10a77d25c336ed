// The transport and the primitives against the simulated chip's loader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Crc32.h"
#include "LoaderPrimitives.h"
#include "PortSession.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "SimChip.h"

namespace {

using transport_test::PortSession;

constexpr uint32_t RamBase = 0x1000000;
constexpr unsigned BootRate = 19200;  // 20.736 MHz crystal

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count as well.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Waits for one of the wanted bytes, dropping others (the boot ROM's STX announcements).
bool AwaitByte(Idata* session, uint8_t wanted) {
    // Gives up after 100 unwanted bytes, or at the first wait that brings no byte, so a chatty or
    // silent chip cannot hang the test.
    for (int i = 0; i < 100; ++i) {
        uint8_t got = 0, byte = 0;
        SIOWaitForByte(session, &got, &byte, 1000);
        if (!got) return false;
        if (byte == wanted) return true;
    }
    return false;
}

// A chip with RAM as its target memory whose loader has been booted through its boot ROM and
// then moved to 115200 baud.
class SimLoaderTest : public ::testing::Test {
protected:
    // chip_ is declared before port_ because the port needs the chip's path; on the way out the
    // port is closed before the chip is destroyed.
    SimLoaderTest() : chip_(Config()), port_(chip_.PortPath(), BootRate) {}

    static sim::SimChipConfig Config() {
        sim::SimChipConfig config;
        config.target = 5;
        config.crystalBootRate = BootRate;
        config.memory = sim::MemoryKind::Ram;
        return config;
    }

    // Walks through the boot dialogue in its fixed order: announcement byte, header, acknowledge,
    // image, checksum, acknowledge. A failed ASSERT here keeps the test body from running against
    // a chip that is not in its loader.
    void SetUp() override {
        chip_.Start();
        Idata* s = session();
        ASSERT_TRUE(AwaitByte(s, 0x02));
        const std::vector<uint8_t> image(64, 0x5A);
        // The header is 01 followed by the image length, low byte first: 64 bytes give 01 40 00.
        const uint8_t head[] = {0x01, static_cast<uint8_t>(image.size()), 0x00};
        ASSERT_EQ(SendData(s, sizeof head, head), RESULT_SUCCESS);
        ASSERT_TRUE(AwaitByte(s, 0x06));
        ASSERT_EQ(SendData(s, static_cast<uint32_t>(image.size()), image.data()), RESULT_SUCCESS);
        ASSERT_TRUE(AwaitByte(s, 0x00));  // the XOR of an even count of equal bytes
        const uint8_t ack = 0x06;
        ASSERT_EQ(SendData(s, 1, &ack), RESULT_SUCCESS);
        ASSERT_TRUE(chip_.WaitForState(sim::ChipState::Loader, 2000));
        // The request still travels at the boot rate; the local port changes speed only after the
        // chip has confirmed. The other way round, the chip could not read the request.
        ASSERT_EQ(SetBaudrateReq(s, 115200), RESULT_SUCCESS);
        ASSERT_TRUE(SetComBaudrate(s, 115200));
        // Drops the baud rate mail, so the tests count just their own requests.
        chip_.ClearMails();
    }

    Idata* session() { return port_.session(); }

    sim::SimChip chip_;
    PortSession port_;
};

TEST_F(SimLoaderTest, FillMem16SendsThreeChunks) {
    ASSERT_EQ(FillMem16(session(), RamBase + 0x100, 5000, 0xA55A), RESULT_SUCCESS);
    const auto mails = chip_.Mails();
    ASSERT_EQ(mails.size(), 3u);
    // A full chunk is 2048 words or 0x1000 bytes, hence the address steps; 5000 words split into
    // 2048, 2048 and 904.
    const uint32_t addresses[] = {RamBase + 0x100, RamBase + 0x1100, RamBase + 0x2100};
    const uint16_t counts[] = {2048, 2048, 904};
    for (size_t i = 0; i < 3; ++i) {
        const auto& p = mails[i].payload;
        ASSERT_EQ(p.size(), 9u);
        EXPECT_EQ(p[0], FILL_MEM16_REQ);
        EXPECT_EQ(p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24, addresses[i]);
        EXPECT_EQ(p[5] | p[6] << 8, counts[i]);
        EXPECT_EQ(p[7] | p[8] << 8, 0xA55A);
    }
    // The window begins one word before the filled range and ends one word after it. Index 2 is
    // the first filled byte and 10001 the last, so indexes 0 and 10002 show whether the fill ran
    // over either edge.
    const auto memory = chip_.Memory(RamBase + 0xFE, 10000 + 4);
    EXPECT_NE(memory[0], 0x5A);
    for (size_t k = 2; k < 10002; ++k) ASSERT_EQ(memory[k], k % 2 ? 0xA5 : 0x5A) << k;
    EXPECT_NE(memory[10002], 0x5A);
}

TEST_F(SimLoaderTest, WriteReadAndCrcRoundTrip) {
    std::vector<uint16_t> words(1024);
    // Neighbouring words differ, so a block stored or read back at the wrong offset would not
    // compare equal.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    ASSERT_EQ(WriteMem16Req(session(), RamBase, 1024, words.data()), RESULT_SUCCESS);
    std::vector<uint16_t> back(1024);
    ASSERT_EQ(ReadMem16Req(session(), RamBase, 1024, back.data()), RESULT_SUCCESS);
    EXPECT_EQ(back, words);

    const auto bytes = chip_.Memory(RamBase, 2048);
    uint32_t crc = 0;
    ASSERT_EQ(CalcCrc32Req(session(), RamBase, 2048, &crc), RESULT_SUCCESS);
    // The length is in bytes, 2048 for 1024 words. The reference is computed here over the chip's
    // own memory, so it checks the CRC apart from the transfer.
    EXPECT_EQ(crc, CalcCrc32(bytes.data(), 2048));

    uint32_t value = 0;
    ASSERT_EQ(WriteMem32Item(session(), RamBase + 0x4000, 0x12345678), RESULT_SUCCESS);
    ASSERT_EQ(ReadMem32Item(session(), RamBase + 0x4000, &value), RESULT_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    uint8_t byte = 0;
    ASSERT_EQ(ReadMem8Item(session(), RamBase + 0x4003, &byte), RESULT_SUCCESS);
    // The low byte is stored first, so 0x12345678 has its top byte at offset 3.
    EXPECT_EQ(byte, 0x12);
}

TEST_F(SimLoaderTest, DamagedConfirmsAreRetried) {
    struct Case {
        sim::FaultKind fault;
        const char* logged;
    };
    const Case cases[] = {
        {sim::FaultKind::BadCrc, "MAIL_CRC_ERROR"},
        {sim::FaultKind::GapInFrame, "## RxMail error : MAIL_"},
        {sim::FaultKind::NoAnswer, "## Retransmit Request ##"},
    };
    for (const Case& c : cases) {
        // The log grows over the whole session, so each case compares with counts taken just
        // before it.
        const size_t before = Count(port_.log(), "## Retransmit Request ##");
        const size_t errorsBefore = Count(port_.log(), c.logged);
        chip_.ClearMails();
        chip_.AddFault({c.fault, WRITE_MEM16_REQ, 0, 1});
        EXPECT_EQ(WriteMem16Item(session(), RamBase, 0x1234), RESULT_SUCCESS) << c.logged;
        chip_.ClearFaults();
        // Two requests are the first try with the fault and one undisturbed retry.
        EXPECT_EQ(chip_.MailCount(WRITE_MEM16_REQ), 2u) << c.logged;
        const std::string log = port_.log();
        EXPECT_EQ(Count(log, "## Retransmit Request ##"), before + 1) << c.logged;
        EXPECT_GT(Count(log, c.logged), errorsBefore) << c.logged;
    }
}

TEST_F(SimLoaderTest, RefusalsAndSilence) {
    chip_.AddFault({sim::FaultKind::WrongConfirmCode, READ_MEM16_REQ});
    uint16_t word = 0x7777;
    EXPECT_EQ(ReadMem16Item(session(), RamBase, &word), RESULT_NO_ACKNOWLEDGE);
    // A refused read must leave the caller's variable as it was.
    EXPECT_EQ(word, 0x7777);
    chip_.ClearFaults();

    chip_.AddFault({sim::FaultKind::CfmZero, FILL_MEM16_REQ});
    EXPECT_EQ(FillMem16(session(), RamBase, 5000, 0xFFFF), RESULT_NO_ACKNOWLEDGE);
    // The refusal of the first chunk ends the fill: one request instead of three, and no repeat.
    // Silence, further down, is retried until three requests have gone out.
    EXPECT_EQ(chip_.MailCount(FILL_MEM16_REQ), 1u);
    chip_.ClearFaults();

    chip_.ClearMails();
    chip_.AddFault({sim::FaultKind::NoAnswer, WRITE_MEM32_REQ});
    EXPECT_EQ(WriteMem32Item(session(), RamBase, 1), RESULT_COMMUNICATION_FAILED);
    EXPECT_EQ(chip_.MailCount(WRITE_MEM32_REQ), 3u);
}

}  // namespace
