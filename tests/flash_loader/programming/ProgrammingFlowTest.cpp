// Erase, program and verify on a loader running in the simulated chip: blocks, erased blocks,
// sector runs, start-address checks; and the read back's chunks and addresses.

#include <gtest/gtest.h>

#include <vector>

#include "ChipFixture.h"
#include "Crc32.h"
#include "FlashProgramming.h"
#include "HexWriter.h"
#include "IntelHex.h"
#include "LoaderPrimitives.h"
#include "MailView.h"
#include "MemoryIdentification.h"
#include "ReadBack.h"
#include "Session.h"
#include "Targets.h"

using namespace programming_test;

namespace {

// An image held in vectors, every byte in use unless a range is marked free.
struct Image {
    // inUse holds one bit per image byte, lowest bit first: byte k is bit k & 7 of inUse[k >> 3].
    std::vector<uint8_t> data, inUse;
    DataOptions options{};
    // data must stay declared before inUse, because members are initialised in that order and the
    // size of inUse is worked out from data after the bytes were moved in. For 0x801 bytes that
    // gives 2052 / 8 + 2 = 258 map bytes. The options point into this object's own vectors, so a
    // copy of an Image would still refer to the buffers of its source.
    Image(uint32_t start, std::vector<uint8_t> bytes) : data(std::move(bytes)), inUse((data.size() + 3) / 8 + 2, 0xFF)
    {
        // Taken before the padding is added, so that ImageSize counts the real bytes only.
        const uint32_t size = uint32_t(data.size());
        // Three FF bytes follow the image, so a last word that is only partly filled reads as
        // erased flash. The resize may move the buffer, so it has to come before data.data() is
        // stored in the options.
        data.resize(size + 3, 0xFF);
        options = DataOptions{start, size, data.data(), inUse.data()};
    }
    // Clears the in-use bits of [from, to), which are offsets into the image and not target
    // addresses. The range is not checked against the image size. For offset 0x400 the loop clears
    // bit 0 of inUse[0x80].
    void MarkFree(uint32_t from, uint32_t to)
    {
        for (uint32_t k = from; k < to; ++k)
            inUse[k >> 3] &= uint8_t(~(1u << (k & 7)));
    }
};

// What the tests look at in one PROG_FLASH_REQ mail: where the block goes, its length in 16-bit
// words, and the last word, which shows how an odd image was padded.
struct ProgFlashMail {
    uint32_t Address;
    uint32_t Words;
    uint16_t LastWord;
};

// Picks the programming requests out of all received mails, in the order of arrival, so the result
// also shows blocks that were left out.
std::vector<ProgFlashMail> ProgFlashMails(const sim::SimChip& chip)
{
    std::vector<ProgFlashMail> mails;
    for (const auto& mail : chip.Mails()) {
        if (mail.code != PROG_FLASH_REQ)
            continue;
        // The address sits at payload bytes 1 to 4, the word count at 5 and 6, and the words
        // follow from 7.
        const auto& p = mail.payload;
        const uint32_t words = p[5] | p[6] << 8;
        // The last word starts at 7 + 2 * (words - 1), which is 5 + 2 * words: for a one-word
        // block these are bytes 7 and 8. A block is taken to hold at least one word.
        mails.push_back({Le32(p, 1), words, uint16_t(p[5 + 2 * words] | p[6 + 2 * words] << 8)});
    }
    return mails;
}

// Gives the Current values of one kind of event in recorded order; events of other kinds are
// dropped from the result.
std::vector<uint32_t> ProgressCurrents(uint32_t event)
{
    std::vector<uint32_t> currents;
    for (const auto& e : dm4test::EventRecorder::Take())
        if (e.Event == event)
            currents.push_back(e.Current);
    return currents;
}

// Configures and identifies the target as the programming does, then runs the rest.
int EraseProgramVerifyOn(LoaderSession& loader, Image& image, uint32_t method)
{
    // The erase method travels in OnlyProgramInUseRegions, which therefore takes the
    // *_ERASE_METHOD values and not just yes or no.
    Idata* session = loader.session();
    session->Options.OnlyProgramInUseRegions = method;
    session->Options.HexFileStartAddress = image.options.StartAddress;
    // IdentifyFlash gets this record before EraseProgramVerify does, so the two calls cannot
    // change places.
    MyCfi cfi{};
    // Any result other than 0 ends the run and goes to the caller unchanged, so a test can compare
    // it with an error number.
    if (int result = ConfigureTarget(session, image.options.StartAddress, image.options.ImageSize))
        return result;
    if (int result = IdentifyFlash(session, image.options.StartAddress, &cfi, &image.options))
        return result;
    // Drops what configuration and identification reported, so that the tests can compare the
    // complete event list of erasing, programming and verifying.
    dm4test::EventRecorder::Clear();
    return EraseProgramVerify(session, &cfi, &image.options);
}

// Set-up for target 7 with a chosen serial flash sector size. The tests that use it open their
// LoaderSession with 7 as well, to match.
sim::SimChipConfig Spi(uint32_t sectorSize)
{
    sim::SimChipConfig config;
    config.target = 7;
    config.serialSectorSize = sectorSize;
    return config;
}

// 0x801 bytes are one full block of 1024 words (0x800 bytes) and a single byte left over. That
// byte becomes a block of its own at 0x1000 + 0x800 = 0x1800.
TEST(ProgrammingBlocks, OddImageEndsWithAOneWordBlockPaddedWithFF)
{
    ChipOnPort port(Spi(0x1000));
    LoaderSession loader(port, 7);
    Image image(0x1000, Pattern(0x801));
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, CHIP_ERASE_METHOD), 0);
    const auto mails = ProgFlashMails(port.chip());
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].Address, 0x1000u);
    EXPECT_EQ(mails[0].Words, 1024u);
    EXPECT_EQ(mails[1].Address, 0x1800u);
    EXPECT_EQ(mails[1].Words, 1u);
    // The image byte is the low half of the word and the padding is the high half, as words are
    // sent low byte first.
    EXPECT_EQ(mails[1].LastWord, 0xFF00 | image.data[0x800]);
    // After a chip erase the image is verified in one piece, so one CRC request covers it.
    ASSERT_EQ(port.chip().MailCount(CALC_CRC32_REQ), 1u);
    for (const auto& mail : port.chip().Mails()) {
        if (mail.code == CALC_CRC32_REQ) {
            // The length at payload byte 5 is the odd image size: the padding byte is programmed
            // but left out of the CRC.
            EXPECT_EQ(Le32(mail.payload, 5), 0x801u);
        }
    }
}

