// The simulated chip's protocols, spoken byte by byte over its pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Checksums.h"
#include "SimChip.h"
#include "TestLine.h"
#include "TovrelFrame.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t SOH = 0x01, STX = 0x02, ACK = 0x06;

// A request: the code, then each (value, width) field little-endian.
Bytes Request(uint8_t code, std::initializer_list<std::pair<uint32_t, int>> fields) {
    // Request(23, {{115200, 4}}) gives 23, 0x00, 0xC2, 0x01, 0x00, as 115200 is 0x1C200. The tests
    // build expected confirms with it too, since those have the same layout.
    Bytes payload{code};
    for (auto [value, width] : fields)
        for (int i = 0; i < width; ++i) payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return payload;
}

// The inverse of one Request field. at() throws when the payload is too short, so callers check
// the confirm's size first.
uint32_t Field(const Bytes& payload, std::size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(payload.at(at + i)) << (8 * i);
    return value;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Sends an image through the boot ROM at `rate` and, when the check character is right,
// starts it with ACK; returns the check character.
uint8_t Boot(TestLine& line, unsigned rate, const Bytes& image) {
    line.SetRate(rate);
    line.Flush();
    EXPECT_EQ(line.Read(1, 500), Bytes{STX});
    // The size goes low byte first: 2912 (0x0B60) is sent as 0x60, 0x0B.
    line.Write({SOH, static_cast<uint8_t>(image.size()), static_cast<uint8_t>(image.size() >> 8)});
    EXPECT_EQ(line.Read(1, 500), Bytes{ACK});
    line.Write(image);
    Bytes check = line.Read(1, 1000);
    EXPECT_EQ(check.size(), 1u);
    uint8_t expected = 0;
    for (uint8_t b : image) expected ^= b;
    // The ACK is what starts the image. Withholding it after a wrong check leaves the chip in its
    // boot ROM, which the WrongCheck test relies on.
    if (check == Bytes{expected}) line.Write({ACK});
    // 0 also stands for no answer, and it is the right check for an image of {0x00}; the size
    // expectation above tells the two apart.
    return check.empty() ? 0 : check[0];
}

// Request 3 asks for one 16-bit word. The confirm is code (1 byte), address (4), count (2) and
// data (2), so the word lies at offset 7 of 9 bytes. A confirm of another size fails the test and
// reads as 0.
uint16_t Read16(TestLine& line, uint32_t address) {
    Bytes confirm = line.Transact(Request(3, {{address, 4}, {1, 2}}));
    EXPECT_EQ(confirm.size(), 9u);
    return confirm.size() == 9 ? static_cast<uint16_t>(Field(confirm, 7, 2)) : 0;
}

// Request 9 writes one word; confirm 10 echoes the address and count and ends with the Cfm byte,
// which must be 1.
void Write16(TestLine& line, uint32_t address, uint16_t value) {
    EXPECT_EQ(line.Transact(Request(9, {{address, 4}, {1, 2}, {value, 2}})),
              Request(10, {{address, 4}, {1, 2}, {1, 1}}));
}

TEST(SimChipBootRom, AnnouncesOnlyAtTheRateOfItsCrystal) {
    for (unsigned crystal : {9600u, 19200u, 22222u}) {
        SimChip chip({.target = 0, .crystalBootRate = crystal});
        chip.Start();
        TestLine line(chip.PortPath());
        // 11111 is no crystal's boot rate, so it must stay silent for each chip. The 200 ms read
        // spans several 50 ms STX intervals, so silence is not just bad timing.
        for (unsigned rate : {9600u, 19200u, 22222u, 11111u}) {
            line.SetRate(rate);
            Pause(40);
            line.Flush();
            Bytes heard = line.Read(1, 200);
            EXPECT_EQ(heard, rate == crystal ? Bytes{STX} : Bytes{}) << "crystal " << crystal << ", line " << rate;
        }
    }
}

TEST(SimChipBootRom, AnnouncesAgainOnlyAnIntervalAfterItsLastStxWasRead) {
    SimChip chip({.target = 0, .crystalBootRate = 19200, .stxIntervalMs = 20});
    chip.Start();
    TestLine line(chip.PortPath());
    line.SetRate(19200);
    Pause(200);  // ten intervals without reading
    // The clock starts before the first read because one STX is already waiting. If more had
    // queued during the pause, the second read would return at once and the elapsed time would
    // fall short of 20 ms.
    const auto firstRead = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Read(1, 1000), Bytes{STX});
    EXPECT_EQ(line.Read(1, 1000), Bytes{STX});
    EXPECT_GE(std::chrono::steady_clock::now() - firstRead, std::chrono::milliseconds(20))
        << "none queued behind the first: the reader has a whole interval to answer";
    EXPECT_EQ(Boot(line, 19200, {0x42}), 0x42);
    EXPECT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
}

