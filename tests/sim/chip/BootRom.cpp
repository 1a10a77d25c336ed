// The chip's boot ROM and the SC14441 preloader.
#include "ChipModel.h"

namespace sim {

namespace {
constexpr uint8_t SOH = 0x01, STX = 0x02, ENQUIRY = 0x03, EOT = 0x04, ACK = 0x06;
constexpr auto kByteTimeout = std::chrono::milliseconds(1000);
// How long the boot ROM waits for the ACK after its check character, and stays silent after
// an unacknowledged SOH, before it announces itself again.
constexpr auto kBootPause = std::chrono::milliseconds(300);

// Gives 0 for no bytes; 0x12 and 0x34 give 0x26.
uint8_t Xor(const std::vector<uint8_t>& bytes) {
    uint8_t check = 0;
    for (uint8_t b : bytes) check ^= b;
    return check;
}

// The preloader's baud codes 5..12.
constexpr unsigned kBaudCodeRates[] = {9600, 19200, 57600, 115200, 230400, 460800, 921600, 1843200};
}  // namespace

// Takes one byte of the boot dialogue: SOH, two size bytes, the image, then the program's ACK of
// the check character. Each accepted byte up to the image's end sets timer_ anew, so that timeout
// counts from the last byte, not from the start.
void ChipModel::BootRomByte(uint8_t byte, Clock::time_point now, Output& out) {
    switch (boot_) {
    case Boot::Announce:
        if (byte == SOH) {
            announcementOutstanding_ = false;
            boot_ = Boot::SizeLow;
            timer_ = now + kByteTimeout;
        }
        break;
    case Boot::SizeLow:
        imageSize_ = byte;
        boot_ = Boot::SizeHigh;
        timer_ = now + kByteTimeout;
        break;
    case Boot::SizeHigh:
        // The low byte came first: 0x34 then 0x12 make 0x1234. The preloader takes its size the
        // other way round.
        imageSize_ |= byte << 8;
        // With this fault the size goes unanswered, and the Quiet state ignores whatever arrives.
        if (FaultHits(FaultKind::NoAck, 0)) {
            boot_ = Boot::Quiet;
            timer_ = now + kBootPause;
            break;
        }
        out.push_back({{ACK}, bootRate_});
        image_.clear();
        boot_ = Boot::Image;
        timer_ = now + kByteTimeout;
        // With a size of 0 no image byte will come to finish the image, so it is finished here,
        // with check character 0.
        if (imageSize_ == 0) ImageComplete(now, out);
        break;
    case Boot::Image:
        image_.push_back(byte);
        timer_ = now + kByteTimeout;
        if (image_.size() == imageSize_) ImageComplete(now, out);
        break;
    case Boot::AwaitAck:
        // A refused check character makes the next announcement due at once. The image counts as
        // loaded only after an ACK.
        if (byte != ACK) {
            boot_ = Boot::Announce;
            timer_ = now;
            break;
        }
        ++imagesLoaded;
        lastImage = image_;
        // For target 6 the image is the preloader, which starts at 9600 baud (scaled for a 24 MHz
        // crystal) and fetches a second image. For the others it is the loader itself, which goes
        // on at the boot rate. A deadline a year away means no timeout.
        if (config.target == 6) {
            state = ChipState::Preloader;
            pre_ = Pre::AwaitHello;
            preRate_ = crystal24_ ? ScaledRateFor24MHz(9600) : 9600;
            timer_ = now + std::chrono::hours(24 * 365);
        } else {
            StartLoader(bootRate_, false);
        }
        break;
    case Boot::Quiet: break;
    }
}

void ChipModel::ImageComplete(Clock::time_point now, Output& out) {
    uint8_t check = Xor(image_);
    // Inverting all bits makes sure that the faulty check differs from the right one.
    if (FaultHits(FaultKind::WrongCheck, 0)) check ^= 0xFF;
    out.push_back({{check}, bootRate_});
    boot_ = Boot::AwaitAck;
    timer_ = now + kBootPause;
}

// Unlike the boot ROM, the preloader awaits no ACK: the loader starts as soon as the check is
// queued, even when a fault has falsified it.
void ChipModel::SecondStageComplete(Output& out) {
    uint8_t check = Xor(image_);
    if (FaultHits(FaultKind::SecondStageWrongCheck, 0)) check ^= 0xFF;
    out.push_back({{check}, preRate_});
    ++imagesLoaded;
    lastImage = image_;
    StartLoader(preRate_, true);
}

// rateChosen is true only after the preloader, where the rate was settled by a baud code. The
// receive state and the clock flag are reset so that nothing from an earlier run carries over.
void ChipModel::StartLoader(unsigned rate, bool rateChosen) {
    state = ChipState::Loader;
    rateChosen_ = rateChosen;
    loaderRate_ = rate;
    clockSetUp_ = false;
    lastRate_ = rate;
    rxState_ = 0;
    timer_ = Clock::now() + std::chrono::hours(24 * 365);
}

void ChipModel::PreloaderByte(uint8_t byte, unsigned lineRate, Clock::time_point now, Output& out) {
    // The baud code is taken also at the rate it names: the program switches its rate right
    // after sending it, possibly before this chip has read it.
    if (pre_ == Pre::AwaitBaudCode && byte >= 5 && byte <= 12) {
        // Code 5 is the first entry, 9600; code 8 gives 115200.
        unsigned rate = kBaudCodeRates[byte - 5];
        if (crystal24_) rate = ScaledRateFor24MHz(rate);
        if (RatesMatch(lineRate, preRate_) || RatesMatch(lineRate, rate)) {
            preRate_ = rate;
            pre_ = Pre::AwaitEnquiry;
            return;
        }
    }
    // A byte at the wrong rate leaves the state as it is, so the sender can repeat it at the right
    // one.
    if (!RatesMatch(lineRate, preRate_)) {
        Note("preloader: byte at " + std::to_string(lineRate) + " baud lost");
        return;
    }
    switch (pre_) {
    case Pre::AwaitHello:
    case Pre::AwaitBaudCode:
        // A repeated SOH is answered again while the baud code is awaited. The state moves on even
        // when the fault withholds the STX.
        if (byte == SOH) {
            if (!FaultHits(FaultKind::PreloaderNoStx, 0)) out.push_back({{STX}, preRate_});
            pre_ = Pre::AwaitBaudCode;
        } else {
            Note("preloader: unexpected byte " + std::to_string(byte));
        }
        break;
    case Pre::AwaitEnquiry:
        // Other bytes are ignored, and after a withheld EOT the state stays, so a later enquiry
        // can still be answered.
        if (byte == ENQUIRY && !FaultHits(FaultKind::PreloaderNoEot, 0)) {
            out.push_back({{EOT}, preRate_});
            pre_ = Pre::SizeHigh;
            timer_ = now + kByteTimeout;
        }
        break;
    case Pre::SizeHigh:
        // High byte first here: 0x12 then 0x34 make 0x1234.
        imageSize_ = byte << 8;
        pre_ = Pre::SizeLow;
        timer_ = now + kByteTimeout;
        break;
    case Pre::SizeLow:
        imageSize_ |= byte;
        image_.clear();
        pre_ = Pre::Image;
        timer_ = now + kByteTimeout;
        if (imageSize_ == 0) SecondStageComplete(out);
        break;
    case Pre::Image:
        image_.push_back(byte);
        timer_ = now + kByteTimeout;
        if (image_.size() == imageSize_) SecondStageComplete(out);
        break;
    }
}

}  // namespace sim
