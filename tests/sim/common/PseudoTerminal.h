#pragma once
// A pseudo-terminal pair on which a simulated peer plays the far end of a serial line.
// The program under test opens slavePath() as its serial device; the peer reads and
// writes the master side and reads back the line settings that the program applied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::runtime_error when no pseudo-terminal can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Device path that the program under test opens, e.g. /dev/pts/7.
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Reads what the program under test has sent; waits at most timeoutMs for the first
    // byte and returns what is there then (an empty result on time-out).
    std::vector<uint8_t> read(std::size_t max, int timeoutMs);
    // Reads exactly n bytes unless timeoutMs passes between two bytes; returns what came.
    std::vector<uint8_t> readExactly(std::size_t n, int timeoutMs);
    bool write(const uint8_t* data, std::size_t n);
    bool write(const std::vector<uint8_t>& data) { return write(data.data(), data.size()); }
    // Drops everything the program under test has sent so far.
    void drain();

    // True while bytes the peer has sent wait unread by the program under test (also bytes
    // that the kernel has not yet passed on to the program's side).
    bool programHasUnreadBytes() const;

    // Line rate in baud as the program under test last set it (arbitrary rates included).
    unsigned lineRate() const;

private:
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the slave side alive while the program closes and reopens it
    std::string slavePath_;
};

}  // namespace sim