TEST(SimChipBootRom, TakesAnImageAnswersItsXorAndStartsTheLoader) {
    SimChip chip({.target = 1, .crystalBootRate = 19200});
    chip.Start();
    TestLine line(chip.PortPath());
    // The size has two different non-zero bytes, so a swapped size would show. The XOR does not
    // depend on byte order, which is why LastImage is compared as well.
    Bytes image(2912);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    uint8_t expected = 0;
    for (uint8_t b : image) expected ^= b;

    EXPECT_EQ(Boot(line, 19200, image), expected);
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
    EXPECT_EQ(chip.LastImage(), image);
    // Request 13 reads the software version: confirm 14, then version 1 and two zeros, the
    // defaults in SimChipConfig. Later tests use it as a cheap sign that the loader is alive at a
    // given rate.
    EXPECT_EQ(line.Transact({13}), (Bytes{14, 1, 0, 0}));
}

TEST(SimChipBootRom, WrongCheckFaultThenRetryWorks) {
    SimChip chip({.target = 0});
    chip.AddFault({.kind = FaultKind::WrongCheck, .count = 1});
    chip.Start();
    TestLine line(chip.PortPath());
    Bytes image{0x11, 0x22, 0x44};
    // 0x11 ^ 0x22 ^ 0x44 is 0x77, and the fault inverts it to 0x88. Boot sees the mismatch and
    // sends no ACK.
    EXPECT_EQ(Boot(line, 19200, image), 0x77 ^ 0xFF);
    // Not acknowledged: the boot ROM goes back to announcing itself.
    Pause(400);
    EXPECT_EQ(chip.State(), ChipState::BootRom);
    // An image that was sent but never acknowledged does not count as loaded.
    EXPECT_EQ(chip.ImagesLoaded(), 0u);
    EXPECT_EQ(Boot(line, 19200, image), 0x77);
    EXPECT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
}

TEST(SimChipBootRom, SilentAndNoAckFaults) {
    {
        SimChip chip({.target = 0});
        chip.AddFault({.kind = FaultKind::SilentBootRom});
        chip.Start();
        TestLine line(chip.PortPath());
        line.SetRate(19200);
        EXPECT_EQ(line.Read(1, 300), Bytes{});
        // The rule has no count limit, so only removing it ends the silence; this also shows that
        // rules change on a running chip.
        chip.ClearFaults();
        EXPECT_EQ(line.Read(1, 300), Bytes{STX});
    }
    SimChip chip({.target = 0});
    chip.AddFault({.kind = FaultKind::NoAck, .count = 1});
    chip.Start();
    TestLine line(chip.PortPath());
    line.SetRate(19200);
    ASSERT_EQ(line.Read(1, 300), Bytes{STX});
    line.Write({SOH, 1, 0});
    line.Flush();
    // 250 ms is five STX intervals, so a boot ROM that went straight back to announcing would be
    // caught here.
    EXPECT_EQ(line.Read(1, 250), Bytes{}) << "no ACK, and no STX while the PC waits for it";
    EXPECT_EQ(line.Read(1, 500), Bytes{STX}) << "then it announces itself again";
    EXPECT_EQ(Boot(line, 19200, {0x42}), 0x42);
    EXPECT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
}