// The first 0x800 bytes are all FF, which erased flash already holds, so that block needs no mail.
// It still has to advance the progress, or the display would jump.
TEST(ProgrammingBlocks, ErasedBlockIsReportedButNotSent)
{
    ChipOnPort port(Spi(0x1000));
    LoaderSession loader(port, 7);
    std::vector<uint8_t> bytes(0x800, 0xFF);
    const std::vector<uint8_t> tail = Pattern(0x800);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Image image(0, bytes);
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, SECTOR_ERASE_METHOD), 0);
    const auto mails = ProgFlashMails(port.chip());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Address, 0x800u);
    // Current counts the block's address plus its number of words.
    EXPECT_EQ(ProgressCurrents(PROGRAMMING_PROGRSS_EVENT), (std::vector<uint32_t>{0x400, 0xC00, 0x1000}));
}

// A block stays at 0x800 bytes whatever the sector size: 0x10000 / 0x800 = 32 blocks fill one
// sector.
TEST(ProgrammingBlocks, LargeSectorsTakeThirtyTwoBlocks)
{
    ChipOnPort port(Spi(0x10000));
    LoaderSession loader(port, 7);
    Image image(0x10000, Pattern(0x10000));
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, SECTOR_ERASE_METHOD), 0);
    const auto mails = ProgFlashMails(port.chip());
    ASSERT_EQ(mails.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(mails[i].Address, 0x10000 + i * 0x800);
    // The mails show only the addresses; reading the simulated memory proves that the contents
    // arrived as well.
    EXPECT_EQ(port.chip().Memory(0x10000, 0x10000), Pattern(0x10000));
}

