// The WAV prompt reader: accepted files, every refusal with its code and text, damaged files
// that must not be read past their end, and the full read of the samples.

#include "RegularFile.h"
#include "UnreadableFiles.h"
#include "WavBuilder.h"
#include "WavFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace wavtest;

namespace {

class WavFileTest : public ::testing::Test {
protected:
    // Each call overwrites the same prompt.wav, so a test that writes twice must be done with the
    // first file by then.
    std::string Write(const Bytes& bytes)
    {
        const std::string path = dir.path().toStdString() + "/prompt.wav";
        WriteFile(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

// One damaged file and the error it must give. The cut comes before the patch, so a patch position
// has to lie inside the shortened data.
struct RefusalCase {
    const char* name;
    WavLayout layout;
    // Applied to the built bytes: a cut length (0 keeps all) and a byte to overwrite.
    std::size_t cutTo;
    // A negative position means no byte is patched, and patchValue is then ignored.
    int patchAt;
    uint8_t patchValue;
    int code;
    const char* text;
};

// GoogleTest finds this by argument type and shows the case name in failure messages instead of a
// raw byte dump.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Starts from a valid layout with 10 samples and applies the change last, so a case states only
// what differs. The plain function pointer accepts lambdas without captures only.
WavLayout With(void (*change)(WavLayout&))
{
    WavLayout layout;
    layout.samples = Samples(10);
    change(layout);
    return layout;
}

// Offsets follow from the built header: RIFF starts at 0, WAVE at 8, fmt at 12, and the first
// chunk after a 16-byte fmt at 36. A cut to 35 therefore loses the last header byte, while a cut
// to 40 keeps the data id but not its size. EmptyFile keeps one byte because 0 would mean no cut.
std::vector<RefusalCase> RefusalCases()
{
    const WavLayout good = With([](WavLayout&) {});
    // In DataTooLarge only 10 sample bytes are stored, yet the code is 269 and not the 271 of a
    // failed sample read: the size field is judged before the samples are read.
    return {
        {"ShortHeader", good, 35, -1, 0, 259, "Unable to read wav header"},
        {"EmptyFile", good, 1, -1, 0, 259, "Unable to read wav header"},
        {"NotRiff", good, 0, 0, 'X', 260, "bad RIFF format"},
        {"NotWave", good, 0, 10, 'X', 261, "bad WAVE format"},
        {"NotFmt", good, 0, 14, 'X', 262, "bad fmt format"},
        {"PcmCodec", With([](WavLayout& s) { s.formatTag = 1; }), 0, -1, 0, 263,
         "Non valid codec used - only Adpcm, Alaw and uLaw are allowed"},
        {"SixteenBits", With([](WavLayout& s) { s.bitsPerSample = 16; }), 0, -1, 0, 264,
         "bad number of bits per sample only 4 and 8 are allowed"},
        {"SixteenKhz", With([](WavLayout& s) { s.sampleRate = 16000; }), 0, -1, 0, 264, "Not 8Khz sampling"},
        {"Stereo", With([](WavLayout& s) { s.channels = 2; }), 0, -1, 0, 264, "Only one channel is allowed"},
        // Bits are checked before the rate, the rate before the channels.
        {"BitsBeforeRate", With([](WavLayout& s) { s.bitsPerSample = 16; s.sampleRate = 1; s.channels = 2; }), 0, -1, 0, 264,
         "bad number of bits per sample only 4 and 8 are allowed"},
        {"TenChunksWithoutData", With([](WavLayout& s) { s.chunksBeforeData.assign(10, {"LIST", Bytes(2, 0)}); }), 0, -1, 0,
         266, "too many chunks"},
        // A file that ends inside a skipped chunk fails at the next header.
        {"EndsInsideSkippedChunk", With([](WavLayout& s) { s.chunksBeforeData = {{"fact", Bytes(40, 0)}}; }), 36 + 8 + 20,
         -1, 0, 267, "cant read chunk"},
        {"EndsBeforeDataHeader", good, 40, -1, 0, 267, "cant read chunk"},
        {"DataTooLarge", With([](WavLayout& s) { s.dataSizeField = 0x40001; }), 0, -1, 0, 269,
         "too many samples in wav files"},
    };
}

class WavRefusals : public WavFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WavRefusals, GivesItsCodeAndText)
{
    const RefusalCase& c = GetParam();
    Bytes bytes = Build(c.layout);
    if (c.cutTo)
        bytes.resize(c.cutTo);
    if (c.patchAt >= 0)
        bytes[static_cast<std::size_t>(c.patchAt)] = c.patchValue;
    const std::string path = Write(bytes);
    // Each of these faults must be reported alike in both modes, so the header-only pass already
    // walks the chunks up to the data header.
    for (bool headerOnly : {true, false}) {
        const WavFile wav(path, headerOnly);
        EXPECT_EQ(wav.GetReadError(), c.code) << (headerOnly ? "header only" : "full");
        EXPECT_EQ(wav.GetReadErrorText(), c.text);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, WavRefusals, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavFileTest, MissingFileNamesItWithoutBlank)
{
    const std::string path = dir.path().toStdString() + "/none.wav";
    const WavFile wav(path, true);
    EXPECT_EQ(wav.GetReadError(), 258);
    EXPECT_EQ(wav.GetReadErrorText(), "Unable to open file:" + path);
}

TEST_F(WavFileTest, ANameThatIsNoRegularFileOfBoundedSizeCannotBeOpened)
{
    const std::string path = dir.path().toStdString() + "/prompt.wav";
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(QString::fromStdString(path), c.kind, WavFileLimit)) << c.name;
        for (const bool headerOnly : {true, false}) {
            // Held by pointer so that the reader is built inside the measured call and can still
            // be queried after it.
            std::unique_ptr<WavFile> wav;
            const RunCost cost = MeasureRun([&] { wav = std::make_unique<WavFile>(path, headerOnly); });
            EXPECT_EQ(wav->GetReadError(), 258) << c.name;
            EXPECT_EQ(wav->GetReadErrorText(), "Unable to open file:" + path) << c.name;
            // Refusing is not enough: it must also be quick and take little memory, which rules
            // out waiting on the file or loading a huge one before giving up.
            EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
            EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
        }
    }
}

struct AcceptCase {
    const char* name;
    WavLayout layout;
};

// Format tags 7, 6 and 2 pass, and bits are not matched against the tag, as u-law with 4 bits
// shows. Nine chunks before the data chunk are the most accepted; the refusal table has ten. With
// fmtSize 20 the data header moves from offset 36 to 40, so the reader has to honour the stored
// fmt size.
std::vector<AcceptCase> AcceptCases()
{
    return {
        {"ULaw8", With([](WavLayout&) {})},
        {"ALaw8", With([](WavLayout& s) { s.formatTag = 6; })},
        {"Adpcm8Bits", With([](WavLayout& s) { s.formatTag = 2; })},
        {"ULaw4Bits", With([](WavLayout& s) { s.bitsPerSample = 4; })},
        {"FactChunkBeforeData", With([](WavLayout& s) { s.chunksBeforeData = {{"fact", Bytes(4, 7)}}; })},
        {"LongFmtChunk", With([](WavLayout& s) { s.fmtSize = 20; })},
        {"DataIsTenthChunk", With([](WavLayout& s) { s.chunksBeforeData.assign(9, {"LIST", Bytes(2, 0)}); })},
    };
}

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class WavAccepted : public WavFileTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(WavAccepted, HandsOutTheDataChunkAsStored)
{
    const AcceptCase& c = GetParam();
    const std::string path = Write(Build(c.layout));
    const WavFile header(path, true);
    EXPECT_EQ(header.GetReadError(), 0);
    EXPECT_EQ(header.GetReadErrorText(), "");
    // Every case keeps the 10 samples set by With. The count is in bytes, so 4-bit samples do not
    // change it.
    EXPECT_EQ(header.GetSampleByteCount(), 10);
    EXPECT_EQ(header.GetFormatTag(), c.layout.formatTag);

    WavFile full(path, false);
    // Stops here on an error, since the loop below is only meaningful after a full read that
    // worked.
    ASSERT_EQ(full.GetReadError(), 0);
    Bytes samples;
    // HasMoreSamples has to be asked before each NextSampleByte, because reading with nothing left
    // ends the program.
    while (full.HasMoreSamples())
        samples.push_back(full.NextSampleByte());
    EXPECT_EQ(samples, c.layout.samples);
}

INSTANTIATE_TEST_SUITE_P(Good, WavAccepted, ::testing::ValuesIn(AcceptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavFileTest, FmtWithAnyFourthByteIsAccepted)
{
    WavLayout layout;
    layout.samples = Samples(3);
    Bytes bytes = Build(layout);
    // Offset 15 is the blank that ends the fmt id. A change at offset 14 is refused with 262, so
    // only the first three letters count.
    bytes[15] = 'X';
    EXPECT_EQ(WavFile(Write(bytes), true).GetReadError(), 0);
}

TEST_F(WavFileTest, OddChunkIsSkippedWithoutItsPadByte)
{
    // A chunk of 3 bytes followed by a pad byte: the next header is read one byte early and
    // the file is not found to have a data chunk where it expects one.
    WavLayout layout;
    layout.samples = Samples(4);
    layout.chunksBeforeData = {{"LIST", Bytes(3, 0)}};
    Bytes bytes = Build(layout);
    // The list body ends at offset 47, where the reader looks for the next header. With the pad
    // byte there, the id becomes a zero and "dat", and the size is read from 61 04 00 00, which is
    // 1121 and far past the end of this 60-byte file.
    const std::size_t listEnd = 36 + 8 + 3;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(listEnd), 0x00);  // the pad byte
    const WavFile wav(Write(bytes), true);
    EXPECT_NE(wav.GetReadError(), 0);
    // Without the pad byte the same file reads.
    EXPECT_EQ(WavFile(Write(Build(layout)), true).GetReadError(), 0);
}

TEST_F(WavFileTest, DataSizeAtTheLimits)
{
    WavLayout layout;
    // 0x40000 is 262144 bytes, the largest count accepted, and it is read in full here.
    layout.samples = Samples(0x40000);
    EXPECT_EQ(WavFile(Write(Build(layout)), false).GetReadError(), 0);
    layout.samples.push_back(0);
    const WavFile tooLarge(Write(Build(layout)), true);
    EXPECT_EQ(tooLarge.GetReadError(), 269);
    // The count from the file stays available after the refusal.
    EXPECT_EQ(tooLarge.GetSampleByteCount(), 0x40001);
}

TEST_F(WavFileTest, EmptyDataPassesTheHeaderCheckOnly)
{
    WavLayout layout;
    const std::string path = Write(Build(layout));
    // A data size of 0 is no header error, but the full read needs at least one byte and gives
    // 271.
    EXPECT_EQ(WavFile(path, true).GetReadError(), 0);
    const WavFile full(path, false);
    EXPECT_EQ(full.GetReadError(), 271);
    EXPECT_EQ(full.GetReadErrorText(), "cant read wbuff");
}

TEST_F(WavFileTest, NegativeSizeFieldPassesTheHeaderCheckAndFailsTheFullRead)
{
    WavLayout layout;
    layout.samples = Samples(8);
    // As a signed 32-bit number this is -2147483632, which lies below the upper limit and so
    // passes the size check. The layout field has 64 bits, so Build sees a positive value and
    // writes it as it stands.
    layout.dataSizeField = 0x80000010;
    const std::string path = Write(Build(layout));
    const WavFile header(path, true);
    EXPECT_EQ(header.GetReadError(), 0);
    EXPECT_LT(header.GetSampleByteCount(), 0);
    // A negative count must read as nothing left, or a caller's loop would go on to ask for
    // samples.
    EXPECT_FALSE(header.HasMoreSamples());
    const WavFile full(path, false);
    EXPECT_NE(full.GetReadError(), 0);
    EXPECT_FALSE(full.HasMoreSamples());
}

TEST_F(WavFileTest, SizePastTheEndOfTheFileFailsTheFullRead)
{
    WavLayout layout;
    layout.samples = Samples(10);
    layout.dataSizeField = 1000;
    const std::string path = Write(Build(layout));
    // The header check does not compare the claimed 1000 bytes with the 10 present; only reading
    // them shows the shortage.
    EXPECT_EQ(WavFile(path, true).GetReadError(), 0);
    const WavFile full(path, false);
    EXPECT_EQ(full.GetReadError(), 271);
}

TEST_F(WavFileTest, NextSampleByteWithNothingLeftEndsTheProgram)
{
    WavLayout layout;
    const std::string path = Write(Build(layout));
    // The exit happens in a child process, so the test run itself goes on. The data chunk is
    // empty, so the very first call has nothing to return and must exit with code 1.
    EXPECT_EXIT(WavFile(path, true).NextSampleByte(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
