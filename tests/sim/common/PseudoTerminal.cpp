/*
 * Opens the terminal pair, makes it raw and moves bytes through the master side, where waiting is
 * left to poll. A second descriptor on the slave stays open as long as the object; it sets the
 * line mode and shows whether the program has left bytes unread.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "LineRate.h"

namespace sim {

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt, so these come before the open
    // below.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal available");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("pseudo-terminal has no name");
    slavePath_ = name;
    // Without a slave held open, reads on the master would fail as soon as the program closed its
    // own.
    slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeeper_ < 0)
        throw std::runtime_error("cannot open pseudo-terminal slave");
    // Raw from the start, so nothing the peer sends is echoed back before the program
    // under test configures the line itself.
    termios t{};
    tcgetattr(slaveKeeper_, &t);
    cfmakeraw(&t);
    tcsetattr(slaveKeeper_, TCSANOW, &t);
    // From here a full buffer gives EAGAIN, which write() handles.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    if (master_ >= 0) ::close(master_);
}

std::vector<uint8_t> PseudoTerminal::read(std::size_t max, int timeoutMs) {
    std::vector<uint8_t> out;
    pollfd p{master_, POLLIN, 0};
    // A hang-up or error alone also ends the poll; only POLLIN means there are bytes to read.
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return out;
    out.resize(max);
    ssize_t n = ::read(master_, out.data(), max);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::vector<uint8_t> PseudoTerminal::readExactly(std::size_t n, int timeoutMs) {
    std::vector<uint8_t> out;
    while (out.size() < n) {
        auto part = read(n - out.size(), timeoutMs);
        if (part.empty()) break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

bool PseudoTerminal::write(const uint8_t* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(master_, data, n);
        if (w < 0) {
            // Full buffer or interrupted call: wait up to 100 ms and try the same bytes again. No
            // total limit applies; the call ends when all bytes are taken or another error comes.
            if (errno == EAGAIN || errno == EINTR) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void PseudoTerminal::drain() {
    while (!read(4096, 0).empty()) {
    }
}

bool PseudoTerminal::programHasUnreadBytes() const {
    // Polling the program's side first hands over what the kernel still holds for it; a byte
    // count taken there would miss bytes just written.
    pollfd p{slaveKeeper_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

unsigned PseudoTerminal::lineRate() const { return readLineRate(master_); }

}  // namespace sim
