/*
 * Drives a session's serial port through POSIX terminal calls and keeps sessions apart while one
 * of them downloads its loader. The primitives act on ComHandle alone; the session-level routines
 * first wait on DownloadingSessionId, then call the primitives, log, and turn the outcome into
 * result codes. OpenSIO must come first, since it gives ComHandle its initial value. A download is
 * bracketed by SetDownloadingSession and ClearDownloadingSession, and meanwhile the other sessions
 * poll.
 */
#include "SerialLayer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "LogFile.h"
#include "ResultCodes.h"
#include "SerialRate.h"
#include "SessionRecord.h"
#include "Timing.h"

// Shared by the sessions of the process. As 0 means none, a session with id 0 could not hold the
// others back.
std::atomic<uint32_t> DownloadingSessionId{0};

// A flush reads one byte per millisecond; a peer that never stops sending must not hold it
// for ever.
constexpr uint32_t FLUSH_TIME_LIMIT_MS = 2000;

// The first variable that is set and not empty wins. With only HOME=/home/u the folder is
// /home/u/.config/VAM/ports; with none set it is relative to the working directory.
static std::string PortMapFolder()
{
    if (const char* dir = std::getenv("MX7_PORT_DIR"); dir && *dir)
        return dir;
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/VAM/ports";
}

std::string ComPortDevicePath(unsigned portNumber)
{
    const std::string link = PortMapFolder() + "/COM" + std::to_string(portNumber);
    struct stat info {};
    // lstat examines the link itself, so a COMn link whose device is absent is still chosen and
    // opening it fails, instead of a different ttyS port being used.
    if (lstat(link.c_str(), &info) == 0)
        return link;
    // COM1 becomes /dev/ttyS0. Port number 0 would wrap here; OpenComPort rejects it beforehand.
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

void InitComHandle(Idata* session)
{
    session->ComHandle = CLOSED_COM_HANDLE;
}

static bool IsOpen(const Idata* session)
{
    return session->ComHandle != CLOSED_COM_HANDLE;
}

// Drops pending input and output.
static void PurgePort(int fd)
{
    tcflush(fd, TCIOFLUSH);
}

static void ChangeModemLines(int fd, unsigned long request, int lines)
{
    // Pseudo-terminals answer ENOTTY; a line that cannot be driven is simply left alone.
    ioctl(fd, request, &lines);
}

// Raw 8-bit line without flow control, one or two stop bits, reads that return at once.
static bool ApplyLineSettings(int fd, uint8_t stopBits)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    // Software flow control must be off in both directions, or the bytes 0x11 and 0x13 would be
    // taken as control characters instead of data.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // Only the value 2 selects two stop bits; the 0 passed by OpenSIO gives one.
    if (stopBits == 2)
        settings.c_cflag |= CSTOPB;
    // With both at 0 a read on an empty queue returns 0 bytes at once, which the receive loops
    // rely on to check their deadlines.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Time-outs are in the line settings (reads return at once); wait, purge. Nothing else to clear.
static void SettleAfterSetup(int fd)
{
    // Purging after the pause also removes bytes that arrived during it.
    SleepMs(20);
    PurgePort(fd);
}

bool OpenComPort(Idata* session, uint8_t portNumber, uint32_t baudrate, uint8_t stopBits)
{
    // An open port is kept as it is; the port number, rate and stop bits of this call are then
    // ignored.
    if (IsOpen(session))
        return true;
    if (portNumber == 0 || portNumber == 255)
        return false;
    const std::string path = ComPortDevicePath(portNumber);
    // O_NONBLOCK keeps the open from waiting for a carrier signal and is cleared again below.
    // O_NOCTTY prevents the port from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Exclusive use, as an unshared Windows handle; the input queue is the driver's own
    // (a Linux terminal has no settable queue size).
    const bool ready = isatty(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCEXCL) == 0 &&
                       fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 && ApplyLineSettings(fd, stopBits) &&
                       SetSerialLineRate(fd, baudrate);
    // The chain stops at its first failure, and the lock comes before the line settings and rate,
    // so a port locked by another user keeps its settings.
    if (!ready) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        return false;
    }
    ChangeModemLines(fd, TIOCMBIC, TIOCM_DTR | TIOCM_RTS);
    SettleAfterSetup(fd);
    // Stored last, so a failed open leaves the session marked as closed.
    session->ComHandle = fd;
    return true;
}

