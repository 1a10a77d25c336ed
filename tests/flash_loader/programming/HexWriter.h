#pragma once
// Writes memory images as Intel-hex text for the tests: data records of up to 32 bytes,
// extended linear address records where the upper 16 bits change, an end record.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace programming_test {

// Address → bytes; segments must not overlap.
using Segments = std::map<uint32_t, std::vector<uint8_t>>;

std::string IntelHexText(const Segments& segments);
void WriteHexFile(const std::string& path, const Segments& segments);

// n bytes of a pattern that differs from address to address and is never all 0xFF.
std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed = 0);

}  // namespace programming_test
