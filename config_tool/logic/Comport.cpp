#include "Comport.h"

// The kernel's termios2 (arbitrary rates through BOTHER); <termios.h> cannot be used beside it.
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Dialogs.h"
#include "PortMap.h"

namespace {

constexpr int ReadTimeoutMs = 20;
// A write that makes no progress for this long fails (the per-byte write time-out that the
// port had on Windows).
constexpr int WriteStallMs = 25000;
// Closing waits for what was written to be sent; an adapter that sends nothing for this long
// does not hold the close any longer.
constexpr int DrainStallMs = 500;

int OpenExclusive(const QString& device) {
    if (device.isEmpty()) return -1;
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // flock keeps out other programs that lock the port (and other SerialPort objects);
    // TIOCEXCL refuses further opens by programs that do not lock.
    termios2 settings{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TCGETS2, &settings) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Raw 8N1 at any rate, no flow control, reads that return at once (the waiting is done in poll).
void Configure(int fd, int rate) {
    termios2 settings{};
    ::ioctl(fd, TCGETS2, &settings);
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = settings.c_ospeed = static_cast<speed_t>(rate);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::ioctl(fd, TCSETS2, &settings);
    // DTR and RTS stay off. Pseudo-terminals have no modem lines and answer ENOTTY.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    // Only stale input is dropped: output still queued from the port object before (the last
    // PIC frame of a sequence) belongs to the line. On a pseudo-terminal an output flush would
    // even take back bytes that the peer has not read yet.
    ::ioctl(fd, TCFLSH, TCIFLUSH);
}

// Bytes written but not yet sent; 0 when the driver does not tell.
int QueuedOutput(int fd) {
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Waits until the driver has sent what was written (tcdrain with a bound): a frame written
// just before the close reaches the line. When the queue stops going down for DrainStallMs
// (a dead adapter), the rest is dropped so that the close cannot hang.
void DrainOutput(int fd) {
    using Clock = std::chrono::steady_clock;
    int queued = QueuedOutput(fd);
    auto lastProgress = Clock::now();
    while (queued > 0) {
        if (Clock::now() - lastProgress >= std::chrono::milliseconds(DrainStallMs)) {
            ::ioctl(fd, TCFLSH, TCOFLUSH);
            return;
        }
        ::poll(nullptr, 0, 1);
        const int left = QueuedOutput(fd);
        if (left < queued) lastProgress = Clock::now();
        queued = left;
    }
}

}  // namespace

SerialPort::SerialPort(int rate, const QString& name) : fd_(OpenExclusive(ResolvePortDevice(name))) {
    if (fd_ < 0) {
        Dialogs::Current().MessageBox("Unable to open comport", "Error", Dialogs::Ok);
        return;
    }
    Configure(fd_, rate);
}

SerialPort::~SerialPort() {
    if (fd_ < 0) return;
    DrainOutput(fd_);
    if (breakOn_) ::ioctl(fd_, TIOCCBRK);
    // The exclusive flag belongs to the terminal, not to this descriptor: drop it so that the
    // port opens again while another descriptor keeps the terminal alive.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool SerialPort::IsOpen() const { return fd_ >= 0; }

int SerialPort::ReadByte(uint8_t& byte) {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ReadTimeoutMs) <= 0 || !(p.revents & POLLIN)) return -1;
    return ::read(fd_, &byte, 1) == 1 ? 1 : -1;
}

bool SerialPort::WriteBytes(const uint8_t* buffer, int count) {
    if (fd_ < 0 || count < 0) return false;
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    while (count > 0) {
        const ssize_t written = ::write(fd_, buffer, static_cast<size_t>(count));
        if (written > 0) {
            buffer += written;
            count -= static_cast<int>(written);
            lastProgress = Clock::now();
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
        if (waited >= WriteStallMs) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(WriteStallMs - waited)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

void SerialPort::SendBreak() {
    if (fd_ >= 0 && ::ioctl(fd_, TIOCSBRK) == 0) breakOn_ = true;
}