bool SetComBaudrate(Idata* session, uint32_t baudrate)
{
    if (!IsOpen(session) || !SetSerialLineRate(session->ComHandle, baudrate))
        return false;
    SettleAfterSetup(session->ComHandle);
    return true;
}

void CloseComPort(Idata* session)
{
    if (!IsOpen(session))
        return;
    // Output still queued is discarded here, so bytes sent just before closing may not reach the
    // target.
    PurgePort(session->ComHandle);
    // The exclusive mark stays on the terminal while others keep it open; lift it for the next user.
    ioctl(session->ComHandle, TIOCNXCL);
    close(session->ComHandle);
    InitComHandle(session);
}

// A partial write is no failure: *written tells how far it got and SendData continues from there.
// A closed port or a count of 0 returns false with *written at 0.
bool WriteComPort(Idata* session, const uint8_t* data, uint32_t count, uint32_t* written)
{
    *written = 0;
    if (!IsOpen(session) || count == 0)
        return false;
    ssize_t n;
    do {
        n = write(session->ComHandle, data, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return true;
    *written = static_cast<uint32_t>(n);
    return false;
}

bool ReadComPort(Idata* session, uint8_t* buffer, uint32_t maxCount, uint32_t* read)
{
    *read = 0;
    if (!IsOpen(session) || maxCount == 0)
        return true;
    ssize_t n;
    do {
        n = ::read(session->ComHandle, buffer, maxCount);
    } while (n < 0 && errno == EINTR);
    // EAGAIN only means that no input is waiting, so it counts as a successful read of 0 bytes.
    if (n < 0)
        return errno == EAGAIN;
    *read = static_cast<uint32_t>(n);
    return true;
}

void SetRts(Idata* session)
{
    if (IsOpen(session))
        ChangeModemLines(session->ComHandle, TIOCMBIS, TIOCM_RTS);
}

void ClearRts(Idata* session)
{
    if (IsOpen(session))
        ChangeModemLines(session->ComHandle, TIOCMBIC, TIOCM_RTS);
}

void SIOWaitForInput(Idata* session, uint32_t deadline)
{
    const uint32_t now = GetTickCount32();
    if (TickReached(now, deadline))
        return;
    // The unsigned difference stays right when the tick count wraps: now 0xFFFFFFF0 and deadline
    // 0x10 give 32 ms.
    const int remaining = static_cast<int>(deadline - now);
    // The short sleep keeps a receive loop on a closed port from spinning until its deadline.
    if (!IsOpen(session)) {
        SleepMs(1);
        return;
    }
    pollfd port{session->ComHandle, POLLIN, 0};
    const int ready = poll(&port, 1, remaining);
    // A hung-up or failing line reports at once without input; do not spin on it.
    if (ready > 0 && !(port.revents & POLLIN))
        SleepMs(1);
}

// Returns when no session is downloading or the caller is the one that is. There is no time limit,
// so a download must end with ClearDownloadingSession on its failure paths too.
void WaitForDownloadLock(Idata* session)
{
    for (;;) {
        const uint32_t downloading = DownloadingSessionId.load();
        if (downloading == 0 || downloading == session->Options.SessionId)
            return;
        SleepMs(100);
    }
}

static void LogEntry(Idata* session)
{
    LogPrintf(session, "\n");
    LogTimeStamp(session);
}

// "\n<TX" or "\n<RX", the time stamp, every byte as "%02X ", then ">".
static void LogRawData(Idata* session, const char* direction, const uint8_t* data, uint32_t count)
{
    LogPrintf(session, "\n%s", direction);
    LogTimeStamp(session);
    for (uint32_t i = 0; i < count; ++i)
        LogPrintf(session, "%02X ", data[i]);
    LogPrintf(session, ">");
}

int OpenSIO(Idata* session, Setting setting)
{
    WaitForDownloadLock(session);
    // The handle is reset without being closed, so a port this session still has open must go
    // through SIOClosed first.
    InitComHandle(session);
    LogEntry(session);
    LogPrintf(session, "OpenSIO(PortNumber=%d,Baudrate=%d)", static_cast<int>(setting.PortNumber),
              static_cast<int>(setting.Baudrate));
    // The cast keeps the low 8 bits: 257 opens COM1, and 256 becomes 0 and is rejected.
    if (!OpenComPort(session, static_cast<uint8_t>(setting.PortNumber), setting.Baudrate, 0))
        return RESULT_OPEN_PORT_FAILED;
    return RESULT_SUCCESS;
}

int SIOClosed(Idata* session)
{
    WaitForDownloadLock(session);
    LogEntry(session);
    LogPrintf(session, "SIOClosed()");
    CloseComPort(session);
    return RESULT_SUCCESS;
}

int SetPcBaudrate(Idata* session, uint32_t baudrate)
{
    WaitForDownloadLock(session);
    if (!SetComBaudrate(session, baudrate))
        return RESULT_BAUDRATE_CHANGE_FAILED;
    LogEntry(session);
    LogPrintf(session, "New Pc Baudrate=%d", static_cast<int>(baudrate));
    SleepMs(5);
    return RESULT_SUCCESS;
}

int SendData(Idata* session, uint32_t count, const uint8_t* data)
{
    WaitForDownloadLock(session);
    uint32_t sent = 0;
    while (sent < count) {
        uint32_t written = 0;
        // A closed port transfers nothing; report it as a failed write instead of looping.
        if (WriteComPort(session, data + sent, count - sent, &written) || written == 0)
            return RESULT_WRITE_FAILED;
        sent += written;
    }
    // Logged once, after all bytes are written; a failed send leaves no raw data entry.
    if (session->Options.DebugRawDataLogOn)
        LogRawData(session, "<TX", data, count);
    return RESULT_SUCCESS;
}

// The result is success even when the read fails, so callers must judge by *read, which is then 0.
int ReceiveData(Idata* session, uint32_t maxCount, uint32_t* read, uint8_t* buffer)
{
    WaitForDownloadLock(session);
    const bool ok = ReadComPort(session, buffer, maxCount, read);
    if (ok && session->Options.DebugRawDataLogOn && *read > 0)
        LogRawData(session, "<RX", buffer, *read);
    return RESULT_SUCCESS;
}

// Both outcomes return success; *got tells a received byte (1) from a time-out (0). ReceiveData
// may itself wait for another session's download, which can exceed timeoutMs.
int SIOWaitForByte(Idata* session, uint8_t* got, uint8_t* byte, uint32_t timeoutMs)
{
    const uint32_t deadline = MakeDeadline(timeoutMs);
    for (;;) {
        if (DeadlineExpired(deadline)) {
            *got = 0;
            return RESULT_SUCCESS;
        }
        uint32_t count = 0;
        ReceiveData(session, 1, &count, byte);
        if (count == 1) {
            *got = 1;
            return RESULT_SUCCESS;
        }
        SIOWaitForInput(session, deadline);
    }
}

int SIOFlushInput(Idata* session)
{
    const uint32_t limit = MakeDeadline(FLUSH_TIME_LIMIT_MS);
    bool empty = false;
    while (!empty) {
        uint8_t byte = 0;
        uint32_t count = 0;
        ReceiveData(session, 1, &count, &byte);
        // Ends at the first empty read, so a sender that pauses longer than the 1 ms sleep can
        // still deliver bytes afterwards. A queue of 500 bytes takes at least 500 ms.
        empty = count == 0 || DeadlineExpired(limit);
        SleepMs(1);
    }
    return RESULT_SUCCESS;
}

int SetDownloadingSession(Idata* session)
{
    WaitForDownloadLock(session);
    DownloadingSessionId.store(session->Options.SessionId);
    return RESULT_SUCCESS;
}

// The wait lets a caller pass only if it holds the mark or nobody does, so one session cannot
// clear another's running download.
int ClearDownloadingSession(Idata* session)
{
    WaitForDownloadLock(session);
    DownloadingSessionId.store(0);
    return RESULT_SUCCESS;
}

int InitSIO()
{
    return RESULT_SUCCESS;
}