TEST(SimChipBootRom, PacingTakesTenBitTimesPerByte) {
    for (bool pacing : {false, true}) {
        SimChip chip({.target = 0, .crystalBootRate = 19200, .pacing = pacing});
        chip.Start();
        TestLine line(chip.PortPath());
        line.SetRate(19200);
        ASSERT_EQ(line.Read(1, 300), Bytes{STX});
        line.Write({SOH, 0xC0, 0x03});  // 960 bytes: half a second at 19200 baud (plus 3 bytes)
        ASSERT_EQ(line.Read(1, 300), Bytes{ACK});
        auto start = std::chrono::steady_clock::now();
        line.Write(Bytes(960, 0x00));
        EXPECT_EQ(line.Read(1, 2000), Bytes{0x00});
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // 960 bytes of ten bits take 500 ms at 19200 baud. The lower bound leaves 20 ms of slack,
        // and the unpaced bound stays clear of the paced time.
        if (pacing)
            EXPECT_GE(ms, 480);
        else
            EXPECT_LT(ms, 400);
    }
}

TEST(SimChipLoader, WritesReadsAndChangesItsRate) {
    SimChip chip({.target = 1});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 19200, {0x00});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));

    // 0x20000 lies below target 1's flash at 0x400000, so this is the chip's other memory, which
    // takes plain writes without unlock cycles.
    Write16(line, 0x20000, 0xBEEF);
    EXPECT_EQ(Read16(line, 0x20000), 0xBEEF);
    EXPECT_EQ(chip.Register16(0x20000), 0xBEEF);

    // After the clock set-up a 20.736 MHz chip's loader also speaks at 9600.
    line.SetRate(9600);
    EXPECT_EQ(Read16(line, 0x20000), 0xBEEF);

    // The confirm still arrives at 9600, the rate of the request; the new rate holds only after
    // it.
    EXPECT_EQ(line.Transact(Request(23, {{115200, 4}})), (Bytes{24, 1}));
    EXPECT_EQ(line.Transact({13}, 200), Bytes{}) << "the old rate no longer works";
    line.SetRate(115200);
    line.Flush();
    EXPECT_EQ(line.Transact({13}), (Bytes{14, 1, 0, 0}));
    EXPECT_EQ(chip.CurrentRate(), 115200u);

    // A read of 1024 words fills the largest confirm.
    Bytes confirm = line.Transact(Request(3, {{0x400000, 4}, {1024, 2}}));
    // 1 byte of code, 4 of address, 2 of count and 2048 of data make 2055. The last byte is erased
    // flash, hence 0xFF.
    ASSERT_EQ(confirm.size(), 2055u);
    EXPECT_EQ(confirm[2054], 0xFF);
    EXPECT_GE(chip.MailCount(3), 3u);
}

TEST(SimChipLoader, TwentyFourMegahertzChipScalesTheChosenRate) {
    SimChip chip({.target = 4, .crystalBootRate = 22222});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 22222, {0x5A});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
    // The SC14480 loader moves to 11111 baud only with the clock set-up.
    line.SetRate(11111);
    // Silence is expected here: on target 4 the second rate opens only after the register write
    // below.
    EXPECT_EQ(line.Transact({13}, 200), Bytes{});
    line.SetRate(22222);
    line.Flush();
    // Request 25 carries an address and one value without a count, and its confirm 26 holds only
    // the Cfm byte. The confirm is read at 22222, before the line moves to 11111.
    EXPECT_EQ(line.Transact(Request(25, {{0xFF4018, 4}, {2, 2}})), (Bytes{26, 1}));
    line.SetRate(11111);
    EXPECT_EQ(line.Transact({13}), (Bytes{14, 1, 0, 0}));
    EXPECT_EQ(line.Transact(Request(23, {{921600, 4}})), (Bytes{24, 1}));
    // 921600 * 24000 / 20736 is 1066666.67, cut to a whole number; the chip's 2.5 % tolerance
    // makes the fraction irrelevant.
    line.SetRate(1066666);
    EXPECT_EQ(line.Transact({13}), (Bytes{14, 1, 0, 0}));
}

