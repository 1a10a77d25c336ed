#pragma once
// The chip's behaviour on the line, without I/O: bytes that arrived (with the line rate the
// program had set) and the passing of time go in; bytes to send, each with the rate the chip
// sends them at, come out. Boot ROM and SC14441 preloader in BootRom.cpp, the loader's mails
// in LoaderMails.cpp.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ChipMemory.h"
#include "SimChip.h"

namespace sim {

using Clock = std::chrono::steady_clock;

struct Segment {
    std::vector<uint8_t> bytes;
    unsigned rate;             // the chip's rate; the bytes are lost when the program listens at another
    unsigned delayMs = 0;      // pause on the line before the bytes
    bool announcement = false; // a boot ROM STX: lost silently
};
using Output = std::vector<Segment>;

// True when a UART at `lineRate` decodes bytes sent at `chipRate` (within 2.5 %).
bool RatesMatch(unsigned lineRate, unsigned chipRate);

class ChipModel {
public:
    explicit ChipModel(const SimChipConfig& resolved);

    void OnBytes(const uint8_t* data, std::size_t n, unsigned lineRate, Clock::time_point now, Output& out);
    // `lineHoldsUnread`: bytes the chip sent still wait unread at the program's end.
    void OnTick(Clock::time_point now, bool lineHoldsUnread, Output& out);
    Clock::time_point NextTimer() const { return timer_; }
    void Reboot(Clock::time_point now);

    // The fault rule of that kind that hits this occasion, or null (code 0: not a mail).
    const Fault* FaultHits(FaultKind kind, uint8_t code);

    const SimChipConfig config;
    ChipMemory memory;
    std::vector<Fault> faults;
    std::vector<ReceivedMail> mails;
    ChipState state = ChipState::BootRom;
    std::size_t imagesLoaded = 0;
    std::vector<uint8_t> lastImage;
    int resetCount = 0;
    ResetKind lastReset = ResetKind::None;
    std::optional<uint32_t> jumpAddress;
    unsigned CurrentRate() const;
    void Note(const std::string& text) { memory.Note(text); }

private:
    enum class Boot { Announce, SizeLow, SizeHigh, Image, AwaitAck, Quiet };
    enum class Pre { AwaitHello, AwaitBaudCode, AwaitEnquiry, SizeHigh, SizeLow, Image };

    // BootRom.cpp
    void BootRomByte(uint8_t byte, Clock::time_point now, Output& out);
    void PreloaderByte(uint8_t byte, unsigned lineRate, Clock::time_point now, Output& out);
    void ImageComplete(Clock::time_point now, Output& out);
    void SecondStageComplete(Output& out);
    void StartLoader(unsigned rate, bool rateChosen);

    // LoaderMails.cpp
    void LoaderByte(uint8_t byte, Clock::time_point now, Output& out);
    void ApplyAfterConfirm(Clock::time_point now);
    bool LoaderAccepts(unsigned lineRate) const;
    void HandleMail(const std::vector<uint8_t>& request, Clock::time_point now, Output& out);
    std::optional<std::vector<uint8_t>> Confirm(const std::vector<uint8_t>& request);
    void SendConfirm(uint8_t requestCode, std::vector<uint8_t> confirm, Output& out);

    bool crystal24_;
    unsigned bootRate_;
    unsigned clockSetUpRate_;  // the loader's rate after the clock set-up
    Clock::time_point timer_;

    Boot boot_ = Boot::Announce;
    bool announcementOutstanding_ = false;  // the last STX may still be unread
    Pre pre_ = Pre::AwaitHello;
    unsigned preRate_ = 0;
    uint32_t imageSize_ = 0;
    std::vector<uint8_t> image_;

    // Loader.
    bool rateChosen_ = false;   // after SET_BAUDRATE_REQ or the preloader's baud code
    unsigned loaderRate_ = 0;
    bool clockSetUp_ = false;
    unsigned lastRate_ = 0;
    unsigned lineRate_ = 0;    // line rate of the bytes being handled
    int rxState_ = 0;
    uint16_t rxLength_ = 0;
    std::vector<uint8_t> rxPayload_;
    uint16_t rxCrc_ = 0;
    Clock::time_point lastByte_;
    // What a request changes once its confirm is on its way.
    BusEffect pendingEffect_ = BusEffect::None;
    std::optional<unsigned> pendingRate_;
    std::optional<uint32_t> pendingJump_;
};

}  // namespace sim
