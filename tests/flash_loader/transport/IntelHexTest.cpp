/*
 * Turns Intel-hex text into memory images and checks the result byte by byte. The cases build
 * their text mostly from the record helpers below, and a temporary file carries it to the
 * functions under test, which take a path. LoadHexFile is judged by its result code and the image
 * it leaves. ScanIntelHexFile, the size pass, and ReadIntelHexFile, the load pass, are also called
 * alone, because LoadHexFile reports many different parser results as the one code
 * RESULT_HEX_SIZE_ERROR. An image that loaded owns memory until ReleaseHexImage gets it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "IntelHex.h"
#include "ResultCodes.h"

namespace {

// One Intel-hex record with its checksum.
std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The count and address are part of the sum, so they go in before the data. The count field is
    // one byte: more than 255 data bytes would wrap it and give a malformed record.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The two's complement makes all bytes of a record, checksum included, add up to 0 modulo 256.
    // For the end record the bytes 00 00 00 01 sum to 1, so the checksum is FF and the text
    // becomes :00000001FF.
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Carries only the low 16 address bits. The upper part comes from the last Segment or Linear
// record before it, or is zero without one.
std::string Data(uint16_t address, const std::vector<uint8_t>& data) { return Record(0x00, address, data); }
std::string Eof() { return Record(0x01, 0, {}); }
// The value counts in units of 16 bytes: Segment(0x1000) followed by Data(0x0004, ...) lands at
// 0x10004.
std::string Segment(uint16_t value) { return Record(0x02, 0, {uint8_t(value >> 8), uint8_t(value)}); }
// The value is the upper half of the address: Linear(0x0001) followed by Data(0x0010, ...) lands
// at 0x00010010.
std::string Linear(uint16_t value) { return Record(0x04, 0, {uint8_t(value >> 8), uint8_t(value)}); }

// The file exists exactly as long as the object, so the object must outlive every call that is
// given its path().
class HexFile {
public:
    explicit HexFile(const std::string& text) {
        // mkstemp replaces the X characters in place. That needs a writable array, and the name
        // may be copied to path_ only afterwards.
        char name[] = "/tmp/transport-hex-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        const ssize_t written = write(fd, text.data(), text.size());
        close(fd);
        // A short write would silently test a different text. ASSERT_EQ can't be used here because
        // it returns from the function, which a constructor doesn't allow.
        EXPECT_EQ(written, static_cast<ssize_t>(text.size()));
    }
    ~HexFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// One bit for each image byte, lowest bit first: offset 10 is bit 2 of InUse[1].
bool InUse(const DataOptions& image, uint32_t offset) {
    return (image.InUse[offset >> 3] >> (offset & 7)) & 1;
}

// Expected image: address -> byte for every byte the file gives.
using Bytes = std::map<uint32_t, uint8_t>;

// The keys of given are absolute addresses, not offsets. An address inside the image that is
// missing there is expected to read 0xFF and to be marked as not in use.
struct LoadCase {
    const char* name;
    std::string text;
    uint32_t startAddress;
    uint32_t imageSize;
    Bytes given;
};

// The ASSERT checks leave only this function, so the caller still releases the image after a
// mismatch.
void ExpectImage(const DataOptions& image, const LoadCase& c) {
    ASSERT_EQ(image.StartAddress, c.startAddress) << c.name;
    ASSERT_EQ(image.ImageSize, c.imageSize) << c.name;
    // Reads three bytes past ImageSize on purpose: the image buffer must be at least that much
    // longer and hold 0xFF there.
    for (uint32_t k = 0; k < c.imageSize + 3; ++k) {
        // For the case that ends at 0xFFFFFFFF this sum wraps: k = 2 looks up address 0, which
        // isn't given, so the padding value is expected as for the other cases.
        const auto given = c.given.find(c.startAddress + k);
        if (given != c.given.end()) {
            EXPECT_EQ(image.Data[k], given->second) << c.name << " offset " << k;
            EXPECT_TRUE(InUse(image, k)) << c.name << " offset " << k;
        } else {
            EXPECT_EQ(image.Data[k], 0xFF) << c.name << " offset " << k;
            // The in-use map is checked only inside the image; for the padding bytes nothing is
            // required of it.
            if (k < c.imageSize) {
                EXPECT_FALSE(InUse(image, k)) << c.name << " offset " << k;
            }
        }
    }
}

// The expected size is the highest address minus the lowest plus one, gaps included. For data at
// 0x200 to 0x201 and 0x302 to 0x303 that is 0x303 - 0x200 + 1 = 0x104.
std::vector<LoadCase> LoadCases() {
    return {
        {"one record", Data(0x0000, {1, 2, 3, 4}) + "\n" + Eof() + "\n", 0, 4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"gap of 0x100 reads 0xFF and is not in use",
         Data(0x0200, {0xA0, 0xA1}) + "\n" + Data(0x0302, {0xB0, 0xB1}) + "\n" + Eof(), 0x200, 0x104,
         {{0x200, 0xA0}, {0x201, 0xA1}, {0x302, 0xB0}, {0x303, 0xB1}}},
        {"highest byte 0xFFF belongs to the image", Data(0x0000, {0x11}) + "\n" + Data(0x0FFF, {0x22}) + "\n" + Eof(),
         0, 0x1000, {{0, 0x11}, {0xFFF, 0x22}}},
        {"odd size keeps three 0xFF bytes behind", Data(0x0010, {7, 8, 9}) + "\n" + Eof(), 0x10, 3,
         {{0x10, 7}, {0x11, 8}, {0x12, 9}}},
        {"extended linear address", Linear(0x0001) + "\n" + Data(0x0010, {0x5A}) + "\n" + Eof(), 0x00010010, 1,
         {{0x00010010, 0x5A}}},
        {"segment replaces linear address",
         Linear(0x0002) + "\n" + Data(0x0000, {1}) + "\n" + Segment(0x1000) + "\n" + Data(0x0004, {2}) + "\n" + Eof(),
         0x00010004, 0x10000 - 4 + 1, {{0x00010004, 2}, {0x00020000, 1}}},
        {"records out of order, separated by blanks and tabs",
         Data(0x0004, {5, 6}) + " " + Data(0x0000, {1, 2}) + "\t\t" + Data(0x0002, {3, 4}) + "  " + Eof(), 0, 6,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}},
        {"CR LF line ends and blank lines", "\r\n" + Data(0x0000, {9}) + "\r\n\r\n" + Eof() + "\r\n", 0, 1, {{0, 9}}},
        {"lower-case digits", ":04001000abcdef0a7b\n:00000001ff\n", 0x10, 4,
         {{0x10, 0xAB}, {0x11, 0xCD}, {0x12, 0xEF}, {0x13, 0x0A}}},
        {"later record overwrites", Data(0x0000, {1, 2, 3}) + "\n" + Data(0x0001, {0xEE}) + "\n" + Eof(), 0, 3,
         {{0, 1}, {1, 0xEE}, {2, 3}}},
        {"start records are ignored",
         Record(0x03, 0, {0, 0, 0x12, 0x34}) + "\n" + Record(0x05, 0, {0, 1, 0, 0}) + "\n" + Data(0x0008, {1}) + "\n" + Eof(),
         8, 1, {{8, 1}}},
        {"empty data record adds no address", Data(0x0000, {}) + "\n" + Data(0x0100, {4}) + "\n" + Eof(), 0x100, 1,
         {{0x100, 4}}},
        {"tokens after the end record are ignored, even malformed ones",
         Data(0x0000, {1}) + "\n" + Eof() + "\nnot-a-record :0100000002FD\n" + std::string(2000, 'x'), 0, 1, {{0, 1}}},
        {"no end record", Data(0x0000, {1, 2}), 0, 2, {{0, 1}, {1, 2}}},
        {"record of 255 bytes", Data(0x0000, std::vector<uint8_t>(255, 0x42)) + "\n" + Eof(), 0, 255, [] {
             Bytes b;
             // 255 is the largest count that the one-byte count field can express.
             for (uint32_t a = 0; a < 255; ++a) b[a] = 0x42;
             return b;
         }()},
        {"data up to the last address", Linear(0xFFFF) + "\n" + Data(0xFFFE, {1, 2}) + "\n" + Eof(), 0xFFFFFFFE, 2,
         {{0xFFFFFFFE, 1}, {0xFFFFFFFF, 2}}},
    };
}

TEST(IntelHexTest, LoadsImages) {
    for (const LoadCase& c : LoadCases()) {
        HexFile file(c.text);
        DataOptions image{};
        ASSERT_EQ(LoadHexFile(file.path(), &image), RESULT_SUCCESS) << c.name;
        ExpectImage(image, c);
        ReleaseHexImage(&image);
    }
}

// Each text is judged twice: parserResult is what the size pass alone returns, while LoadHexFile
// must refuse every case with the same code. Files without any data byte therefore scan
// successfully and still fail to load.
struct RefusedCase {
    const char* name;
    std::string text;
    int parserResult;  // of the size pass
};

std::vector<RefusedCase> RefusedCases() {
    std::string badChecksum = Data(0x0000, {1, 2});
    // Picks a digit that surely differs from the present one. Here the checksum FB becomes F0.
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    std::string nonHex = Data(0x0000, {0x12, 0x34});
    // Index 9 is the first data digit: the colon is at 0, the count at 1 to 2, the address at 3 to
    // 6 and the type at 7 to 8.
    nonHex[9] = 'G';
    // The two byte count cases carry checksums that match their altered count, for example
    // 05+01+02+03+04 = 0x0F and so F1. Only the length can make them fail, not the checksum.
    return {
        {"empty file", "", RESULT_SUCCESS},
        {"only blanks", " \n\t\r\n", RESULT_SUCCESS},
        {"end record only", Eof() + "\n", RESULT_SUCCESS},
        {"no data records", Linear(0x0001) + "\n" + Record(0x05, 0, {0, 0, 0, 0}) + "\n" + Eof(), RESULT_SUCCESS},
        {"only empty data records", Data(0x0010, {}) + "\n" + Eof(), RESULT_SUCCESS},
        {"checksum error", badChecksum + "\n" + Eof(), RESULT_HEX_CHECKSUM_ERROR},
        {"record type 06", Data(0x0000, {1}) + "\n" + Record(0x06, 0, {}) + "\n" + Eof(), RESULT_HEX_UNKNOWN_RECORD},
        {"token without colon", Data(0x0000, {1}) + "\nhello\n" + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"non-hex character", nonHex + "\n" + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"byte count larger than the data", ":0500000001020304F1" + std::string("\n") + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"byte count smaller than the data", ":0200000001020304F4" + std::string("\n") + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"trailing unpaired character", Data(0x0000, {1}) + "0\n" + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"record shorter than its frame", ":00000001\n", RESULT_HEX_SYNTAX_ERROR},
        {"overlong record", ":" + std::string(1100, '0') + "\n" + Eof(), RESULT_HEX_SYNTAX_ERROR},
        {"extended address without its value", Record(0x04, 0, {1}) + "\n" + Data(0, {1}), RESULT_HEX_SYNTAX_ERROR},
        {"data beyond the address space", Linear(0xFFFF) + "\n" + Data(0xFFFF, {1, 2}) + "\n" + Eof(),
         RESULT_HEX_BUFFER_OVERFLOW},
    };
}

TEST(IntelHexTest, RefusesBadFilesWithSizeError) {
    for (const RefusedCase& c : RefusedCases()) {
        HexFile file(c.text);
        uint32_t lowest = 0;
        uint64_t end = 0;
        EXPECT_EQ(ScanIntelHexFile(file.path(), &lowest, &end), c.parserResult) << c.name;
        // The nonzero start and size serve as marks: a refused load must leave both as they were.
        DataOptions image{0x1234, 0x5678, nullptr, nullptr};
        EXPECT_EQ(LoadHexFile(file.path(), &image), RESULT_HEX_SIZE_ERROR) << c.name;
        EXPECT_EQ(image.StartAddress, 0x1234u) << c.name;
        EXPECT_EQ(image.ImageSize, 0x5678u) << c.name;
        EXPECT_EQ(image.Data, nullptr) << c.name;
    }
}

// Data spread wider than any target memory are refused with 25 after the size pass, before
// the image is allocated; a span of exactly the bound loads.
TEST(IntelHexTest, RefusesSpansWiderThanAnyMemory) {
    // The bound is 0x4000000 bytes. Data at 0 and 0x03FFFFFF span exactly that much, data at 0 and
    // 0x04000000 one byte more.
    const struct {
        const char* name;
        std::string text;
        int result;
        uint32_t size;
    } cases[] = {
        {"data at 0x01000000 and 0xFFFFFFF0",
         Linear(0x0100) + "\n" + Data(0, {1}) + "\n" + Linear(0xFFFF) + "\n" + Data(0xFFF0, {2}) + "\n" + Eof(),
         RESULT_DATA_BUFFER_ALLOC_FAILED, 0},
        {"one byte past the bound", Data(0, {1}) + "\n" + Linear(0x0400) + "\n" + Data(0, {2}) + "\n" + Eof(),
         RESULT_DATA_BUFFER_ALLOC_FAILED, 0},
        {"exactly the bound", Data(0, {1}) + "\n" + Linear(0x03FF) + "\n" + Data(0xFFFF, {2}) + "\n" + Eof(),
         RESULT_SUCCESS, 0x4000000},
    };
    for (const auto& c : cases) {
        HexFile file(c.text);
        DataOptions image{0x1234, 0x5678, nullptr, nullptr};
        ASSERT_EQ(LoadHexFile(file.path(), &image), c.result) << c.name;
        // After a refusal the mark 0x5678 must still be there, so the size field of those cases is
        // not used.
        EXPECT_EQ(image.ImageSize, c.result == RESULT_SUCCESS ? c.size : 0x5678u) << c.name;
        if (c.result == RESULT_SUCCESS) {
            EXPECT_EQ(image.Data[0], 1);
            EXPECT_EQ(image.Data[c.size - 1], 2);
            ReleaseHexImage(&image);
        } else {
            EXPECT_EQ(image.Data, nullptr) << c.name;
        }
    }
}

// Without data the lowest address stays at its maximum and the end is 1, so lowest lies above end.
// A caller has to recognise this state before it subtracts the two.
TEST(IntelHexTest, SizePassWithoutDataGivesEndOne) {
    HexFile file(Eof());
    uint32_t lowest = 0;
    uint64_t end = 0;
    ASSERT_EQ(ScanIntelHexFile(file.path(), &lowest, &end), RESULT_SUCCESS);
    EXPECT_EQ(lowest, 0xFFFFFFFFu);
    EXPECT_EQ(end, 1u);
}

TEST(IntelHexTest, MissingFile) {
    DataOptions image{};
    EXPECT_EQ(ScanIntelHexFile("/tmp/transport-no-such-file.hex", nullptr, nullptr), RESULT_HEX_OPEN_FAILED);
    EXPECT_EQ(LoadHexFile("/tmp/transport-no-such-file.hex", &image), RESULT_HEX_SIZE_ERROR);
    EXPECT_EQ(LoadHexFile(nullptr, &image), RESULT_HEX_SIZE_ERROR);
    // On Linux a directory can be opened for reading, and only reading from it fails. It must
    // still be reported as a file that can't be opened.
    EXPECT_EQ(ScanIntelHexFile("/tmp", nullptr, nullptr), RESULT_HEX_OPEN_FAILED);
}

TEST(IntelHexTest, LoadPassChecksTheBuffer) {
    HexFile file(Data(0x0100, {1, 2, 3, 4}) + "\n" + Eof());
    std::vector<uint8_t> buffer(16, 0);
    // Filled with 0xAA so that bits which are not cleared show up.
    std::vector<uint8_t> inUse(3, 0xAA);
    // Data below the base wraps to a large offset.
    EXPECT_EQ(ReadIntelHexFile(file.path(), buffer.data(), inUse.data(), 16, 0xFF, 0x0200, nullptr, nullptr),
              RESULT_HEX_READ_BUFFER_OVERFLOW);
    // The record starts inside but ends past the buffer.
    EXPECT_EQ(ReadIntelHexFile(file.path(), buffer.data(), inUse.data(), 3, 0xFF, 0x0100, nullptr, nullptr),
              RESULT_HEX_BUFFER_OVERFLOW);
    // It fits: the rest is filled and the in-use bits of the rest cleared.
    ASSERT_EQ(ReadIntelHexFile(file.path(), buffer.data(), inUse.data(), 16, 0xEE, 0x00FE, nullptr, nullptr),
              RESULT_SUCCESS);
    // With base 0x00FE the record at 0x0100 starts at offset 2 and covers offsets 2 to 5.
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0xEE, 0xEE, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                            0xEE, 0xEE}));
    // Bits 2 to 5 give 0x3C. Sixteen bits fit into two bytes, yet the third is cleared as well, so
    // a map needs size / 8 + 1 bytes.
    EXPECT_EQ(inUse, (std::vector<uint8_t>{0x3C, 0x00, 0x00}));
}

TEST(IntelHexTest, RecordsAcrossReadBlocks) {
    // Well over one read block, with records of varying length so that records straddle
    // the block boundaries at different places.
    std::string paged;
    Bytes expected;
    uint32_t address = 0;
    uint8_t value = 0;
    // Several 64 KiB pages, each opened by an extended linear address record.
    for (int i = 0; paged.size() < 3u * 1024 * 1024; ++i) {
        std::vector<uint8_t> data(1 + i % 32);
        // A record must not cross a 64 KiB page, since its address field has only 16 bits. At
        // 0xFFF0 a record of 20 bytes moves to 0x10000, and the skipped bytes become a gap that
        // has to read 0xFF.
        if ((address & 0xFFFF) + data.size() > 0x10000) address = (address + 0x10000) & 0xFFFF0000;
        // Also true when the previous record ended exactly on the page boundary, and for the very
        // first record.
        if ((address & 0xFFFF) == 0) paged += Linear(static_cast<uint16_t>(address >> 16)) + "\n";
        for (size_t j = 0; j < data.size(); ++j) {
            data[j] = value++;
            expected[address + static_cast<uint32_t>(j)] = data[j];
        }
        // Every third record gets a longer separator, which shifts the following ones further
        // against the read blocks.
        paged += Data(static_cast<uint16_t>(address), data) + (i % 3 ? "\n" : "\r\n  ");
        address += static_cast<uint32_t>(data.size());
    }
    paged += Eof();
    HexFile file(paged);
    DataOptions image{};
    ASSERT_EQ(LoadHexFile(file.path(), &image), RESULT_SUCCESS);
    ASSERT_EQ(image.StartAddress, 0u);
    const uint32_t end = expected.rbegin()->first + 1;
    ASSERT_EQ(image.ImageSize, end);
    // Differences are counted, not reported one by one, so that a shifted image gives one failure
    // instead of a flood of them.
    size_t mismatches = 0;
    for (uint32_t k = 0; k < end; ++k) {
        const auto given = expected.find(k);
        const uint8_t want = given == expected.end() ? 0xFF : given->second;
        if (image.Data[k] != want || InUse(image, k) != (given != expected.end())) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
    ReleaseHexImage(&image);
    EXPECT_EQ(image.Data, nullptr);
}

// The second argument is the number of digits to read: of "12345" only the first two count, and
// zero digits give 0.
TEST(IntelHexTest, HexToValue) {
    EXPECT_EQ(HexToValue("1aF", 3), 0x1AFu);
    EXPECT_EQ(HexToValue("FFFFFFFF", 8), 0xFFFFFFFFu);
    EXPECT_EQ(HexToValue("12345", 2), 0x12u);
    EXPECT_EQ(HexToValue("9", 0), 0u);
}

}  // namespace
