// Flash-file kinds, the combined file's header and its firmware length, loader frames and
// their receiver.

#include "FlashFile.h"
#include "LoaderFrame.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The first six bytes decide and later ones do not matter. A combined file needs the byte 1 after
// its three letters; a 2 there makes the file unknown.
TEST(FlashFileKind, ByFirstBytes)
{
    struct Case {
        Bytes bytes;
        int kind;
    };
    const Case cases[] = {
        {{0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA}, PlainFlashImage},
        {{0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA, 0x01, 0x02}, PlainFlashImage},
        {{'V', 'A', 'M', 0x01, 0x00, 0x00}, CombinedFlashFile},
        {{'V', 'A', 'M', 0x02, 0x00, 0x00}, FlashFileUnknown},
        {{0x70, 0x00, 0xFE, 0xCA, 0xBE}, FlashFileUnknown},  // shorter than six bytes
        {{'V', 'A', 'M', 0x01}, FlashFileUnknown},
        {{0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBB}, FlashFileUnknown},
        {{}, FlashFileUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlashFileKind(c.bytes.data(), c.bytes.size()), c.kind) << ::testing::PrintToString(c.bytes);
}

TEST(CombinedFile, HeaderOfSixByteImageAndBlankAudio)
{
    const Bytes firmware = {0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA};
    const Bytes audio(0x40000, 0xFF);
    // After the letters and the byte 1 come, low byte first, the firmware length, the firmware
    // sum, the audio length and the total sum. The six firmware bytes add up to 0x3B0. The blank
    // audio adds 0x40000 times 0xFF, a multiple of 0x10000, so the 16-bit total stays 0x3B0.
    EXPECT_EQ(CombinedFileHeader(firmware.data(), 6, audio.data(), 0x40000),
              (Bytes{'V', 'A', 'M', 0x01, 0x06, 0x00, 0x00, 0x00, 0xB0, 0x03, 0x00, 0x00, 0x04, 0x00, 0xB0, 0x03}));
}

TEST(CombinedFile, TotalSumContinuesOverTheAudioImage)
{
    const Bytes firmware = {0xFF, 0xFF, 0x02};
    Bytes audio(0x40000, 0xFF);
    audio[0] = 0x00;  // 0xFF less than the all-0xFF sum
    const Bytes header = CombinedFileHeader(firmware.data(), 3, audio.data(), 0x40000);
    // 0xFF + 0xFF + 0x02 is 0x200. The total goes on from there, and the one zero byte in the
    // audio brings it to 0x101.
    EXPECT_EQ(header[8] | header[9] << 8, 0x200);
    EXPECT_EQ(header[14] | header[15] << 8, (0x200 - 0xFF) & 0xFFFF);
}

TEST(CombinedFile, FirmwareLengthMustFitTheFile)
{
    // A 16-byte header with 10 bytes behind it: a length of 10 fits exactly, and 11 is one too
    // many. The last check passes 15 bytes, too few for the header itself.
    Bytes file(16 + 10, 0);
    file[4] = 10;
    uint32_t length = 0;
    EXPECT_TRUE(CombinedFirmwareLength(file.data(), file.size(), length));
    EXPECT_EQ(length, 10u);
    file[4] = 11;
    EXPECT_FALSE(CombinedFirmwareLength(file.data(), file.size(), length));
    file[4] = 0;
    file[7] = 0xFF;  // a length near 4 GiB must not wrap the check
    EXPECT_FALSE(CombinedFirmwareLength(file.data(), file.size(), length));
    EXPECT_FALSE(CombinedFirmwareLength(file.data(), 15, length));
}

TEST(LoaderFrameTest, DoublesDleInThePayload)
{
    const Bytes block = {0x50, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0x09, 0x00};
    EXPECT_EQ(LoaderFrame(block.data(), block.size()),
              (Bytes{0x10, 0x02, 0x50, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0x09, 0x00, 0x10, 0x03}));
    // Each payload byte 0x10 goes out twice, so that a single one followed by 0x03 can only be the
    // end of the frame.
    const Bytes dle = {0x10, 0x10};
    EXPECT_EQ(LoaderFrame(dle.data(), dle.size()), (Bytes{0x10, 0x02, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}));
}

// Feeds bytes and returns the payloads of the frames completed on the way.
std::vector<Bytes> Deframe(LoaderDeframer& receiver, const Bytes& bytes)
{
    std::vector<Bytes> frames;
    // The receiver keeps its state between calls, so a frame may be spread over several. Each
    // payload is copied out as soon as it is complete, because the next frame reuses the buffer.
    for (uint8_t byte : bytes)
        if (receiver.DeframeByte(byte))
            frames.emplace_back(receiver.Frame, receiver.Frame + receiver.Length);
    return frames;
}

TEST(LoaderFrameTest, ReceiverUndoesTheFraming)
{
    LoaderDeframer receiver;
    // The payload ends in 0x10, which puts a doubled DLE right before the closing DLE and ETX; the
    // receiver has to take the pair first.
    const Bytes payload = {'p', 0x10, 0x06, 0x10};
    Bytes wire = {0x55, 0x02, 0x10, 0x77};  // noise, then DLE followed by a byte that is not STX
    const Bytes frame = LoaderFrame(payload.data(), payload.size());
    wire.insert(wire.end(), frame.begin(), frame.end());
    EXPECT_EQ(Deframe(receiver, wire), std::vector<Bytes>{payload});
    EXPECT_EQ(receiver.State, LoaderDeframer::AfterDle);
}

TEST(LoaderFrameTest, ByteAfterDleOtherThanDleOrEtxIsDropped)
{
    LoaderDeframer receiver;
    // Dropping 0x44 leaves the receiver still waiting for the byte after a DLE, so the 0x03 that
    // follows ends the frame without another 0x10.
    EXPECT_EQ(Deframe(receiver, {0x10, 0x02, 'e', 0x10, 0x44, 0x03}), std::vector<Bytes>{Bytes{'e'}});
}

TEST(LoaderFrameTest, FrameLongerThanTheBufferIsDropped)
{
    LoaderDeframer receiver;
    Bytes wire = {0x10, 0x02};
    wire.insert(wire.end(), LoaderDeframer::BufferSize + 1, 0x41);
    wire.insert(wire.end(), {0x10, 0x03});
    EXPECT_TRUE(Deframe(receiver, wire).empty());
    // The length stops at the buffer size: the byte that no longer fits is not stored.
    EXPECT_EQ(receiver.Length, static_cast<int32_t>(LoaderDeframer::BufferSize));
    // The next frame is read normally.
    EXPECT_EQ(Deframe(receiver, {0x10, 0x02, 'r', 0x10, 0x03}), std::vector<Bytes>{Bytes{'r'}});
}

}  // namespace
