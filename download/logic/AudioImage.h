#pragma once
// The 256 KiB audio-prompt image that the handset's prompt player reads: a directory of 20
// eight-byte entries, then the sample bytes of the placed prompts packed without gaps. Also
// the prompt types and the text file that keeps the rows' settings.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t AudioImageSize = 0x40000;
constexpr int AudioRowCount = 20;
// The directory is 20 entries of 8 bytes; the samples follow it.
constexpr uint32_t AudioDirectorySize = 160;
constexpr uint32_t AudioSampleCapacity = AudioImageSize - AudioDirectorySize;
// Where the image's first byte lies in the handset's memory.
constexpr uint32_t AudioImageBaseAddress = 0x150000;

// The twenty prompt type names; a name's position is its type code.
extern const std::array<const char*, AudioRowCount> PromptTypeNames;
// The code of the first name equal to the text, 31 when none is.
int PromptTypeCode(const std::string& text);

// One prompt row as the user set it.
struct AudioRow {
    bool enabled = false;
    std::string type;
    std::string path;
};

// Fills the directory and samples of the enabled rows into the image (filled with 0xFF by the
// caller). A file that fails the full read is left out. Returns the index of the row that did
// not fit (that row and the later ones are not placed), or -1 when every row found room.
int BuildAudioImage(uint8_t* image, const std::vector<AudioRow>& rows);

// The number of bytes worth programming: the length without the trailing 0xFF bytes.
int32_t TrimmedAudioLength(const uint8_t* image, std::size_t length);

// The settings file: 60 lines ended by CR LF, "EnabledI=1|0", "TypeI=text", "PathI=text" for I = 0 to 19.
std::string AudioSettingsText(const std::vector<AudioRow>& rows);
// Rows from the settings file's lines; a missing key gives an empty value, and only the value
// "1" ticks a row.
std::vector<AudioRow> ParseAudioSettings(const std::vector<std::string>& lines);
