#include "HexWriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace programming_test {

namespace {

std::string Record(uint8_t type, uint16_t address, const uint8_t* data, size_t count)
{
    char text[16];
    std::string line = ":";
    uint8_t sum = uint8_t(count + (address >> 8) + (address & 0xFF) + type);
    std::snprintf(text, sizeof text, "%02X%04X%02X", unsigned(count), unsigned(address), unsigned(type));
    line += text;
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", unsigned(data[i]));
        line += text;
        sum = uint8_t(sum + data[i]);
    }
    std::snprintf(text, sizeof text, "%02X\n", unsigned(uint8_t(-sum)));
    return line + text;
}

}  // namespace

std::string IntelHexText(const Segments& segments)
{
    std::string text;
    uint32_t upper = 0xFFFFFFFF;
    for (const auto& [start, bytes] : segments) {
        for (size_t done = 0; done < bytes.size();) {
            const uint32_t address = start + uint32_t(done);
            if (address >> 16 != upper) {
                upper = address >> 16;
                const uint8_t value[2] = {uint8_t(upper >> 8), uint8_t(upper)};
                text += Record(4, 0, value, 2);
            }
            // A record stays inside its 64 KiB page.
            size_t count = std::min<size_t>(32, bytes.size() - done);
            count = std::min<size_t>(count, 0x10000 - (address & 0xFFFF));
            text += Record(0, uint16_t(address), bytes.data() + done, count);
            done += count;
        }
    }
    return text + Record(1, 0, nullptr, 0);
}

void WriteHexFile(const std::string& path, const Segments& segments)
{
    std::ofstream file(path, std::ios::binary);
    file << IntelHexText(segments);
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((i * 7 + (i >> 8) * 13 + seed) % 255);
    return bytes;
}

}  // namespace programming_test
