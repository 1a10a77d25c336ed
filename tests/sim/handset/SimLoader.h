#pragma once
// The handset's chip beyond the mail link: its boot ROM and the tool's loader.
//
// Boot ROM: entered by the board PIC's core-boot sequence (reset released while the chip's
// transmit line is held low) or by EnterBootRom(). While the line runs at 19200 baud it sends
// 0x02 every few milliseconds; it takes 0x01 and the code length (low byte first), answers
// 0x06, takes the code, answers the XOR of its bytes and starts the code as the loader when
// the tool answers 0x06.
// Loader start of a running handset: the command frame FF FF 4D 0F 02 04 C0 C4 at 115200 baud
// starts the loader.
// Loader: at 460800 baud it answers the commands C, T, E, P, D and R in DLE STX ... DLE ETX
// frames, records every block and page, and keeps a flash model of the firmware (blocks 0 to
// 47) and the audio image (blocks from 48). R ends the loader: the handset runs its
// application again.
// With pacing on, every answer waits until the bytes before it would have crossed the line at
// its rate (ten bit times per byte) and takes its own time on the line.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoaderFraming.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

struct LoaderBlock {
    int number;       // block number byte
    Bytes data;
    bool sumOk;
};

class SimLoader {
public:
    enum class Mode { Application, BootRom, Loader };

    // Faults on request.
    struct Faults {
        bool silentBootRom = false;     // no boot ROM: the core-boot sequence leaves the application running
        bool badChecksum = false;       // the boot ROM answers a wrong XOR
        bool noLoaderStart = false;     // a running handset ignores the loader-start frame
        int nakBlock = -1;              // this block number is answered with 0x15
        char silentCommand = 0;         // this command letter goes unanswered (once)
        int slowLastAckMs = 0;          // the reply to a last (short) block comes this late
        uint8_t cpuIdRevision = 0x21;
    };

    void SetFaults(const Faults& faults);
    void SetPacing(bool on);
    void EnterBootRom();

    // Inspection (thread-safe).
    Mode CurrentMode() const;
    std::vector<LoaderBlock> Blocks() const;
    std::vector<int> Pages() const;
    std::string Commands() const;      // command letters in order
    Bytes BootCode() const;
    Bytes FirmwareFlash() const;       // data of blocks 0..47 in order of their numbers
    Bytes AudioFlash() const;          // data of blocks from 48 in order
    bool WaitForMode(Mode mode, int timeoutMs) const;

    // Called by the handset's thread. Each returns what to send, with the delay before it.
    struct Output {
        Bytes bytes;
        int delayMs = 0;
    };
    bool TakesBytes() const;            // boot ROM or loader: the bytes are for them
    // Frames on the line are looked for (the board PIC listens) except while the boot ROM
    // takes code and while the loader takes its commands at 460800 baud.
    bool FramesOnLine(unsigned lineRate) const;
    std::vector<Output> Receive(const Bytes& chunk, unsigned lineRate);
    std::vector<Output> Tick(unsigned lineRate);
    void PicCommand(uint8_t command);
    void LoaderStartFrame();

private:
    enum class BootStep { Chars, Length, Code, Ack };
    using Clock = std::chrono::steady_clock;

    void LoaderByte(uint8_t byte, unsigned lineRate, std::vector<Output>& out);
    void Command(const Bytes& payload, unsigned lineRate, std::vector<Output>& out);
    void Reply(const Bytes& payload, unsigned lineRate, std::vector<Output>& out, int extraDelayMs = 0);
    int WireMs(std::size_t bytes, unsigned lineRate) const;

    mutable std::mutex mutex_;
    Faults faults_;
    bool pacing_ = false;
    Mode mode_ = Mode::Application;
    bool utxLow_ = false;
    BootStep bootStep_ = BootStep::Chars;
    Clock::time_point lastBootChar_{};
    Bytes length_;
    std::size_t codeLength_ = 0;
    Bytes code_;
    // Loader receiver.
    LoaderDeframer deframer_;
    Clock::time_point frameStart_{};  // when the opening DLE of the last command came
    std::vector<LoaderBlock> blocks_;
    std::vector<int> pages_;
    std::string commands_;
    std::map<int, Bytes> flash_;      // block number (full, not the byte) -> data
    int blockBase_ = 0;               // number of wraps of the block number byte
    int lastBlockByte_ = -1;
};

}  // namespace sim