TEST(SimChipLoader, CfiQueryWithAndWithoutUnlockCycles) {
    struct Case {
        CfiQuery style;
        bool answersWithUnlock, answersWithout;
    } cases[] = {{CfiQuery::WithAndWithoutUnlock, true, true},
                 {CfiQuery::OnlyWithUnlock, true, false},
                 {CfiQuery::OnlyWithoutUnlock, false, true},
                 {CfiQuery::None, false, false}};
    // Each style gets a fresh chip, so no command mode left by one case can reach the next.
    for (const Case& c : cases) {
        SimChip chip({.target = 5, .manufacturerId = 0x00C2, .deviceId = 0x22A8, .cfiQuery = c.style});
        chip.Start();
        TestLine line(chip.PortPath());
        Boot(line, 19200, {0x00});
        const uint32_t base = 0x1000000;

        // Two unlock writes and 0x90 enter autoselect, where the first two words are the
        // manufacturer and device IDs instead of array data.
        Write16(line, base + 0xAAAA, 0xAA);
        Write16(line, base + 0x5554, 0x55);
        Write16(line, base + 0xAAAA, 0x90);
        EXPECT_EQ(Read16(line, base), 0x00C2);
        EXPECT_EQ(Read16(line, base + 2), 0x22A8);
        // 0xF0 leaves autoselect, so that the query below starts from the array and its answer
        // depends on the query command alone.
        Write16(line, base, 0xF0);

        Write16(line, base + 0xAAAA, 0xAA);
        Write16(line, base + 0x5554, 0x55);
        Write16(line, base + 0xAAAA, 0x98);
        // CFI byte n is read at offset 2 * n in 16-bit mode, so QRY at 0x10..0x12 appears at 0x20,
        // 0x22 and 0x24. An array that ignored the query reads 0xFFFF there.
        bool qry = Read16(line, base + 0x20) == 'Q' && Read16(line, base + 0x22) == 'R' && Read16(line, base + 0x24) == 'Y';
        EXPECT_EQ(qry, c.answersWithUnlock);
        Write16(line, base, 0xF0);

        Write16(line, base + 0xAA, 0x98);
        qry = Read16(line, base + 0x20) == 'Q' && Read16(line, base + 0x22) == 'R' && Read16(line, base + 0x24) == 'Y';
        EXPECT_EQ(qry, c.answersWithout);
        if (qry) {
            // The size byte 0x16 is 22, and 2^22 is 4 MiB. Region counts are stored less one and
            // block sizes in units of 256 bytes: 0x20 * 256 is 0x2000. For the second region
            // offset 0x68 holds the size's high byte, so 1 means 0x100 * 256, or 0x10000. 8 * 8
            // KiB plus 63 * 64 KiB fills the 4 MiB.
            EXPECT_EQ(Read16(line, base + 0x26), 0x0002);  // primary command set
            EXPECT_EQ(Read16(line, base + 0x4E), 0x16);    // 4 MiB
            EXPECT_EQ(Read16(line, base + 0x58), 2);       // two erase-block regions
            EXPECT_EQ(Read16(line, base + 0x5A), 7);       // 8 blocks
            EXPECT_EQ(Read16(line, base + 0x5E), 0x20);    // of 0x2000 bytes
            EXPECT_EQ(Read16(line, base + 0x62), 62);      // 63 blocks
            EXPECT_EQ(Read16(line, base + 0x68), 0x01);    // of 0x10000 bytes
        }
        Write16(line, base, 0xF0);
        EXPECT_EQ(Read16(line, base + 0x20), 0xFFFF) << "back to the erased array";
    }
}

