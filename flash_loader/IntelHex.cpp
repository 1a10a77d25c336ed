/*
 * Reads an Intel-hex file into a flat memory image with a bitmap of the bytes that the file really
 * sets. LoadHexFile runs the same reader twice: a size pass finds the lowest address and the end,
 * then a second pass fills buffers allocated to fit. In each pass TokenReader cuts the file into
 * tokens, DecodeRecord checks and decodes one token, and ReadIntelHexFile applies the record. Two
 * lookup tables turn characters into values, so that large files decode quickly.
 */
#include "IntelHex.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "FileOpening.h"
#include "ResultCodes.h"

namespace {

// Lies outside 0 to 15, so it cannot be mistaken for a digit's value.
constexpr uint8_t NOT_A_DIGIT = 0xFF;
constexpr size_t READ_BLOCK_SIZE = 1 << 20;

// Record types.
constexpr uint8_t DATA_RECORD = 0x00;
constexpr uint8_t END_OF_FILE_RECORD = 0x01;
constexpr uint8_t EXTENDED_SEGMENT_ADDRESS_RECORD = 0x02;
constexpr uint8_t START_SEGMENT_ADDRESS_RECORD = 0x03;
constexpr uint8_t EXTENDED_LINEAR_ADDRESS_RECORD = 0x04;
constexpr uint8_t START_LINEAR_ADDRESS_RECORD = 0x05;

// ':' and the pairs LL AAAA TT CC around the data.
constexpr size_t RECORD_FRAME_CHARACTERS = 11;

constexpr std::array<uint8_t, 256> MakeDigitTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = NOT_A_DIGIT;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 10);
    return table;
}
constexpr std::array<uint8_t, 256> DigitValue = MakeDigitTable();

// Value of every pair of characters taken as two hex digits, in the byte order of memory;
// PAIR_INVALID marks a pair with a character that is not a digit.
constexpr uint16_t PAIR_INVALID = 0x100;
// The index is the two characters copied as they lie in memory, so filling and lookup agree on any
// byte order. The pair "3A" yields 0x3A. The table is built at program start from DigitValue,
// which is already complete at compile time.
const std::array<uint16_t, 65536> PairValue = [] {
    std::array<uint16_t, 65536> table{};
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const uint8_t high = DigitValue[first];
            const uint8_t low = DigitValue[second];
            const uint8_t chars[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
            uint16_t key;
            std::memcpy(&key, chars, 2);
            table[key] = high == NOT_A_DIGIT || low == NOT_A_DIGIT ? PAIR_INVALID
                                                                   : static_cast<uint16_t>(high << 4 | low);
        }
    }
    return table;
}();

// Sets the in-use bits of offsets first to last.
void MarkInUse(uint8_t* inUse, uint64_t first, uint64_t last) {
    // Single bits up to a byte boundary, then whole bytes, then the rest. For offsets 5 to 18 this
    // sets bits 5 to 7, writes 0xFF for 8 to 15 and sets bits 16 to 18.
    for (; first <= last && (first & 7) != 0; ++first) inUse[first >> 3] |= static_cast<uint8_t>(1u << (first & 7));
    for (; first + 7 <= last; first += 8) inUse[first >> 3] = 0xFF;
    for (; first <= last; ++first) inUse[first >> 3] |= static_cast<uint8_t>(1u << (first & 7));
}