// The image covers four sectors of 0x400 bytes at 0x80000. Only sectors 0 and 3 are in use, so the
// two between them must be neither erased nor verified.
TEST(SectorMethod, InternalFlashErasesAndVerifiesOnlyTheSectorsInUse)
{
    sim::SimChipConfig config;
    config.target = 0;
    ChipOnPort port(config);
    LoaderSession loader(port, 0);
    port.chip().Fill(0x80400, 0x800, 0x00);  // sectors 1 and 2 hold something else
    Image image(0x80000, Pattern(0x1000));
    // Offsets 0x400 to 0xBFF are exactly sectors 1 and 2. One byte left in use there would be
    // enough to bring its sector back in.
    image.MarkFree(0x400, 0xC00);
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, SECTOR_ERASE_METHOD), 0);
    // The start of each erased sector is reported, then the end of the image at 0x81000.
    EXPECT_EQ(ProgressCurrents(ERASE_SECTOR_PROGRESS_EVENT), (std::vector<uint32_t>{0x80000, 0x80C00, 0x81000}));
    // Sectors 0 and 3 do not touch, so they form two runs, and each run has its own CRC request.
    EXPECT_EQ(port.chip().MailCount(CALC_CRC32_REQ), 2u);
    // The zeros filled in above survive; an erase of these sectors would have turned them into FF.
    EXPECT_EQ(port.chip().Memory(0x80400, 0x800), std::vector<uint8_t>(0x800, 0x00));
    EXPECT_EQ(port.chip().Memory(0x80C00, 0x400), std::vector<uint8_t>(image.data.begin() + 0xC00, image.data.begin() + 0x1000));
}

// 0x80200 lies 0x200 into a sector of 0x400 bytes. Even the chip erase method, which picks no
// sectors, refuses such a start.
TEST(StartAddress, OffSectorStartIsRefusedBeforeAnyErase)
{
    sim::SimChipConfig config;
    config.target = 0;
    ChipOnPort port(config);
    LoaderSession loader(port, 0);
    Image image(0x80200, Pattern(0x400));
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, CHIP_ERASE_METHOD), 30);
    const auto events = dm4test::EventRecorder::Take();
    // A single event, the error text, also shows that no erase was announced before the refusal.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Text, "### Offset address error : Start=00080200 Min Sector=00000400 ###");
    EXPECT_EQ(port.chip().MailCount(WRITE_MEM16_REQ), 1u);  // the flash timing field only
}

// Reduces recorded events to their numbers, so that a whole sequence can be compared in one step
// and printed readably when it differs.
std::vector<uint32_t> EventNumbers(const std::vector<dm4test::RecordedEvent>& events)
{
    std::vector<uint32_t> numbers;
    for (const auto& e : events)
        numbers.push_back(e.Event);
    return numbers;
}

struct EventOrderCase {
    const char* name;
    uint32_t method;
    // When set, the image is put into the simulated memory before the run, so that the patch
    // method finds no difference.
    bool targetHoldsTheImage;
    std::vector<uint32_t> events;
};

// GoogleTest finds this function by argument type and prints the case name with it; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const EventOrderCase& c, std::ostream* os) { *os << c.name; }

class EventOrder : public ::testing::TestWithParam<EventOrderCase> {};

