#pragma once
// Reader of one audio-prompt WAV file: a RIFF/WAVE file with 8 kHz mono ADPCM, A-law or u-law
// samples of 4 or 8 bits whose data chunk fits the audio image. The header-only mode checks
// the file and finds its data size; the full mode also reads the sample bytes. Every failure
// ends in a code (257 to 271) and its text; the reader never throws for a bad file.

#include <cstdint>
#include <memory>
#include <string>

class WavFile {
public:
    WavFile(const std::string& fileName, bool headerOnly);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    int32_t GetReadError() const { return ReadError; }
    std::string GetReadErrorText() const { return ReadErrorText; }
    int32_t GetSampleByteCount() const { return SampleByteCount; }
    int32_t GetFormatTag() const { return FormatTag; }

    bool HasMoreSamples() const { return ReadPosition < SampleByteCount; }
    // The next sample byte; calling it with no byte left ends the program (exit code 1).
    uint8_t NextSampleByte();

    // The largest data chunk that fits the audio image.
    static constexpr int32_t MaxSampleBytes = 0x40000;

private:
    void Read(const std::string& fileName, bool headerOnly);
    void Fail(int32_t code, const std::string& text);

    int32_t FormatTag = 0;
    int32_t ReadError = 0;
    std::unique_ptr<uint8_t[]> SampleData;
    int32_t ReadPosition = 0;
    int32_t SampleByteCount = 0;
    std::string ReadErrorText;
};