// The characters that separate records: those that scanf's %s skips.
constexpr bool IsSeparator(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* SkipSeparators(const char* p, const char* end) {
    while (p < end && IsSeparator(static_cast<uint8_t>(*p))) ++p;
    return p;
}

// True when one of the eight bytes is below 0x21, the range of every separator.
constexpr bool HasByteBelow0x21(uint64_t bytes) {
    constexpr uint64_t ones = 0x0101010101010101;
    // Subtracting 0x21 sets the top bit of a smaller byte: 0x0A becomes 0xE9, while '0' (0x30)
    // becomes 0x0F. ~bytes drops those that had the top bit before. A borrow can mark a neighbour
    // wrongly, but only beside a real hit, so the yes or no is exact.
    return ((bytes - ones * 0x21) & ~bytes & ones * 0x80) != 0;
}

// First separator at or after p, or end. Records are long runs of digits, so eight bytes
// at a time are checked for a candidate before the exact test.
const char* FindSeparator(const char* p, const char* end) {
    while (end - p >= 8) {
        uint64_t bytes;
        // memcpy allows the load from an unaligned address.
        std::memcpy(&bytes, p, 8);
        if (HasByteBelow0x21(bytes)) break;
        p += 8;
    }
    while (p < end && !IsSeparator(static_cast<uint8_t>(*p))) ++p;
    return p;
}

enum class TokenResult { Token, EndOfFile, TooLong, ReadError };

// Reads the file in large blocks and hands out its whitespace-separated tokens. A token that
// lies inside one block is handed out in place; one that spans two blocks is collected in
// StrLine, the token buffer.
class TokenReader {
public:
    // Takes over the descriptor and closes it in the destructor. Copying is disabled because a
    // second owner would close it again.
    explicit TokenReader(int fd) : fd_(fd), block_(new char[READ_BLOCK_SIZE]) {}
    ~TokenReader() { ::close(fd_); }
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;

    // Hands out the next token, which stays valid until the next call: that call may refill the
    // block or overwrite StrLine.
    TokenResult Next(const char** token, size_t* length) {
        size_t collected = 0;
        for (;;) {
            if (pos_ == fill_) {
                if (!Refill()) return TokenResult::ReadError;
                // At the end of the file a token without a closing separator is still delivered;
                // the call after it reports EndOfFile.
                if (fill_ == 0) return Finish(collected, token, length);
            }
            const char* const block = block_.get();
            // Separators are skipped only before a token. Once a part is collected, a separator at
            // the start of the new block means that the token is complete.
            if (collected == 0) {
                pos_ = static_cast<size_t>(SkipSeparators(block + pos_, block + fill_) - block);
                if (pos_ == fill_) continue;
            }
            const size_t start = pos_;
            pos_ = static_cast<size_t>(FindSeparator(block + pos_, block + fill_) - block);
            const size_t piece = pos_ - start;
            // Checked before the copy, so an endless run of characters stops here. The limit also
            // keeps the decoded bytes within Record's array.
            if (collected + piece > HEX_MAX_RECORD_LENGTH) return TokenResult::TooLong;
            if (pos_ < fill_ && collected == 0) {
                *token = block_.get() + start;
                *length = piece;
                return TokenResult::Token;
            }
            // A token that touches the block's end may go on in the next one, so it is copied
            // first. ":0000" followed by "0001FF" after the refill gives one token of 11
            // characters.
            std::memcpy(StrLine + collected, block_.get() + start, piece);
            collected += piece;
            if (pos_ < fill_) return Finish(collected, token, length);
        }
    }

private:
    bool Refill() {
        pos_ = 0;
        fill_ = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, block_.get(), READ_BLOCK_SIZE);
            if (n >= 0) {
                fill_ = static_cast<size_t>(n);
                return true;
            }
            // A read interrupted by a signal is repeated; other errors end the reading.
            if (errno != EINTR) {
                readFailed_ = true;
                return false;
            }
        }
    }

    TokenResult Finish(size_t collected, const char** token, size_t* length) {
        if (collected == 0) return TokenResult::EndOfFile;
        *token = StrLine;
        *length = collected;
        return TokenResult::Token;
    }

    int fd_;
    std::unique_ptr<char[]> block_;
    size_t pos_ = 0;
    size_t fill_ = 0;
    bool readFailed_ = false;
    char StrLine[HEX_TOKEN_BUFFER_SIZE];
};

struct Record {
    uint8_t ByteCount;
    uint16_t Address;
    uint8_t Type;
    uint8_t Bytes[HEX_MAX_RECORD_LENGTH / 2];  // LL AAAA TT data CC, decoded
    const uint8_t* Data() const { return Bytes + 4; }
};

