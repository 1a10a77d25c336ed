// The chip's thread: reads the pseudo-terminal, drives the chip model and sends its bytes,
// paced at the line rate on request.
#include "SimChip.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "ChipModel.h"
#include "PseudoTerminal.h"

namespace sim {

// The chip's thread and the callers' threads meet here: `mutex` guards the model's changing state
// and `stop` is atomic. The two clocks belong to the chip's thread alone and need no lock.
struct SimChip::Impl {
    explicit Impl(const SimChipConfig& config) : model(ResolveConfig(config)) {}

    void Run();
    void PaceReceive(std::size_t n, unsigned rate);
    void Send(const Output& out);
    void Write(const std::vector<uint8_t>& bytes, unsigned rate, bool mayDrop);

    PseudoTerminal pty;
    mutable std::mutex mutex;
    ChipModel model;
    std::thread thread;
    std::atomic<bool> stop{false};
    Clock::time_point rxClock, txClock;
};

namespace {
// Ten bit times per byte: start, eight data bits, stop. At 115200 baud that is 86805 ns. The rate
// must not be 0; PaceReceive checks for it, and Send lets no segment with rate 0 through, as
// RatesMatch rejects it.
Clock::duration ByteTime(unsigned rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000ull / rate));
}
}  // namespace

// One turn waits for bytes or the timer, feeds the model, then sends what it produced. The lock is
// held only around the model calls, so tests can inspect the chip while this thread sleeps or
// writes.
void SimChip::Impl::Run() {
    const int fd = pty.masterFd();
    while (!stop) {
        int waitMs;
        {
            std::lock_guard lock(mutex);
            auto until = std::chrono::duration_cast<std::chrono::milliseconds>(model.NextTimer() - Clock::now()).count();
            // Not below 0, because a negative poll timeout would wait without end. Not above 20
            // ms, so that Stop, or a timer moved by a Reboot from another thread, is noticed soon.
            waitMs = static_cast<int>(std::clamp<long long>(until, 0, 20));
        }
        pollfd p{fd, POLLIN, 0};
        Output out;
        if (::poll(&p, 1, waitMs) > 0) {
            uint8_t buffer[4096];
            ssize_t n = (p.revents & POLLIN) ? ::read(fd, buffer, sizeof buffer) : -1;
            if (n > 0) {
                unsigned rate = pty.lineRate();
                // Sleeps before the lock is taken, so a long paced block does not hold up other
                // threads.
                if (model.config.pacing) PaceReceive(static_cast<std::size_t>(n), rate);
                std::lock_guard lock(mutex);
                model.OnBytes(buffer, static_cast<std::size_t>(n), rate, Clock::now(), out);
            } else {
                // When poll reports something other than input it returns at once each time; the
                // pause keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // OnTick needs this to tell whether the program has read the last STX before it announces
        // again.
        const bool lineHoldsUnread = pty.programHasUnreadBytes();
        {
            std::lock_guard lock(mutex);
            model.OnTick(Clock::now(), lineHoldsUnread, out);
        }
        // Must stay outside the lock: Send can sleep, and it locks the mutex itself to add a note,
        // which would deadlock on a non-recursive mutex.
        Send(out);
    }
}

// The bytes were read at once; on a real line the last of them arrives ten bit times per
// byte after the line became free.
void SimChip::Impl::PaceReceive(std::size_t n, unsigned rate) {
    if (rate == 0) return;
    // Bytes that follow closely queue up behind the earlier ones, while after a quiet spell the
    // count starts from now.
    rxClock = std::max(rxClock, Clock::now()) + ByteTime(rate) * static_cast<long>(n);
    std::this_thread::sleep_until(rxClock);
}

void SimChip::Impl::Send(const Output& out) {
    for (const Segment& segment : out) {
        if (segment.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(segment.delayMs));
        // Read again for each segment and after its delay, because the program may have changed
        // its rate in the meantime.
        unsigned lineRate = pty.lineRate();
        if (!RatesMatch(lineRate, segment.rate)) {
            if (!segment.announcement) {
                std::lock_guard lock(mutex);
                model.Note("answer at " + std::to_string(segment.rate) + " baud lost: the line is at " +
                           std::to_string(lineRate));
            }
            continue;
        }
        Write(segment.bytes, segment.rate, segment.announcement);
    }
}

void SimChip::Impl::Write(const std::vector<uint8_t>& bytes, unsigned rate, bool mayDrop) {
    const bool pacing = model.config.pacing;
    // About a millisecond's worth of bytes: 11 at 115200 baud, and at least 1 at low rates.
    // Without pacing everything goes in one write.
    const std::size_t slice = pacing ? std::max<std::size_t>(1, rate / 10000) : bytes.size();
    txClock = std::max(txClock, Clock::now());
    std::size_t done = 0;
    // Two seconds for the whole call, not for each attempt, so a program that stopped reading
    // cannot block the chip's thread for long.
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && !stop) {
        std::size_t n = std::min(slice, bytes.size() - done);
        ssize_t w = ::write(pty.masterFd(), bytes.data() + done, n);
        if (w < 0) {
            // A full line buffer: nobody reads. An announcement is simply lost; an answer waits
            // a while for the program.
            if ((errno != EAGAIN && errno != EINTR) || mayDrop || Clock::now() > deadline) return;
            pollfd p{pty.masterFd(), POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        done += static_cast<std::size_t>(w);
        if (pacing) {
            // Counts the bytes really written, which can be fewer than asked for. Sleeping until
            // an absolute time keeps small delays from adding up.
            txClock += ByteTime(rate) * w;
            std::this_thread::sleep_until(txClock);
        }
    }
}

SimChip::SimChip(SimChipConfig config) : impl_(std::make_unique<Impl>(config)) {}

// The thread uses impl_ and has to be joined before that is destroyed; destroying a std::thread
// that is still joinable would end the process.
SimChip::~SimChip() { Stop(); }

std::string SimChip::PortPath() const { return impl_->pty.slavePath(); }
PseudoTerminal& SimChip::Terminal() { return impl_->pty; }

// A second call while the thread exists does nothing. After Stop the chip can be started again and
// goes on with the state, memory and faults it had.
void SimChip::Start() {
    if (impl_->thread.joinable()) return;
    impl_->stop = false;
    impl_->thread = std::thread([this] { impl_->Run(); });
}

void SimChip::Stop() {
    // The flag must be set before the join, or Run would not leave its loop. Calling Stop twice is
    // harmless.
    impl_->stop = true;
    if (impl_->thread.joinable()) impl_->thread.join();
}

void SimChip::AddFault(const Fault& fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.faults.push_back(fault);
}

void SimChip::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.faults.clear();
}

// Works through Peek, so looking at a register or at flash does not change what the program under
// test sees. The whole range is read under one lock.
std::vector<uint8_t> SimChip::Memory(uint32_t address, uint32_t size) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = impl_->model.memory.Peek(address + i);
    return bytes;
}

void SimChip::Fill(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(impl_->mutex);
    for (std::size_t i = 0; i < bytes.size(); ++i) impl_->model.memory.Poke(address + static_cast<uint32_t>(i), bytes[i]);
}

// Takes no lock, since the overload it calls does so and the mutex cannot be locked twice by one
// thread. Register16 and SetRegister16 rely on the same.
void SimChip::Fill(uint32_t address, uint32_t size, uint8_t value) {
    Fill(address, std::vector<uint8_t>(size, value));
}

// Low byte first: the bytes 0D 00 read as 0x000D.
uint16_t SimChip::Register16(uint32_t address) const {
    auto bytes = Memory(address, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void SimChip::SetRegister16(uint32_t address, uint16_t value) {
    Fill(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

std::vector<uint8_t> SimChip::InfoBlock(uint32_t bankBase) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.memory.InfoBlock(bankBase);
}

// Needs no lock: the configuration is const and set when the model is built.
const SimChipConfig& SimChip::Config() const { return impl_->model.config; }

// Returns a copy, so the caller can go through it while the chip's thread records more mails.
std::vector<ReceivedMail> SimChip::Mails() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.mails;
}

std::size_t SimChip::MailCount(uint8_t code) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& mail : impl_->model.mails) n += mail.code == code;
    return n;
}

void SimChip::ClearMails() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.mails.clear();
}

// Empty until a configuration request was handled; a reboot does not clear it.
std::optional<LoaderConfig> SimChip::LastLoaderConfig() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.memory.GetLoaderConfig();
}

ChipState SimChip::State() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.state;
}

unsigned SimChip::CurrentRate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.CurrentRate();
}

std::size_t SimChip::ImagesLoaded() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.imagesLoaded;
}

std::vector<uint8_t> SimChip::LastImage() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.lastImage;
}

int SimChip::ResetCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.resetCount;
}

ResetKind SimChip::LastReset() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.lastReset;
}

std::optional<uint32_t> SimChip::JumpAddress() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.jumpAddress;
}

std::vector<std::string> SimChip::Notes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.memory.Notes();
}

// Checks the state before the time, so a state already reached succeeds even with a timeout of 0.
// It looks every 5 ms, so a state that lasts for less can be missed.
bool SimChip::WaitForState(ChipState state, int timeoutMs) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (State() != state) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Restarts the boot ROM from outside. ResetCount and LastReset stay as they are, since they record
// only the resets that requests cause.
void SimChip::Reboot() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.Reboot(Clock::now());
}

}  // namespace sim