TEST(SimChipLoader, MailFaultsHitOnceThenTheLoaderAnswers) {
    const Bytes request = Request(9, {{0x30000, 4}, {1, 2}, {0x1234, 2}});
    const Bytes good = TovrelFrame(Request(10, {{0x30000, 4}, {1, 2}, {1, 1}}));
    struct Case {
        // The expected bytes are whole frames. BadCrc flips one bit of the last CRC byte, while
        // the wrong code (9 + 3 = 12) and the zero Cfm come with a CRC that fits the changed
        // payload.
        FaultKind kind;
        Bytes expected;  // what the line carries for the hit request
    } cases[] = {
        {FaultKind::NoAnswer, {}},
        {FaultKind::BadCrc, [&] { Bytes b = good; b.back() ^= 1; return b; }()},
        {FaultKind::WrongConfirmCode, TovrelFrame(Request(12, {{0x30000, 4}, {1, 2}, {1, 1}}))},
        {FaultKind::CfmZero, TovrelFrame(Request(10, {{0x30000, 4}, {1, 2}, {0, 1}}))},
        {FaultKind::GarbageBeforeFrame, [&] { Bytes b{0x00, 0x55, 0xAA}; b.insert(b.end(), good.begin(), good.end()); return b; }()},
    };
    for (const Case& c : cases) {
        SimChip chip({.target = 1});
        // The rule names request 9 and hits once, so request 13 must pass without using it up and
        // the repeated write must get the good confirm.
        chip.AddFault({.kind = c.kind, .requestCode = 9, .count = 1});
        chip.Start();
        TestLine line(chip.PortPath());
        Boot(line, 19200, {0x00});
        ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
        EXPECT_EQ(line.Transact({13}), (Bytes{14, 1, 0, 0})) << "other requests are not hit";
        line.Write(TovrelFrame(request));
        // Reading up to 64 bytes, more than the longest expected answer of 16, lets the timeout
        // end the read, so stray bytes after the frame would also show.
        EXPECT_EQ(line.Read(64, 200), c.expected) << static_cast<int>(c.kind);
        line.Write(TovrelFrame(request));
        EXPECT_EQ(line.Read(64, 200), good) << static_cast<int>(c.kind);
    }
}

TEST(SimChipLoader, GapInFrameSplitsTheConfirm) {
    SimChip chip({.target = 1});
    // The rule matches any request, but the bytes of Boot are no mails, so the single hit is still
    // there for request 13.
    chip.AddFault({.kind = FaultKind::GapInFrame, .count = 1, .gapMs = 150});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 19200, {0x00});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
    line.Write(TovrelFrame({13}));
    Bytes first = line.Read(1, 1000);
    // The 80 ms limit is shorter than the 150 ms gap, so this read ends inside it. The frame is 9
    // bytes (1 mark, 2 length, 4 payload, 2 CRC), and 4 come before the pause. The 300 ms read
    // below outlasts the gap and takes the other 5.
    Bytes half = line.Read(63, 80);
    first.insert(first.end(), half.begin(), half.end());
    EXPECT_EQ(first.size(), 4u);
    Bytes rest = line.Read(64, 300);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, TovrelFrame({14, 1, 0, 0}));
}

TEST(SimChipLoader, SerialFlashProgramsAfterItsConfigAndComputesTheCrc32) {
    SimChip chip({.target = 7, .serialSectorSize = 0x1000});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 19200, {0x00});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));

    Bytes spi = line.Transact({31, 0});
    ASSERT_EQ(spi.size(), 16u);
    EXPECT_EQ(Field(spi, 12, 4), 0x1000u);

    // Words go out low byte first, so 0x3231 and 0x3433 land in flash as the characters 1234.
    const Bytes program = Request(17, {{0x2000, 4}, {2, 2}, {0x3231, 2}, {0x3433, 2}});
    EXPECT_EQ(line.Transact(program), Request(18, {{0x2000, 4}, {2, 2}, {0, 1}})) << "no WRITE_CONFIG_REQ yet";
    // Request 15 is WRITE_CONFIG_REQ; its last byte, 2, names the SPI flash. The same program
    // request is refused before it and accepted after it.
    EXPECT_EQ(line.Transact(Request(15, {{0, 4}, {0, 4}, {0, 4}, {2, 1}})), (Bytes{16, 1}));
    EXPECT_EQ(line.Transact(program), Request(18, {{0x2000, 4}, {2, 2}, {1, 1}}));
    // The fifth byte still reads 0xFF, which shows that two words wrote exactly four bytes.
    EXPECT_EQ(chip.Memory(0x2000, 5), (Bytes{'1', '2', '3', '4', 0xFF}));

    // This completes the text 123456789, whose standard CRC-32 is 0xCBF43926. The confirm holds
    // code, address and length before the CRC, hence offset 9.
    chip.Fill(0x2004, {'5', '6', '7', '8', '9'});
    Bytes crc = line.Transact(Request(19, {{0x2000, 4}, {9, 4}}));
    ASSERT_EQ(crc.size(), 13u);
    EXPECT_EQ(Field(crc, 9, 4), 0xCBF43926u);

    // Programming only clears bits; a sector erase sets them again.
    EXPECT_EQ(line.Transact(Request(17, {{0x2000, 4}, {1, 2}, {0xFFF0, 2}})), Request(18, {{0x2000, 4}, {1, 2}, {1, 1}}));
    // 0x3231 & 0xFFF0 is 0x3230, so the low byte drops from 0x31 to 0x30 and the high byte keeps
    // its value.
    EXPECT_EQ(chip.Memory(0x2000, 2), (Bytes{0x30, '2'}));
    // 0x2010 is not a sector start; the erase must take the whole sector around it, 0x2000 to
    // 0x2FFF.
    EXPECT_EQ(line.Transact(Request(21, {{0x2010, 4}, {0x30, 2}})), Request(22, {{0x2010, 4}, {1, 1}}));
    EXPECT_EQ(chip.Memory(0x2000, 0x1000), Bytes(0x1000, 0xFF));
}