// Checks and decodes one record token; 0, 18 or 22.
int DecodeRecord(const char* token, size_t length, Record* record) {
    if (token[0] != ':') return RESULT_HEX_SYNTAX_ERROR;
    if (length < RECORD_FRAME_CHARACTERS) return RESULT_HEX_SYNTAX_ERROR;
    // An even length leaves the last character out of the pairs. Such a token cannot pass the
    // length check at the end, because 11 + 2 * ByteCount is odd.
    const size_t pairs = (length - 1) / 2;
    uint8_t sum = 0;
    for (size_t i = 0; i < pairs; ++i) {
        uint16_t key;
        std::memcpy(&key, token + 1 + 2 * i, 2);
        const uint16_t value = PairValue[key];
        if (value == PAIR_INVALID) return RESULT_HEX_SYNTAX_ERROR;
        record->Bytes[i] = static_cast<uint8_t>(value);
        sum = static_cast<uint8_t>(sum + value);
    }
    // The checksum byte brings the sum of all bytes to 0 modulo 256. For ":02000000ABCD86", 02 +
    // AB + CD + 86 is 0x200, whose low byte is 0.
    if (sum != 0) return RESULT_HEX_CHECKSUM_ERROR;
    record->ByteCount = record->Bytes[0];
    record->Address = static_cast<uint16_t>(record->Bytes[1] << 8 | record->Bytes[2]);
    record->Type = record->Bytes[3];
    // The byte count must match the digits that the record carries, so that no data is
    // taken from beyond the record.
    if (length != RECORD_FRAME_CHARACTERS + 2u * record->ByteCount) return RESULT_HEX_SYNTAX_ERROR;
    return RESULT_SUCCESS;
}

