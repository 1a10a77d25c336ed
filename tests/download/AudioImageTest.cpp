// The audio-prompt image: directory entries, packing, capacity, prompt types, the trimmed
// length and the settings file.

#include "AudioImage.h"
#include "WavBuilder.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace wavtest;

namespace {

// Each test fills some rows, lets BuildAudioImage pack their WAV files into one buffer, and
// compares the bytes. The image opens with an 8-byte directory entry per row; the samples follow
// from offset 160, packed in row order.
class AudioImageTest : public ::testing::Test {
protected:
    // Writes a WAV file with the given format tag whose samples count up from first, so that a
    // test can tell from a byte's value which file it came from. The file lives as long as the
    // fixture's temporary folder.
    std::string Wav(const std::string& name, std::size_t samples, uint16_t tag = 7, uint8_t first = 0)
    {
        WavLayout layout;
        layout.formatTag = tag;
        layout.samples = Samples(samples, first);
        const std::string path = dir.path().toStdString() + "/" + name;
        WriteFile(path, Build(layout));
        return path;
    }
    Bytes Entry(int row) const { return Bytes(image.begin() + 8 * row, image.begin() + 8 * row + 8); }

    QTemporaryDir dir;
    std::vector<AudioRow> rows = std::vector<AudioRow>(AudioRowCount);
    // Starts out blank, at 0xFF. The checks on rows that are not placed rely on this value, and so
    // does the trimmed length.
    Bytes image = Bytes(AudioImageSize, 0xFF);
};

TEST_F(AudioImageTest, RowsOneAndThree)
{
    rows[0] = {true, "Alarm", Wav("a.wav", 100, 6, 1)};
    rows[1] = {false, "Ringtone 1", Wav("b.wav", 20)};
    rows[2] = {true, "Ringtone 2", Wav("c.wav", 50, 2, 200)};
    EXPECT_EQ(BuildAudioImage(image.data(), rows), -1);

    // An entry holds a big-endian address, a byte with the coding in its low two bits and the
    // prompt type above them, and a big-endian length of three bytes. Image offset 160 is written
    // as 0x001500A0, format tag 6 gives coding 2, Alarm is type 10, and 0x64 is the 100 samples.
    EXPECT_EQ(Entry(0), (Bytes{0x00, 0x15, 0x00, 0xA0, 2 | 10 << 2, 0x00, 0x00, 0x64}));
    EXPECT_EQ(Entry(1), Bytes(8, 0xFF));
    // The disabled row before this one takes no room, so these samples follow the first file
    // directly: 160 + 100 = 260, or 0x104.
    EXPECT_EQ(Entry(2), (Bytes{0x00, 0x15, 0x01, 0x04, 1 | 1 << 2, 0x00, 0x00, 0x32}));
    for (int row = 3; row < AudioRowCount; ++row)
        EXPECT_EQ(Entry(row), Bytes(8, 0xFF)) << row;
    EXPECT_EQ(Bytes(image.begin() + 160, image.begin() + 260), Samples(100, 1));
    EXPECT_EQ(Bytes(image.begin() + 260, image.begin() + 310), Samples(50, 200));
    EXPECT_EQ(image[310], 0xFF);
    EXPECT_EQ(TrimmedAudioLength(image.data(), image.size()), 310);
}

TEST_F(AudioImageTest, UnknownTypeTextGetsCode31)
{
    rows[4] = {true, "My own prompt", Wav("a.wav", 4, 7)};
    BuildAudioImage(image.data(), rows);
    // Code 31 shifted left by two is 0x7C, and format tag 7 sets both coding bits.
    EXPECT_EQ(image[8 * 4 + 4], 0x7C | 3);
}

TEST_F(AudioImageTest, PromptTypeCodes)
{
    EXPECT_EQ(PromptTypeCode("Ringtone 1"), 0);
    EXPECT_EQ(PromptTypeCode("Registered"), 14);
    EXPECT_EQ(PromptTypeCode("Undefined5"), 19);
    EXPECT_EQ(PromptTypeCode("alarm"), 31);  // exact comparison
    EXPECT_EQ(PromptTypeCode(""), 31);
}

TEST_F(AudioImageTest, SameFileTwiceGetsTwoCopies)
{
    const std::string path = Wav("a.wav", 30, 7, 5);
    rows[0] = {true, "Alarm", path};
    rows[1] = {true, "Alarm Ack", path};
    BuildAudioImage(image.data(), rows);
    // The second copy starts behind the first, at 160 + 30 = 190, or 0xBE.
    EXPECT_EQ(Entry(1), (Bytes{0x00, 0x15, 0x00, 0xBE, 3 | 11 << 2, 0, 0, 30}));
    EXPECT_EQ(Bytes(image.begin() + 190, image.begin() + 220), Samples(30, 5));
}

TEST_F(AudioImageTest, FileThatFailsTheFullReadIsLeftOut)
{
    rows[0] = {true, "Alarm", Wav("empty.wav", 0)};
    rows[1] = {true, "Alarm", dir.path().toStdString() + "/missing.wav"};
    rows[2] = {true, "Alarm", Wav("c.wav", 8)};
    // The result -1 says that no row ran out of room. A file that cannot be used is skipped
    // without changing it.
    EXPECT_EQ(BuildAudioImage(image.data(), rows), -1);
    EXPECT_EQ(Entry(0), Bytes(8, 0xFF));
    EXPECT_EQ(Entry(1), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // The skipped rows use up no sample space, so the third row gets the first address.
    const Bytes placed = Entry(2);
    EXPECT_EQ(Bytes(placed.begin(), placed.begin() + 4), (Bytes{0x00, 0x15, 0x00, 0xA0}));
}

TEST_F(AudioImageTest, CapacityIsExactlyTheSampleArea)
{
    // Two files filling the sample area exactly fit.
    rows[0] = {true, "Alarm", Wav("a.wav", 0x3FF60 - 0x100)};
    rows[1] = {true, "Alarm", Wav("b.wav", 0x100, 7, 0x11)};
    EXPECT_EQ(BuildAudioImage(image.data(), rows), -1);
    // The samples count up from 0x11, so the last of the 0x100 ends at 0x11 + 0xFF, cut to 0x10,
    // on the image's very last byte.
    EXPECT_EQ(image[AudioImageSize - 1], static_cast<uint8_t>(0x11 + 0xFF));

    // One byte more stops the build at the second row; later rows are not placed either.
    Bytes second(AudioImageSize, 0xFF);
    rows[1] = {true, "Alarm", Wav("b.wav", 0x101)};
    // This file alone would fit into the 0x100 bytes left after the first one. It stays out
    // because the build ends at the row whose index it returns.
    rows[2] = {true, "Alarm", Wav("c.wav", 1)};
    EXPECT_EQ(BuildAudioImage(second.data(), rows), 1);
    EXPECT_NE(Bytes(second.begin(), second.begin() + 8), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(second.begin() + 8, second.begin() + 24), Bytes(16, 0xFF));
}

// The trimmed length is one past the last byte that is not 0xFF: 0 for a blank image, 6 when byte
// 5 is set, and the full size when the last byte is set.
TEST_F(AudioImageTest, TrimmedLength)
{
    EXPECT_EQ(TrimmedAudioLength(image.data(), image.size()), 0);
    image[5] = 0x00;
    EXPECT_EQ(TrimmedAudioLength(image.data(), image.size()), 6);
    image.back() = 0x12;
    EXPECT_EQ(TrimmedAudioLength(image.data(), image.size()), static_cast<int32_t>(AudioImageSize));
}

TEST_F(AudioImageTest, SettingsFileRoundTrip)
{
    rows[0] = {true, "Alarm", "/p/a.wav"};
    rows[7] = {false, "My type", "/p/with blank.wav"};
    const std::string text = AudioSettingsText(rows);
    EXPECT_EQ(text.substr(0, 41), "Enabled0=1\r\nType0=Alarm\r\nPath0=/p/a.wav\r\n");
    // Three lines for each of the 20 rows; rows that hold nothing are written too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60);

    std::vector<std::string> lines;
    std::size_t at = 0;
    // Splitting at the line feed leaves the carriage return on each line, so the comparison below
    // also requires the parser to drop it.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    const std::vector<AudioRow> loaded = ParseAudioSettings(lines);
    ASSERT_EQ(loaded.size(), static_cast<std::size_t>(AudioRowCount));
    for (int i = 0; i < AudioRowCount; ++i) {
        EXPECT_EQ(loaded[i].enabled, rows[i].enabled) << i;
        EXPECT_EQ(loaded[i].type, rows[i].type) << i;
        EXPECT_EQ(loaded[i].path, rows[i].path) << i;
    }
}

TEST_F(AudioImageTest, SettingsEnabledOnlyForTheValueOne)
{
    // Only the exact value 1 enables a row; a blank before it already counts as something else.
    // The value starts after the first equals sign, so Path19 keeps its second one.
    const std::vector<AudioRow> loaded =
        ParseAudioSettings({"Enabled0=1", "Enabled1=yes", "Enabled2=11", "Enabled3= 1", "Type3=Alarm", "Path19=x=y"});
    EXPECT_TRUE(loaded[0].enabled);
    EXPECT_FALSE(loaded[1].enabled);
    EXPECT_FALSE(loaded[2].enabled);
    EXPECT_FALSE(loaded[3].enabled);
    EXPECT_EQ(loaded[3].type, "Alarm");
    EXPECT_EQ(loaded[4].type, "");  // missing key
    EXPECT_EQ(loaded[19].path, "x=y");
}

}  // namespace