TEST(SimChipPreloader, SecondStageAtTheChosenRate) {
    SimChip chip({.target = 6, .crystalBootRate = 19200, .serialSectorSize = 0x1000});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 19200, Bytes(562, 0x33));
    ASSERT_TRUE(chip.WaitForState(ChipState::Preloader, 1000));

    // The preloader listens at 9600 here, although the boot ROM of the same chip used 19200.
    line.SetRate(9600);
    line.Flush();
    line.Write({0x01});
    EXPECT_EQ(line.Read(1, 300), Bytes{STX});
    line.Write({8});  // 115200
    // Gives the chip time to take the baud code while the line is still at 9600; a byte met at a
    // rate that does not match is dropped.
    Pause(10);
    line.SetRate(115200);
    line.Write({0x03});
    EXPECT_EQ(line.Read(1, 300), Bytes{0x04});
    Bytes second(5394);
    uint8_t expected = 0;
    for (std::size_t i = 0; i < second.size(); ++i) expected ^= second[i] = static_cast<uint8_t>(i);
    // 5394 is 0x1512, sent high byte first, the reverse of the boot ROM's order in Boot.
    line.Write({0x15, 0x12});
    line.Write(second);
    EXPECT_EQ(line.Read(1, 1000), Bytes{expected});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
    EXPECT_EQ(chip.ImagesLoaded(), 2u);

    Bytes qspi = line.Transact({31, 0});
    // The QSPI confirm is one byte shorter than the SPI one, so the sector size moves from offset
    // 12 to 11.
    ASSERT_EQ(qspi.size(), 15u);
    EXPECT_EQ(Field(qspi, 11, 4), 0x1000u);
}

TEST(SimChipLoader, ResetRegisterRestartsTheBootRom) {
    SimChip chip({.target = 7});
    chip.Start();
    TestLine line(chip.PortPath());
    Boot(line, 19200, {0x00});
    ASSERT_TRUE(chip.WaitForState(ChipState::Loader, 1000));
    EXPECT_EQ(Read16(line, 0xFF4812), 0x0003);
    // The power register reads 3; writing 2 clears bit 0, which counts as PowerOff rather than
    // Software. The confirm must still arrive before the chip restarts.
    EXPECT_EQ(line.Transact(Request(25, {{0xFF4812, 4}, {0x0002, 2}})), (Bytes{26, 1}));
    EXPECT_TRUE(chip.WaitForState(ChipState::BootRom, 500));
    EXPECT_EQ(chip.LastReset(), ResetKind::PowerOff);
    // The line never left 19200, so the restarted boot ROM is heard without a rate change.
    EXPECT_EQ(line.Read(1, 500), Bytes{STX});
}

}  // namespace
}  // namespace sim