// One sector of 0x1000 bytes at 0x2000, programmed in two blocks of 1024 words.
TEST_P(EventOrder, FollowsTheEraseMethod)
{
    const EventOrderCase& c = GetParam();
    ChipOnPort port(Spi(0x1000));
    LoaderSession loader(port, 7);
    Image image(0x2000, Pattern(0x1000));
    // This must happen before the run, because the comparison with the target takes place inside
    // it.
    if (c.targetHoldsTheImage)
        port.chip().Fill(0x2000, Pattern(0x1000));
    ASSERT_EQ(EraseProgramVerifyOn(loader, image, c.method), 0);
    const auto events = dm4test::EventRecorder::Take();
    EXPECT_EQ(EventNumbers(events), c.events);
    // The cases that verify in one piece send a CRC result event. The sector and patch sequences
    // have none, so for them the loop checks nothing.
    for (const auto& e : events) {
        if (e.Event == CRC32_RESULT_PROGRESS_EVENT) {
            EXPECT_EQ(e.FileCrc, CalcCrc32(image.data.data(), 0x1000));
            EXPECT_EQ(e.TargetCrc, e.FileCrc);
        }
    }
    // The end state is the same for each method, also for Skip, where nothing is erased in
    // between.
    EXPECT_EQ(port.chip().Memory(0x2000, 0x1000), Pattern(0x1000));
}

// Sector and programming progress each end with one extra event for the end position: one sector
// gives two sector events, and two blocks give three programming events. With the patch method on
// a matching target only the closing programming event remains. Skip has no erase events at all,
// not even begin and end. When changing the progress reports, keep these closing events in mind.
INSTANTIATE_TEST_SUITE_P(
    Methods, EventOrder,
    ::testing::Values(
        EventOrderCase{"Chip", CHIP_ERASE_METHOD, false,
                       {BEGIN_ERASE_PROGRESS_EVENT, ERASE_CHIP_PROGRESS_EVENT, END_ERASE_PROGRESS_EVENT,
                        BEGIN_PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT,
                        PROGRAMMING_PROGRSS_EVENT, END_PROGRAMMING_PROGRSS_EVENT, BEGIN_CALC_CRC32_PROGRESS_EVENT,
                        CRC32_RESULT_PROGRESS_EVENT, CRC32_OK_PROGRESS_EVENT, END_CALC_CRC32_PROGRESS_EVENT}},
        EventOrderCase{"UnknownMethodErasesTheChip", 7, false,
                       {BEGIN_ERASE_PROGRESS_EVENT, ERASE_CHIP_PROGRESS_EVENT, END_ERASE_PROGRESS_EVENT,
                        BEGIN_PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT,
                        PROGRAMMING_PROGRSS_EVENT, END_PROGRAMMING_PROGRSS_EVENT, BEGIN_CALC_CRC32_PROGRESS_EVENT,
                        CRC32_RESULT_PROGRESS_EVENT, CRC32_OK_PROGRESS_EVENT, END_CALC_CRC32_PROGRESS_EVENT}},
        EventOrderCase{"Sector", SECTOR_ERASE_METHOD, false,
                       {BEGIN_ERASE_PROGRESS_EVENT, ERASE_SECTOR_PROGRESS_EVENT, ERASE_SECTOR_PROGRESS_EVENT,
                        END_ERASE_PROGRESS_EVENT, BEGIN_PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT,
                        PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT, END_PROGRAMMING_PROGRSS_EVENT,
                        BEGIN_CALC_CRC32_PROGRESS_EVENT, CALC_CRC32_PROGRESS_EVENT, CALC_CRC32_PROGRESS_EVENT,
                        CRC32_OK_PROGRESS_EVENT, END_CALC_CRC32_PROGRESS_EVENT}},
        // Nothing is left to program or verify: both CRCs stay 0 and agree.
        EventOrderCase{"PatchOnATargetThatHoldsTheImage", PATCH_ERASE_METHOD, true,
                       {BEGIN_ERASE_PROGRESS_EVENT, ERASE_SECTOR_PROGRESS_EVENT, ERASE_SECTOR_PROGRESS_EVENT,
                        END_ERASE_PROGRESS_EVENT, BEGIN_PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT,
                        END_PROGRAMMING_PROGRSS_EVENT, BEGIN_CALC_CRC32_PROGRESS_EVENT, CALC_CRC32_PROGRESS_EVENT,
                        CRC32_OK_PROGRESS_EVENT, END_CALC_CRC32_PROGRESS_EVENT}},
        EventOrderCase{"Skip", SKIP_ERASE_METHOD, false,
                       {BEGIN_PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT, PROGRAMMING_PROGRSS_EVENT,
                        PROGRAMMING_PROGRSS_EVENT, END_PROGRAMMING_PROGRSS_EVENT, BEGIN_CALC_CRC32_PROGRESS_EVENT,
                        CRC32_RESULT_PROGRESS_EVENT, CRC32_OK_PROGRESS_EVENT, END_CALC_CRC32_PROGRESS_EVENT}}));

