// The serial port on a line that sends slowly, as a real UART does: bytes written wait in the
// driver's output queue until the far end has taken them. A pseudo-terminal keeps no such queue
// (its driver reports none), so this program answers the port's queue query (TIOCOUTQ) itself
// with what the test's peer has not read yet; the peer reads at about 19200 baud. The program
// is apart from the other platform tests because it replaces ioctl for the whole process.

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <set>
#include <thread>
#include <vector>

#include "Comport.h"
#include "PseudoTerminal.h"
#include "RecordingDialogs.h"
#include "TestEnvironment.h"

namespace {

// Bytes written that the far end has not taken yet; negative: no slow line, the real answer.
std::atomic<long> queuedOnLine{-1};

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const long queued = queuedOnLine.load();
    if (request == TIOCOUTQ && queued >= 0) {
        *static_cast<int*>(argument) = static_cast<int>(queued);
        return 0;
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}

namespace {

using Bytes = std::vector<uint8_t>;

// The far end of the line: takes a few bytes every 10 ms (about 19200 baud) until it has the
// whole frame or 10 s have passed, and notes the line rate at which each piece came.
class SlowPeer {
public:
    SlowPeer(sim::PseudoTerminal& pty, std::size_t expected)
        : thread_([this, &pty, expected] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (received_.size() < expected && std::chrono::steady_clock::now() < end) {
                  const Bytes piece = pty.read(24, 10);
                  if (!piece.empty()) {
                      received_.insert(received_.end(), piece.begin(), piece.end());
                      rates_.insert(pty.lineRate());
                      queuedOnLine -= static_cast<long>(piece.size());
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~SlowPeer() { Join(); }
    SlowPeer(const SlowPeer&) = delete;
    SlowPeer& operator=(const SlowPeer&) = delete;

    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // After Join.
    const Bytes& Received() const { return received_; }
    const std::set<unsigned>& Rates() const { return rates_; }

private:
    Bytes received_;
    std::set<unsigned> rates_;
    std::thread thread_;
};

TEST(SerialLineTest, AFrameWrittenJustBeforeTheCloseLeavesWholeAtItsRate)
{
    // A PIC sequence closes the port right after its last frame and opens it again at once at
    // another rate; the frame is still on its way then. The close waits until it has left, so
    // the next open neither drops it nor sends the rest at the new rate.
    TempConfigHome home;
    RecordingDialogs dialogs;
    sim::PseudoTerminal pty;
    const QString device = QString::fromStdString(pty.slavePath());
    Bytes frame(1200);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 256);

    SlowPeer peer(pty, frame.size());
    {
        SerialPort port(19200, device);
        ASSERT_TRUE(port.IsOpen());
        queuedOnLine = static_cast<long>(frame.size());
        ASSERT_TRUE(port.WriteBytes(frame.data(), static_cast<int>(frame.size())));
    }
    SerialPort again(115200, device);
    ASSERT_TRUE(again.IsOpen());
    peer.Join();
    queuedOnLine = -1;
    EXPECT_EQ(peer.Received().size(), frame.size());
    EXPECT_TRUE(peer.Received() == frame);
    EXPECT_EQ(peer.Rates(), std::set<unsigned>{19200});
    EXPECT_TRUE(dialogs.Records().empty());
}

}  // namespace
