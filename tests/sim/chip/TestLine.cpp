/*
 * Drives the slave side of a terminal pair with plain system calls: the constructor opens it, sets
 * the raw mode and empties it. The descriptor never blocks, so every wait is a poll with a time
 * limit. Transact builds on Write and Read and takes the confirm apart in two reads, the header
 * first, because only the header tells how much follows.
 */
#include "TestLine.h"

#include <asm/termbits.h>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Checksums.h"
#include "TovrelFrame.h"

namespace sim {

TestLine::TestLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    SetRate(9600);
    Flush();
}

TestLine::~TestLine() { ::close(fd_); }

// BOTHER makes the kernel take the number in c_ispeed and c_ospeed, so a rate needs no Bxxx
// constant.
void TestLine::SetRate(unsigned rate) {
    struct termios2 t {};
    ioctl(fd_, TCGETS2, &t);
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = t.c_ospeed = rate;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &t) != 0) throw std::runtime_error("cannot set the rate");
}

void TestLine::Write(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // The line's buffer is full; each wait for room lasts at most a second.
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0) throw std::runtime_error("line does not take bytes");
        }
    }
}

std::vector<uint8_t> TestLine::Read(std::size_t n, int timeoutMs) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        uint8_t buffer[4096];
        // Takes no byte beyond n: what follows stays on the line for the next call, which Transact
        // needs between header and rest.
        ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

void TestLine::Flush() {
    while (!Read(4096, 0).empty()) {
    }
}

std::vector<uint8_t> TestLine::Transact(const std::vector<uint8_t>& request, int timeoutMs) {
    Write(TovrelFrame(request));
    auto head = Read(3, timeoutMs);
    if (head.size() < 3 || head[0] != 'F') return {};
    // Header 46 02 00 gives length 2, so four more bytes are read: two of payload, two of CRC. A
    // good confirm with length 0 returns empty, just as a failure does.
    std::size_t length = head[1] | head[2] << 8;
    auto rest = Read(length + 2, timeoutMs);
    if (rest.size() != length + 2) return {};
    std::vector<uint8_t> payload(rest.begin(), rest.begin() + static_cast<long>(length));
    uint16_t crc = Crc16Xmodem(payload.data(), payload.size());
    if (rest[length] != (crc & 0xFF) || rest[length + 1] != (crc >> 8)) return {};
    return payload;
}

}  // namespace sim
