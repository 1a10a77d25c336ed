#include "WavBuilder.h"

#include <fstream>

namespace wavtest {

namespace {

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

Bytes Build(const WavSpec& spec)
{
    Bytes out;
    PutText(out, "RIFF");
    Put(out, 0, 4);  // patched below
    PutText(out, "WAVEfmt ");
    Put(out, spec.fmtSize, 4);
    Put(out, spec.formatTag, 2);
    Put(out, spec.channels, 2);
    Put(out, spec.sampleRate, 4);
    Put(out, spec.sampleRate * spec.channels * spec.bitsPerSample / 8, 4);
    Put(out, spec.channels * spec.bitsPerSample / 8, 2);
    Put(out, spec.bitsPerSample, 2);
    for (uint32_t i = 16; i < spec.fmtSize; ++i)
        out.push_back(0);
    for (const auto& [id, body] : spec.chunksBeforeData) {
        PutText(out, id);
        Put(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    PutText(out, "data");
    Put(out, spec.dataSizeField < 0 ? static_cast<uint32_t>(spec.samples.size()) : static_cast<uint32_t>(spec.dataSizeField), 4);
    out.insert(out.end(), spec.samples.begin(), spec.samples.end());
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

Bytes Samples(std::size_t n, uint8_t first)
{
    Bytes samples(n);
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