// An image at 0x80400 with the start fixed at 0x80000: the loader is configured for 0x80000,
// yet only 0x80400.. is written and the 0x400 bytes below it stay erased.
TEST(HardCodedStart, ConfiguresTheMapStartAndProgramsAtTheFileAddresses)
{
    sim::SimChipConfig config;
    config.target = 0;
    ChipOnPort port(config);
    LoaderSession loader(port, 0);
    const std::string hexPath = port.file("IMAGE.HEX");
    WriteHexFile(hexPath, {{0x80400, Pattern(0x800)}});
    // A reference, not a copy: the checks after the run read values that ProgramFlash stored in
    // the session.
    ProgramOptions& options = loader.session()->Options;
    // The pointer from c_str() is valid only while hexPath lives unchanged, which here includes
    // the whole ProgramFlash call.
    options.IntelHexFileName = hexPath.c_str();
    options.StartAddressIsHardCoded = 1;
    options.HardCodedStartAddress = 0x80000;
    options.OnlyProgramInUseRegions = SECTOR_ERASE_METHOD;
    ASSERT_EQ(ProgramFlash(loader.session()), 0);

    // The loader gets the fixed start, although the first byte of the file lies 0x400 higher.
    EXPECT_EQ(port.chip().LastLoaderConfig()->offsetAddr, 0x80000u);
    std::vector<std::string> texts;
    for (const auto& e : dm4test::EventRecorder::Take())
        if (e.Event == TEXT_STRING_PROGRESS_EVENT)
            texts.push_back(e.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Memory map start........: 00080000", "Hex file start address..: 00080400",
                                               "Hex file program size...: 00000800"}));
    // Filled in from the file, so the address is that of the first data byte and not the
    // hard-coded start.
    EXPECT_EQ(options.HexFileStartAddress, 0x80400u);
    EXPECT_EQ(options.HexFileSize, 0x800u);
    EXPECT_EQ(port.chip().Memory(0x80000, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(port.chip().Memory(0x80400, 0x800), Pattern(0x800));
    // The info block of the map start's bank was rewritten.
    EXPECT_EQ(port.chip().InfoBlock(0x80000)[2], 0x70);
}

// A failing patch ends the programming before identification; the image texts still go out.
TEST(PatchCodes, FailingWriteStopsBeforeIdentification)
{
    sim::SimChipConfig config;
    config.target = 5;
    ChipOnPort port(config);
    LoaderSession loader(port, 5);
    const std::string hexPath = port.file("IMAGE.HEX");
    WriteHexFile(hexPath, {{0x1000000, Pattern(0x400)}});
    // The count set below has to match the length of this array, as a pointer alone does not carry
    // it.
    const PatchCodeCmd patches[] = {{PATCH_WR16, 0xFF0100, 0x1234}};
    ProgramOptions& options = loader.session()->Options;
    options.IntelHexFileName = hexPath.c_str();
    options.PatchCode = patches;
    options.PatchCodeCount = 1;
    // Set before the run, so the very first 16-bit write, the patch itself, meets the failure.
    port.chip().AddFault({sim::FaultKind::CfmZero, WRITE_MEM16_REQ});
    EXPECT_EQ(ProgramFlash(loader.session()), 2);

    // One write means that the failed patch was not tried again.
    EXPECT_EQ(port.chip().MailCount(WRITE_MEM16_REQ), 1u);
    EXPECT_EQ(port.chip().MailCount(READ_MEM16_REQ), 0u);
    EXPECT_EQ(port.chip().MailCount(FLASH_ERASE_REQ), 0u);
    std::vector<std::string> texts;
    for (const auto& e : dm4test::EventRecorder::Take())
        if (e.Event == TEXT_STRING_PROGRESS_EVENT)
            texts.push_back(e.Text);
    // Chip texts may come first, so only the last two are compared. The assertion keeps size() - 2
    // from wrapping below zero.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Hex file start address..: 01000000");
    EXPECT_EQ(texts.back(), "Hex file program size...: 00000400");
}

// Per target, the address and the mail code expected on the wire for a read back that starts at
// 0x100.
struct ReadBackCase {
    int target;
    uint32_t requestAddress;
    uint8_t requestCode;
};

class ReadBackChunks : public ::testing::TestWithParam<ReadBackCase> {};

// Five bytes are asked for, yet the mail requests a full chunk of 1024 words; only the five wanted
// bytes reach the file.
TEST_P(ReadBackChunks, ReadsWholeChunksAndWritesTheRange)
{
    const ReadBackCase& c = GetParam();
    sim::SimChipConfig config;
    config.target = c.target;
    ChipOnPort port(config);
    LoaderSession loader(port, c.target);
    const std::string path = port.file("BACK.BIN");
    ProgramOptions& options = loader.session()->Options;
    options.ReadBackBinFileName = path.c_str();
    options.ReadBackStartAddress = 0x100;
    options.ReadBackSize = 5;
    ASSERT_EQ(ReadBackFlash(loader.session()), 0);
    EXPECT_EQ(dm4test::ReadFile(path).size(), 5u);
    std::vector<sim::ReceivedMail> reads;
    // Both read codes are collected, so a request sent with the wrong one shows up as a code
    // mismatch and not as a missing mail.
    for (const auto& mail : port.chip().Mails())
        if (mail.code == READ_MEM16_REQ || mail.code == READ_PROG_MEM16_REQ)
            reads.push_back(mail);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].code, c.requestCode);
    EXPECT_EQ(Le32(reads[0].payload, 1), c.requestAddress);
    EXPECT_EQ(reads[0].payload[5] | reads[0].payload[6] << 8, 1024);
    // Progress is given in the caller's addresses, from 0x100 to the end 0x100 + 5, even where the
    // mail carries a shifted address.
    EXPECT_EQ(ProgressCurrents(READ_BACK_PROGRSS_EVENT), (std::vector<uint32_t>{0x100, 0x105}));
}

// Target 6 adds its fixed offset, 0x100 + 0xF0000 = 0xF0100, and target 8 reads with the program
// memory request.
INSTANTIATE_TEST_SUITE_P(Targets, ReadBackChunks,
                         ::testing::Values(ReadBackCase{9, 0x100, READ_MEM16_REQ}, ReadBackCase{6, 0xF0100, READ_MEM16_REQ},
                                           ReadBackCase{8, 0x100, READ_PROG_MEM16_REQ}));

// The empty mail list shows that the file is tried before the target is read, so a bad path costs
// no transfer.
TEST(ReadBack, UnwritableFileGives36)
{
    sim::SimChipConfig config;
    config.target = 9;
    ChipOnPort port(config);
    LoaderSession loader(port, 9);
    loader.session()->Options.ReadBackBinFileName = "/nonexistent-folder/BACK.BIN";
    EXPECT_EQ(ReadBackFlash(loader.session()), 36);
    EXPECT_TRUE(port.chip().Mails().empty());
}

}  // namespace
