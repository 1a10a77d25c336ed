/*
 * Reads a mono 8 kHz wave file in ADPCM, A-law or u-law and hands its sample bytes out one by one.
 * The constructor does the entire reading: it checks the header, walks the chunks to the data
 * chunk and, unless only the header is wanted, loads the samples. The first failed check ends the
 * reading and leaves its code and text in ReadError and ReadErrorText, which have to be looked at
 * before the samples are used.
 */
#include "WavFile.h"

#include "RegularFile.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// 12 bytes up to and including WAVE, 8 of the fmt chunk's header and 16 of its contents.
constexpr std::size_t HeaderSize = 36;
constexpr std::size_t ChunkHeaderSize = 8;
// The data chunk must be among this many chunk headers after the fmt chunk.
constexpr int MaxChunks = 10;

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Long(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Moves the file position forward; moving past the end is not an error (the next read fails).
bool Skip(std::FILE* file, int64_t distance)
{
    return fseeko(file, static_cast<off_t>(distance), SEEK_CUR) == 0;
}

}  // namespace

WavFile::WavFile(const std::string& fileName, bool headerOnly)
{
    Read(fileName, headerOnly);
}

WavFile::~WavFile() = default;

void WavFile::Fail(int32_t code, const std::string& text)
{
    ReadError = code;
    ReadErrorText = text;
}

void WavFile::Read(const std::string& fileName, bool headerOnly)
{
    std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[HeaderSize]);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[ChunkHeaderSize]);
    if (!header || !chunk)
        return Fail(257, "Unable to get more memory");

    // Only a regular file is read: a FIFO, a device or a folder cannot be opened.
    FileFailure failure = FileFailure::None;
    const int fd = OpenRegularFile(QString::fromStdString(fileName), WavFileLimit, failure);
    std::unique_ptr<std::FILE, FileCloser> file(fd < 0 ? nullptr : ::fdopen(fd, "rb"));
    // fdopen takes the descriptor over only on success; after a failure it must be closed here,
    // while otherwise fclose closes both.
    if (fd >= 0 && !file)
        ::close(fd);
    if (!file)
        return Fail(258, "Unable to open file:" + fileName);
    if (std::fread(header.get(), 1, HeaderSize, file.get()) != HeaderSize)
        return Fail(259, "Unable to read wav header");
    if (std::memcmp(header.get(), "RIFF", 4) != 0)
        return Fail(260, "bad RIFF format");
    if (std::memcmp(header.get() + 8, "WAVE", 4) != 0)
        return Fail(261, "bad WAVE format");
    if (std::memcmp(header.get() + 12, "fmt", 3) != 0)
        return Fail(262, "bad fmt format");

    const uint16_t formatTag = Word(header.get() + 20);
    if (formatTag != 2 && formatTag != 6 && formatTag != 7)
        return Fail(263, "Non valid codec used - only Adpcm, Alaw and uLaw are allowed");
    // Set before the remaining checks, so a filled FormatTag is no sign of an accepted file.
    FormatTag = formatTag;
    const uint16_t bitsPerSample = Word(header.get() + 34);
    if (bitsPerSample != 4 && bitsPerSample != 8)
        return Fail(264, "bad number of bits per sample only 4 and 8 are allowed");
    if (Long(header.get() + 24) != 8000)
        return Fail(264, "Not 8Khz sampling");
    if (Word(header.get() + 22) != 1)
        return Fail(264, "Only one channel is allowed");

    // The 36 bytes read hold 16 bytes of the fmt chunk; skip the rest of it.
    const int64_t fmtSize = Long(header.get() + 16);
    // A fmt chunk of 20 bytes leaves 4 to skip, one of 16 none.
    if (!Skip(file.get(), fmtSize - 16))
        return Fail(265, "Only to seek data - no samples?");

    bool found = false;
    for (int headers = 0; headers < MaxChunks && !found; ++headers) {
        if (std::fread(chunk.get(), 1, ChunkHeaderSize, file.get()) != ChunkHeaderSize)
            return Fail(267, "cant read chunk");
        if (std::memcmp(chunk.get(), "data", 4) == 0)
            found = true;
        else if (!Skip(file.get(), Long(chunk.get() + 4)))  // no rounding to an even size
            return Fail(268, "cant seek more samples");
    }
    if (!found)
        return Fail(266, "too many chunks");

    SampleByteCount = static_cast<int32_t>(Long(chunk.get() + 4));
    if (SampleByteCount > MaxSampleBytes)
        return Fail(269, "too many samples in wav files");
    // SampleByteCount is already set here but no samples are loaded, so NextSampleByte must not be
    // called after a header-only read.
    if (headerOnly)
        return;

    // A negative count cannot be allocated; a count of 0 reads no block.
    const std::size_t count = SampleByteCount > 0 ? static_cast<std::size_t>(SampleByteCount) : 0;
    std::vector<uint8_t> readBuffer;
    try {
        readBuffer.resize(count);
    } catch (const std::bad_alloc&) {
        return Fail(269, "cant allocate memory for wav file - too large?");
    }
    // Lengths from 0x80000000 up became negative in the cast and passed the limit test, so a full
    // read stops them here.
    if (SampleByteCount < 0)
        return Fail(269, "cant allocate memory for wav file - too large?");
    std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[count == 0 ? 1 : count]);
    if (!samples)
        return Fail(270, "cant allocate memory for wav file - too large?");
    // With one item of count bytes, fread returns 1 only when the data is complete, so a file cut
    // short fails; so does an empty data chunk.
    if (count == 0 || std::fread(readBuffer.data(), count, 1, file.get()) != 1)
        return Fail(271, "cant read wbuff");
    std::memcpy(samples.get(), readBuffer.data(), count);
    // Handed over only after a complete read, so a failed one leaves no partial samples behind.
    SampleData = std::move(samples);
    ReadPosition = 0;
}

// Reading past the last sample, or without loaded samples, ends the entire program, so callers
// must take at most SampleByteCount bytes.
uint8_t WavFile::NextSampleByte()
{
    if (!SampleData || SampleByteCount <= 0 || ReadPosition >= SampleByteCount)
        std::exit(1);
    return SampleData[static_cast<std::size_t>(ReadPosition++)];
}
