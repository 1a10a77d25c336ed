/*
 * Runs the state machine behind the chip's serial line: received bytes go to the handler for the
 * current state, and one timer drives the boot ROM's announcements and timeouts. OnBytes drops
 * what arrives at a rate the boot ROM or loader is not listening at and leaves a note. OnTick does
 * nothing until the timer is due, then announces again or gives up a stalled download. After
 * construction the caller supplies the time and sends whatever lands in the output, so nothing
 * here waits.
 */
#include "ChipModel.h"

namespace sim {

namespace {
// Stands for "no timer": far ahead, yet small enough to add to a time point without overflow.
constexpr auto kNever = std::chrono::hours(24 * 365);
constexpr auto kUnreadRecheck = std::chrono::milliseconds(2);
}

// Integer form of the 2.5 % limit, measured against the chip's rate: at 115200 the line may be off
// by 2880, so 118080 matches and 118081 does not. A chip rate of 0 matches nothing.
bool RatesMatch(unsigned lineRate, unsigned chipRate) {
    uint64_t difference = lineRate > chipRate ? lineRate - chipRate : chipRate - lineRate;
    return chipRate != 0 && difference * 1000 <= uint64_t{chipRate} * 25;
}

// 9600 becomes 11111. The product needs 64 bits, since 230400 * 24000 no longer fits in 32.
unsigned ScaledRateFor24MHz(unsigned rate) {
    return static_cast<unsigned>(uint64_t{rate} * 24000 / 20736);
}

ChipModel::ChipModel(const SimChipConfig& resolved) : config(resolved), memory(resolved) {
    bootRate_ = config.crystalBootRate;
    crystal24_ = RatesMatch(bootRate_, ScaledRateFor24MHz(19200));
    clockSetUpRate_ = crystal24_ ? ScaledRateFor24MHz(9600) : 9600;
    Reboot(Clock::now());
}

// Resets the protocol state only: memory contents, faults, recorded mails and counters stay. The
// first STX comes a whole interval after `now`.
void ChipModel::Reboot(Clock::time_point now) {
    state = ChipState::BootRom;
    boot_ = Boot::Announce;
    announcementOutstanding_ = false;
    timer_ = now + std::chrono::milliseconds(config.stxIntervalMs);
    rateChosen_ = false;
    clockSetUp_ = false;
    lastRate_ = bootRate_;
    rxState_ = 0;
}

unsigned ChipModel::CurrentRate() const {
    switch (state) {
    case ChipState::BootRom: return bootRate_;
    case ChipState::Preloader: return preRate_;
    default: return lastRate_;
    }
}

// Each call uses up an occasion: with skip 2 and count 1 the third one hits. A negative count does
// not run out, and a rule's request code 0 fits any code. The pointer is valid only until `faults`
// changes.
const Fault* ChipModel::FaultHits(FaultKind kind, uint8_t code) {
    for (auto& fault : faults) {
        if (fault.kind != kind || (fault.requestCode != 0 && fault.requestCode != code)) continue;
        if (fault.skip > 0) {
            --fault.skip;
            return nullptr;
        }
        if (fault.count == 0) continue;
        if (fault.count > 0) --fault.count;
        return &fault;
    }
    return nullptr;
}

void ChipModel::OnBytes(const uint8_t* data, std::size_t n, unsigned lineRate, Clock::time_point now, Output& out) {
    lineRate_ = lineRate;
    for (std::size_t i = 0; i < n; ++i) {
        // The state is looked up again for each byte, because a byte that completes an image or a
        // request can change it.
        switch (state) {
        case ChipState::BootRom:
            if (!RatesMatch(lineRate, bootRate_)) {
                Note("boot ROM: " + std::to_string(n - i) + " bytes at " + std::to_string(lineRate) + " baud lost");
                return;
            }
            BootRomByte(data[i], now, out);
            break;
        case ChipState::Preloader: PreloaderByte(data[i], lineRate, now, out); break;
        case ChipState::Loader:
            if (!LoaderAccepts(lineRate)) {
                Note("loader: " + std::to_string(n - i) + " bytes at " + std::to_string(lineRate) + " baud lost");
                return;
            }
            lastRate_ = rateChosen_ ? loaderRate_ : RatesMatch(lineRate, bootRate_) ? bootRate_ : clockSetUpRate_;
            LoaderByte(data[i], now, out);
            break;
        case ChipState::Running: return;
        }
    }
}

void ChipModel::OnTick(Clock::time_point now, bool lineHoldsUnread, Output& out) {
    if (now < timer_) return;
    // The program answers the STX it reads with SOH and takes the next byte for the answer.
    // The next STX must not come before that: on a busy machine the program may read late and
    // then be held up before it answers. So the boot ROM watches its last STX until the program
    // has read it and announces again only a whole interval after that.
    if (state == ChipState::BootRom && boot_ == Boot::Announce && announcementOutstanding_) {
        announcementOutstanding_ = lineHoldsUnread;
        timer_ = now + (lineHoldsUnread ? kUnreadRecheck : std::chrono::milliseconds(config.stxIntervalMs));
        return;
    }
    timer_ = now + kNever;
    if (state == ChipState::Preloader) {
        Note("preloader: second stage broke off");
        pre_ = Pre::AwaitHello;
        return;
    }
    if (state != ChipState::BootRom) return;
    switch (boot_) {
    case Boot::Announce: {
        bool silent = false;
        // Looks at the rules directly instead of calling FaultHits, so waiting in silence does not
        // use up the fault's count.
        for (const auto& fault : faults) silent |= fault.kind == FaultKind::SilentBootRom && fault.count != 0;
        if (!silent) {
            out.push_back({{0x02}, bootRate_, 0, true});
            announcementOutstanding_ = true;
            timer_ = now + kUnreadRecheck;
            return;
        }
        break;
    }
    case Boot::SizeLow:
    case Boot::SizeHigh:
    case Boot::Image: Note("boot ROM: download broke off"); break;
    default: break;
    }
    boot_ = Boot::Announce;
    timer_ = now + std::chrono::milliseconds(config.stxIntervalMs);
}

}  // namespace sim