int OpenHexFile(const char* fileName) {
    const int fd = OpenInputDescriptor(fileName);
    // Only a hint for read-ahead, so its result is ignored.
    if (fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

}  // namespace

uint32_t HexToValue(const char* text, int n) {
    uint32_t value = 0;
    uint32_t weight = 1;
    for (int i = n - 1; i >= 0; --i) {
        const uint8_t digit = DigitValue[static_cast<uint8_t>(text[i])];
        // A character that is no digit counts as 0 but keeps its place: "1G2" gives 0x102. With
        // more than eight characters the weight wraps to 0, so the last eight decide.
        if (digit != NOT_A_DIGIT) value += digit * weight;
        weight *= 16;
    }
    return value;
}

// A bufferLength of 0 selects the size pass, which uses neither buffer nor inUse and works with
// absolute addresses. Otherwise inUse must hold bufferLength / 8 + 1 bytes, and offsets count from
// baseAddress.
int ReadIntelHexFile(const char* fileName, uint8_t* buffer, uint8_t* inUse, size_t bufferLength,
                     uint8_t fillByte, uint32_t baseAddress, uint32_t* lowestAddress,
                     uint64_t* endAddress) {
    const int fd = OpenHexFile(fileName);
    if (fd < 0) return RESULT_HEX_OPEN_FAILED;
    const bool sizePass = bufferLength == 0;
    if (sizePass) baseAddress = 0;
    auto reader = std::make_unique<TokenReader>(fd);
    auto record = std::make_unique<Record>();

    if (!sizePass) {
        std::memset(buffer, fillByte, bufferLength);
        std::memset(inUse, 0, bufferLength / 8 + 1);
    }
    // Without data these stay at 0xFFFFFFFF and 0, so the end comes out as 1, below the lowest
    // address, which LoadHexFile takes as an empty file.
    uint32_t lowest = 0xFFFFFFFF;
    uint64_t highestOffset = 0;
    uint32_t extendedAddress = 0;

    bool endOfFileRecord = false;
    while (!endOfFileRecord) {
        const char* token = nullptr;
        size_t length = 0;
        const TokenResult next = reader->Next(&token, &length);
        if (next == TokenResult::EndOfFile) break;
        if (next == TokenResult::ReadError) return RESULT_HEX_OPEN_FAILED;
        if (next == TokenResult::TooLong) return RESULT_HEX_SYNTAX_ERROR;

        const int decoded = DecodeRecord(token, length, record.get());
        if (decoded != RESULT_SUCCESS) return decoded;

        const uint8_t count = record->ByteCount;
        switch (record->Type) {
        case DATA_RECORD: {
            // A record without data bytes adds no address to the image.
            if (count == 0) break;
            const uint32_t offset = extendedAddress + record->Address - baseAddress;
            // The sum is made in 64 bits so that a record running past 4 GiB is noticed and does
            // not wrap.
            const uint64_t lastOffset = uint64_t{offset} + count - 1;
            if (sizePass) {
                if (lastOffset > 0xFFFFFFFF) return RESULT_HEX_BUFFER_OVERFLOW;
                if (lastOffset > highestOffset) highestOffset = lastOffset;
                if (offset < lowest) lowest = offset;
                break;
            }
            // The code tells the two cases apart. With a buffer of 16 bytes, offset 17 is refused
            // here, while 8 bytes at offset 12 fail the check below.
            if (offset > bufferLength) return RESULT_HEX_READ_BUFFER_OVERFLOW;
            if (lastOffset > highestOffset) highestOffset = lastOffset;
            if (highestOffset >= bufferLength) return RESULT_HEX_BUFFER_OVERFLOW;
            // Where records overlap, the later one wins.
            std::memcpy(buffer + offset, record->Data(), count);
            MarkInUse(inUse, offset, lastOffset);
            break;
        }
        case END_OF_FILE_RECORD:
            // Whatever follows this record is not read. A file that ends without one is accepted
            // as well.
            endOfFileRecord = true;
            break;
        case EXTENDED_SEGMENT_ADDRESS_RECORD:
        case EXTENDED_LINEAR_ADDRESS_RECORD: {
            if (count < 2) return RESULT_HEX_SYNTAX_ERROR;
            const uint32_t value = uint32_t{record->Data()[0]} << 8 | record->Data()[1];
            // The new base replaces the old one, whichever type set it. A value of 0x1000 gives
            // 0x10000 as a segment and 0x10000000 as a linear address.
            extendedAddress = record->Type == EXTENDED_SEGMENT_ADDRESS_RECORD ? value << 4 : value << 16;
            break;
        }
        case START_SEGMENT_ADDRESS_RECORD:
        case START_LINEAR_ADDRESS_RECORD:
            break;
        default:
            return RESULT_HEX_UNKNOWN_RECORD;
        }
    }
    if (lowestAddress) *lowestAddress = lowest;
    // One past the last byte, which can be 0x100000000 and therefore needs 64 bits.
    if (endAddress) *endAddress = highestOffset + 1;
    return RESULT_SUCCESS;
}

int ScanIntelHexFile(const char* fileName, uint32_t* lowestAddress, uint64_t* endAddress) {
    return ReadIntelHexFile(fileName, nullptr, nullptr, 0, 0xFF, 0, lowestAddress, endAddress);
}

// Fills *image on success alone. Errors of the two passes are folded into one code each, so the
// caller cannot see whether the syntax, a checksum or the file access failed.
int LoadHexFile(const char* fileName, DataOptions* image) {
    uint32_t lowest = 0;
    uint64_t end = 0;
    if (ScanIntelHexFile(fileName, &lowest, &end) != RESULT_SUCCESS) return RESULT_HEX_SIZE_ERROR;
    // A file without any data leaves the end at or below the lowest address; an image must
    // also fit the 32-bit size.
    if (end <= lowest || end - lowest > 0xFFFFFFFF) return RESULT_HEX_SIZE_ERROR;
    if (end - lowest > HEX_MAX_IMAGE_SPAN) return RESULT_DATA_BUFFER_ALLOC_FAILED;

    const uint32_t imageSize = static_cast<uint32_t>(end - lowest);
    // The spare bytes give ProgramSector the second half of the last word when the size is odd.
    const size_t bufferLength = size_t{imageSize} + 3;
    auto* data = static_cast<uint8_t*>(std::malloc(bufferLength));
    if (data == nullptr) return RESULT_DATA_BUFFER_ALLOC_FAILED;
    auto* inUse = static_cast<uint8_t*>(std::malloc((bufferLength >> 3) + 1));
    if (inUse == nullptr) {
        std::free(data);
        return RESULT_INUSE_BUFFER_ALLOC_FAILED;
    }
    // lowest becomes offset 0, and the bounds are checked anew in this pass.
    if (ReadIntelHexFile(fileName, data, inUse, bufferLength, 0xFF, lowest, nullptr, nullptr) !=
        RESULT_SUCCESS) {
        std::free(data);
        std::free(inUse);
        return RESULT_HEX_READ_ERROR;
    }
    if (imageSize & 1) std::memset(data + imageSize, 0xFF, 3);

    image->StartAddress = lowest;
    image->ImageSize = imageSize;
    image->Data = data;
    image->InUse = inUse;
    return RESULT_SUCCESS;
}

// The pointers are cleared, so a second call does nothing; the start address and size stay as they
// were.
void ReleaseHexImage(DataOptions* image) {
    std::free(image->Data);
    std::free(image->InUse);
    image->Data = nullptr;
    image->InUse = nullptr;
}
