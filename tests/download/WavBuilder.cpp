/*
 * Assembles a WAV image in memory from a layout, field by field in file order, and can write it to
 * disk. Build appends everything through the two small helpers and fills in the RIFF size last,
 * when the total length is known. Layout values are not checked, so a test can ask for a header
 * that contradicts its content.
 */
#include "WavBuilder.h"

#include <fstream>

namespace wavtest {

namespace {

// Appends the lowest byte first, as RIFF needs: 8000 in 4 bytes becomes 40 1F 00 00.
void Put(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        out.push_back(static_cast<uint8_t>(value));
}

void PutText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Bytes Build(const WavLayout& layout)
{
    Bytes out;
    PutText(out, "RIFF");
    Put(out, 0, 4);  // patched below
    PutText(out, "WAVEfmt ");
    Put(out, layout.fmtSize, 4);
    Put(out, layout.formatTag, 2);
    Put(out, layout.channels, 2);
    Put(out, layout.sampleRate, 4);
    Put(out, layout.sampleRate * layout.channels * layout.bitsPerSample / 8, 4);
    Put(out, layout.channels * layout.bitsPerSample / 8, 2);
    Put(out, layout.bitsPerSample, 2);
    for (uint32_t i = 16; i < layout.fmtSize; ++i)
        out.push_back(0);
    // No pad byte is added after a body of odd length.
    for (const auto& [id, body] : layout.chunksBeforeData) {
        PutText(out, id);
        Put(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    PutText(out, "data");
    // A field of zero or more is written as its low 32 bits, whatever the real sample count.
    Put(out, layout.dataSizeField < 0 ? static_cast<uint32_t>(layout.samples.size()) : static_cast<uint32_t>(layout.dataSizeField), 4);
    out.insert(out.end(), layout.samples.begin(), layout.samples.end());
    // The RIFF size leaves out its own 8 leading bytes: 10 samples with the default layout make 54
    // bytes, so 46 is stored.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

Bytes Samples(std::size_t n, uint8_t first)
{
    Bytes samples(n);
    // Values wrap after 255, so long runs repeat every 256 bytes.
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<uint8_t>(first + i);
    return samples;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace wavtest
