/*
 * Builds the prompt image from the rows and converts the rows to and from their settings text.
 * BuildAudioImage writes each placed row's directory entry at the slot of its row number and
 * appends its samples behind those already placed. Slots of skipped rows are not touched, so they
 * keep the caller's 0xFF filling, which TrimmedAudioLength also relies on to find the end.
 */
#include "AudioImage.h"

#include "WavFile.h"

#include <algorithm>
#include <map>

// The order fixes the codes written into the directory, so inserting or moving a name changes what
// later images contain.
const std::array<const char*, AudioRowCount> PromptTypeNames = {
    "Ringtone 1", "Ringtone 2",  "Ringtone 3",  "Ringtone 4",     "Ringtone 5", "Out Of Range", "Low Battery",
    "Power Off",  "Charger In",  "Charger Out", "Alarm",          "Alarm Ack",  "Alarm Reset",  "Location Alarm",
    "Registered", "Undefined1", "Undefined2",  "Undefined3", "Undefined4", "Undefined5"};

int PromptTypeCode(const std::string& text)
{
    for (int code = 0; code < AudioRowCount; ++code)
        if (text == PromptTypeNames[static_cast<std::size_t>(code)])
            return code;
    // Lies outside the codes 0 to 19 and, shifted left by two in the directory entry, gives 0x7C,
    // which still fits the byte.
    return 31;
}

namespace {

// The codec bits of a directory entry for an accepted format tag.
uint8_t CodecBits(int32_t formatTag)
{
    switch (formatTag) {
    case 2: return 1;  // ADPCM
    case 6: return 2;  // A-law
    default: return 3; // u-law (tag 7)
    }
}

// Fills from the last byte backwards, taking the low byte each time: 0x012345 in 3 bytes becomes
// 01 23 45. Higher bits that do not fit are dropped.
void PutBigEndian(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

// Addresses count from the handset's memory, imageFill from the start of the sample area. If the
// first placed prompt has 1000 bytes, its address is 0x150000 + 160 = 0x1500A0 and the next prompt
// starts at 0x150488.
int BuildAudioImage(uint8_t* image, const std::vector<AudioRow>& rows)
{
    uint32_t nextSampleAddress = AudioImageBaseAddress;
    uint32_t imageFill = 0;
    const int count = std::min<int>(static_cast<int>(rows.size()), AudioRowCount);
    for (int row = 0; row < count; ++row) {
        const AudioRow& slot = rows[static_cast<std::size_t>(row)];
        if (!slot.enabled)
            continue;
        WavFile wav(slot.path, false);
        if (wav.GetReadError() != 0)
            continue;
        const uint32_t sampleCount = static_cast<uint32_t>(wav.GetSampleByteCount());
        // Tested before anything of the row is written, so a row that does not fit leaves its
        // entry untouched. A prompt that ends exactly at the capacity is accepted.
        if (imageFill + sampleCount > AudioSampleCapacity)
            return row;
        uint8_t* entry = image + 8 * row;
        // The codec takes the low two bits and the type code the bits above: A-law with "Alarm" is
        // 2 | 10 << 2 = 0x2A.
        entry[4] = static_cast<uint8_t>(CodecBits(wav.GetFormatTag()) | PromptTypeCode(slot.type) << 2);
        PutBigEndian(entry + 5, sampleCount, 3);
        PutBigEndian(entry, nextSampleAddress + AudioDirectorySize, 4);
        nextSampleAddress += sampleCount;
        // imageFill grows per byte copied but nextSampleAddress by sampleCount, so the next
        // entry's address is right only when the reader yields exactly that many bytes.
        while (wav.HasMoreSamples())
            image[AudioDirectorySize + imageFill++] = wav.NextSampleByte();
    }
    return -1;
}

int32_t TrimmedAudioLength(const uint8_t* image, std::size_t length)
{
    // Trailing 0xFF samples of the last prompt are dropped along with the filling, and an image of
    // nothing but 0xFF gives 0.
    while (length > 0 && image[length - 1] == 0xFF)
        --length;
    return static_cast<int32_t>(length);
}

std::string AudioSettingsText(const std::vector<AudioRow>& rows)
{
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string index = std::to_string(i);
        text += "Enabled" + index + "=" + (rows[i].enabled ? "1" : "0") + "\r\n";
        text += "Type" + index + "=" + rows[i].type + "\r\n";
        text += "Path" + index + "=" + rows[i].path + "\r\n";
    }
    return text;
}

std::vector<AudioRow> ParseAudioSettings(const std::vector<std::string>& lines)
{
    // name=value; the first line of a name counts.
    std::map<std::string, std::string> values;
    for (std::string line : lines) {
        // Lines that were split at LF alone still end in CR, which would otherwise become part of
        // the value and make "1" compare unequal.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first equals sign, so a path that contains one stays whole. Lines without
        // any are ignored.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    auto value = [&](const std::string& name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    // The result has 20 rows whatever the input; keys with a higher index are not looked up.
    std::vector<AudioRow> rows(AudioRowCount);
    for (int i = 0; i < AudioRowCount; ++i) {
        const std::string index = std::to_string(i);
        AudioRow& row = rows[static_cast<std::size_t>(i)];
        row.enabled = value("Enabled" + index) == "1";
        row.type = value("Type" + index);
        row.path = value("Path" + index);
    }
    return rows;
}
