/*
 * Plays the chip behind the handset's serial line as a state machine that turns received bytes
 * into answers with delays. PIC commands, EnterBootRom or a loader-start frame choose the mode;
 * Receive then passes bytes to the boot ROM exchange or through the deframer to Command, which
 * updates the block records and the flash map. Answers are returned, not written, so the caller
 * does the sending and has to keep calling Tick for the boot characters. One non-recursive mutex
 * guards the state: public methods take it, and the private helpers run with it already held.
 */
#include "SimLoader.h"

#include <algorithm>
#include <thread>

namespace sim {

namespace {

constexpr unsigned BootRate = 19200;
constexpr unsigned LoaderRate = 460800;
constexpr auto BootCharInterval = std::chrono::milliseconds(20);
constexpr int FirstAudioBlock = 48;

}  // namespace

void SimLoader::SetFaults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void SimLoader::SetPacing(bool on)
{
    std::lock_guard lock(mutex_);
    pacing_ = on;
}

void SimLoader::EnterBootRom()
{
    std::lock_guard lock(mutex_);
    mode_ = Mode::BootRom;
    bootStep_ = BootStep::Chars;
}

SimLoader::Mode SimLoader::CurrentMode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

std::vector<LoaderBlock> SimLoader::Blocks() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

std::vector<int> SimLoader::Pages() const
{
    std::lock_guard lock(mutex_);
    return pages_;
}

std::string SimLoader::Commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

Bytes SimLoader::BootCode() const
{
    std::lock_guard lock(mutex_);
    return code_;
}

// The map iterates in ascending block number, so arrival order does not matter. A block that was
// not stored leaves no gap: the data after it moves up.
Bytes SimLoader::FirmwareFlash() const
{
    std::lock_guard lock(mutex_);
    Bytes image;
    for (const auto& [number, data] : flash_)
        if (number < FirstAudioBlock)
            image.insert(image.end(), data.begin(), data.end());
    return image;
}

Bytes SimLoader::AudioFlash() const
{
    std::lock_guard lock(mutex_);
    Bytes image;
    for (const auto& [number, data] : flash_)
        if (number >= FirstAudioBlock)
            image.insert(image.end(), data.begin(), data.end());
    return image;
}

// Polls without holding the lock between looks, so the handset's thread can change the mode. The
// mode is checked before the clock, so a zero time-out still succeeds when the mode already
// matches; a mode lasting under 5 ms can be missed.
bool SimLoader::WaitForMode(Mode mode, int timeoutMs) const
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (CurrentMode() != mode) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool SimLoader::TakesBytes() const
{
    std::lock_guard lock(mutex_);
    return mode_ != Mode::Application;
}

bool SimLoader::FramesOnLine(unsigned lineRate) const
{
    std::lock_guard lock(mutex_);
    switch (mode_) {
    case Mode::Application: return true;
    // Once 0x01 has been taken, length and code bytes may have any value and could look like a
    // frame start.
    case Mode::BootRom: return bootStep_ == BootStep::Chars;
    case Mode::Loader: return lineRate != LoaderRate;
    }
    return true;
}

// The order decides the outcome: 3, 1, 2 enters the boot ROM because UTX is already low at the
// release, while 1, 2, 3 leaves the application running.
void SimLoader::PicCommand(uint8_t command)
{
    std::lock_guard lock(mutex_);
    switch (command) {
    case 1:  // reset active: whatever the chip ran stops; a boot ROM forgets its exchange
        mode_ = Mode::Application;
        bootStep_ = BootStep::Chars;
        break;
    case 3: utxLow_ = true; break;   // UTX held low
    case 4: utxLow_ = false; break;  // UTX released
    case 2:  // reset released: boot mode when UTX is low, else the application starts
        if (utxLow_ && !faults_.silentBootRom) {
            mode_ = Mode::BootRom;
            bootStep_ = BootStep::Chars;
        } else {
            mode_ = Mode::Application;
        }
        break;
    default: break;
    }
}

void SimLoader::LoaderStartFrame()
{
    std::lock_guard lock(mutex_);
    // A loader that is already running ignores the frame, so its deframer is not restarted in the
    // middle of a command.
    if (mode_ == Mode::Application && !faults_.noLoaderStart) {
        mode_ = Mode::Loader;
        deframer_.Restart();
    }
}

int SimLoader::WireMs(std::size_t bytes, unsigned lineRate) const
{
    if (!pacing_ || lineRate == 0)
        return 0;
    // Rounds up, so a short answer still costs time: one byte at 19200 baud is 10000 / 19200,
    // giving 1 ms, and three bytes give 2 ms.
    return static_cast<int>((bytes * 10 * 1000 + lineRate - 1) / lineRate);
}

std::vector<SimLoader::Output> SimLoader::Tick(unsigned lineRate)
{
    std::lock_guard lock(mutex_);
    std::vector<Output> out;
    if (mode_ != Mode::BootRom || bootStep_ != BootStep::Chars || faults_.silentBootRom || lineRate != BootRate)
        return out;
    const auto now = Clock::now();
    if (now - lastBootChar_ >= BootCharInterval) {
        lastBootChar_ = now;
        out.push_back({{0x02}, 0});
    }
    return out;
}

std::vector<SimLoader::Output> SimLoader::Receive(const Bytes& chunk, unsigned lineRate)
{
    std::lock_guard lock(mutex_);
    std::vector<Output> out;
    for (uint8_t byte : chunk) {
        // Tested per byte because the mode can change within a chunk: bytes after the final 0x06
        // already go to the loader, which drops them at the boot rate.
        if (mode_ == Mode::Loader) {
            LoaderByte(byte, lineRate, out);
            continue;
        }
        if (mode_ != Mode::BootRom || lineRate != BootRate)
            continue;  // a UART at another rate sees no valid characters
        switch (bootStep_) {
        case BootStep::Chars:
            if (byte == 0x01) {
                bootStep_ = BootStep::Length;
                length_.clear();
            }
            break;
        case BootStep::Length:
            length_.push_back(byte);
            if (length_.size() == 2) {
                // Low byte first: 0x34, 0x12 gives 0x1234, or 4660 bytes.
                codeLength_ = static_cast<std::size_t>(length_[0] | length_[1] << 8);
                code_.clear();
                bootStep_ = BootStep::Code;
                // Three bytes came in (0x01 and the length) and one goes out; with pacing on that
                // is 2 + 1 = 3 ms.
                out.push_back({{0x06}, WireMs(3, lineRate) + WireMs(1, lineRate)});
            }
            break;
        case BootStep::Code: {
            code_.push_back(byte);
            if (code_.size() < codeLength_)
                break;
            uint8_t sum = 0;
            for (uint8_t b : code_)
                sum ^= b;
            if (faults_.badChecksum)
                sum ^= 0x5A;
            out.push_back({{sum}, WireMs(codeLength_ + 1, lineRate)});
            bootStep_ = BootStep::Ack;
            break;
        }
        case BootStep::Ack:
            // Other bytes are ignored and the step stays, until 0x06 comes or the boot ROM is
            // entered or reset again.
            if (byte == 0x06) {
                mode_ = Mode::Loader;
                deframer_.Restart();
            }
            break;
        }
    }
    return out;
}

void SimLoader::LoaderByte(uint8_t byte, unsigned lineRate, std::vector<Output>& out)
{
    if (lineRate != LoaderRate)
        return;
    const bool complete = deframer_.Take(byte);
    if (deframer_.LineBytes() == 1)
        frameStart_ = Clock::now();  // the opening DLE: the command's time on the line starts
    if (complete)
        Command(deframer_.Payload(), lineRate, out);
}

void SimLoader::Reply(const Bytes& payload, unsigned lineRate, std::vector<Output>& out, int extraDelayMs)
{
    const Bytes frame = LoaderFrame(payload);
    // The command's bytes have not all crossed the line yet, and the answer takes its own time.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - frameStart_).count();
    // Subtracts the time already passed since the opening DLE, so the command's line time is not
    // counted twice. With pacing off this is 0 and extraDelayMs alone remains.
    const int commandWait = std::max<int>(0, WireMs(deframer_.LineBytes(), lineRate) - static_cast<int>(elapsed));
    out.push_back({frame, commandWait + WireMs(frame.size(), lineRate) + extraDelayMs});
}

void SimLoader::Command(const Bytes& payload, unsigned lineRate, std::vector<Output>& out)
{
    const char letter = static_cast<char>(payload[0]);
    commands_ += letter;
    // The fault suppresses the answer, not the effect: a silent E still erases and a silent R
    // still leaves the loader. It is cleared here, so a repeated command is answered.
    const bool silent = letter == faults_.silentCommand;
    if (silent)
        faults_.silentCommand = 0;
    switch (letter) {
    case 'C':
        if (!silent)
            Reply({'c', 'S', 'C', '4', 0x00, faults_.cpuIdRevision}, lineRate, out);
        return;
    case 'T':
        if (!silent)
            Reply({'t', 0x01, 0x02, 0x03, 0x04}, lineRate, out);
        return;
    case 'E':
        flash_.clear();
        lastBlockByte_ = -1;
        blockBase_ = 0;
        if (!silent)
            Reply({'e'}, lineRate, out);
        return;
    case 'D': {
        const int page = payload.size() >= 3 ? payload[1] | payload[2] << 8 : -1;
        pages_.push_back(page);
        lastBlockByte_ = -1;
        blockBase_ = 0;
        // Drops the audio blocks and keeps the firmware blocks below 48, unlike E, which empties
        // the whole map.
        for (auto it = flash_.begin(); it != flash_.end();)
            it = it->first >= FirstAudioBlock ? flash_.erase(it) : std::next(it);
        if (!silent)
            Reply({'d'}, lineRate, out);
        return;
    }
    case 'P': {
        if (payload.size() < 6)
            return;
        const int number = payload[1];
        const std::size_t n = static_cast<std::size_t>(payload[2] | payload[3] << 8);
        // Letter, number, two length bytes, n data bytes and two sum bytes make n + 6.
        if (payload.size() != n + 6) {
            blocks_.push_back({number, {}, false});
            Reply({'p', static_cast<uint8_t>(number), 0x15}, lineRate, out);
            return;
        }
        // The sum covers number, length and data but not the letter, modulo 65536. Block 1 with
        // the single byte 0x10 gives 01 + 01 + 00 + 10 = 0x12, sent as 12 00.
        uint16_t sum = 0;
        for (std::size_t i = 1; i < 4 + n; ++i)
            sum = static_cast<uint16_t>(sum + payload[i]);
        const bool sumOk = (payload[4 + n] | payload[5 + n] << 8) == sum;
        const Bytes data(payload.begin() + 4, payload.begin() + 4 + static_cast<std::ptrdiff_t>(n));
        blocks_.push_back({number, data, sumOk});
        const bool refused = !sumOk || number == faults_.nakBlock;
        // A refused block is recorded but neither stored nor used for wrap counting. After 255,
        // number 0 is a drop of 255, so the base grows by 256 and the key is 256. A resend of the
        // same number, or a small step back such as 52 to 50, keeps the base.
        if (!refused) {
            // Block numbers travel as one byte; count the wraps.
            if (lastBlockByte_ >= 0 && number < lastBlockByte_ && lastBlockByte_ - number > 128)
                blockBase_ += 256;
            lastBlockByte_ = number;
            flash_[blockBase_ + number] = data;
        }
        if (silent)
            return;
        // A block under 8192 bytes counts as the last one.
        const int extra = n < 8192 ? faults_.slowLastAckMs : 0;
        Reply({'p', static_cast<uint8_t>(number), static_cast<uint8_t>(refused ? 0x15 : 0x06)}, lineRate, out, extra);
        return;
    }
    case 'R':
        if (!silent)
            Reply({'r'}, lineRate, out);
        // The reply is already in the output list, so it still goes out; the rest of the chunk is
        // ignored. Records and flash stay readable afterwards.
        mode_ = Mode::Application;
        return;
    default: return;
    }
}

}  // namespace sim
