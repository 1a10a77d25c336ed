#pragma once
// The program's end of the line in the simulator's own tests: opens the pseudo-terminal's
// slave side as the flash loader does and sets arbitrary rates (termios2), so that the tests
// speak the chip's protocols byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class TestLine {
public:
    explicit TestLine(const std::string& path);  // raw, 8N1, 9600 baud; throws when it cannot open
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    void SetRate(unsigned rate);
    void Write(const std::vector<uint8_t>& bytes);
    // Reads up to n bytes; stops when timeoutMs passes without a byte.
    std::vector<uint8_t> Read(std::size_t n, int timeoutMs);
    void Flush();

    // Tovrel: sends the payload in a frame and reads one confirm frame; the confirm's payload,
    // or an empty result when no complete frame with a good CRC came within timeoutMs.
    std::vector<uint8_t> Transact(const std::vector<uint8_t>& request, int timeoutMs = 500);

private:
    int fd_ = -1;
};

}  // namespace sim
