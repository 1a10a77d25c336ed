#pragma once
// Builds WAV files for the tests, good ones and damaged ones.

#include <cstdint>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

struct WavLayout {
    uint16_t formatTag = 7;
    uint16_t channels = 1;
    uint32_t sampleRate = 8000;
    uint16_t bitsPerSample = 8;
    uint32_t fmtSize = 16;             // extra fmt bytes (zeros) follow when above 16
    std::vector<std::pair<std::string, Bytes>> chunksBeforeData;
    Bytes samples;
    int64_t dataSizeField = -1;        // the data chunk's size field; -1: the sample count
};

Bytes Build(const WavLayout& layout);
// A good u-law file with n sample bytes counting up from first.
Bytes Samples(std::size_t n, uint8_t first = 0);
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace wavtest
