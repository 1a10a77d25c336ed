// The loader in the chip: Tovrel frames and the primitives, over the memory model.
#include "ChipModel.h"
#include "Checksums.h"
#include "TovrelFrame.h"

namespace sim {

namespace {

// Code, address and count take 7 bytes, which leaves 2048 of the 2055 for data.
constexpr std::size_t kMaxPayload = 2055;
constexpr std::size_t kMaxData = 2048;
constexpr auto kFrameGap = std::chrono::milliseconds(200);

// Low byte first: the bytes 34 12 give 0x1234. There is no bounds check, so callers compare the
// request's size before they read a field.
uint32_t Field(const std::vector<uint8_t>& p, std::size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    return value;
}

// The counterpart of Field, with the same byte order.
void Append(std::vector<uint8_t>& p, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) p.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Where a confirm carries its Cfm byte, by confirm code; -1 for confirms without one.
int CfmPosition(uint8_t confirmCode) {
    // The position follows from what the confirm echoes: 7 is after code, address and count, 5
    // after code and address, 1 directly after the code.
    switch (confirmCode) {
    case 8: case 10: case 12: case 18: case 30: return 7;
    case 16: case 24: case 26: case 28: return 1;
    case 22: return 5;
    default: return -1;
    }
}

}  // namespace

bool ChipModel::LoaderAccepts(unsigned lineRate) const {
    // Once a rate was chosen, by request or through the preloader, it is the only one that counts.
    if (rateChosen_) return RatesMatch(lineRate, loaderRate_);
    // The SC14480 loader changes its speed only with the clock set-up.
    if (config.target == 4 && bootRate_ != clockSetUpRate_)
        return RatesMatch(lineRate, clockSetUp_ ? clockSetUpRate_ : bootRate_);
    // Until a rate is chosen the other loaders take either rate; OnBytes then sets lastRate_ to
    // the one that matched, so the answer goes out at the same speed.
    return RatesMatch(lineRate, bootRate_) || RatesMatch(lineRate, clockSetUpRate_);
}

// Collects one frame byte by byte: 'F', length (low byte first), payload, CRC (low byte first).
// rxState_ says which part comes next, so a frame may arrive spread over many calls.
void ChipModel::LoaderByte(uint8_t byte, Clock::time_point now, Output& out) {
    // The gap is noticed only when the next byte arrives. That byte is then handled in state 0, so
    // it can start a new frame itself.
    if (rxState_ != 0 && now - lastByte_ > kFrameGap) {
        Note("loader: gap inside a request frame, frame dropped");
        rxState_ = 0;
    }
    lastByte_ = now;
    switch (rxState_) {
    case 0:
        if (byte == 'F') rxState_ = 1;
        else Note("loader: byte " + std::to_string(byte) + " outside a frame");
        break;
    case 1:
        rxLength_ = byte;
        rxState_ = 2;
        break;
    case 2:
        rxLength_ |= byte << 8;
        // Refusing length 0 is what lets HandleMail and Confirm read request[0] without a check.
        if (rxLength_ == 0 || rxLength_ > kMaxPayload) {
            Note("loader: frame length " + std::to_string(rxLength_) + " refused");
            rxState_ = 0;
        } else {
            rxPayload_.clear();
            rxState_ = 3;
        }
        break;
    case 3:
        rxPayload_.push_back(byte);
        if (rxPayload_.size() == rxLength_) rxState_ = 4;
        break;
    case 4:
        rxCrc_ = byte;
        rxState_ = 5;
        break;
    case 5:
        rxCrc_ |= byte << 8;
        // Whether the CRC fits or not, the next byte belongs to a new frame. A bad CRC gets no
        // confirm, only a note.
        rxState_ = 0;
        if (rxCrc_ == Crc16Xmodem(rxPayload_.data(), rxPayload_.size()))
            HandleMail(rxPayload_, now, out);
        else
            Note("loader: request with a bad CRC dropped");
        break;
    }
}

// The request is recorded before any fault applies, so tests also see those left unanswered. With
// the NoAnswer fault the request is not carried out at all, because Confirm does the work as well
// as building the answer.
void ChipModel::HandleMail(const std::vector<uint8_t>& request, Clock::time_point now, Output& out) {
    uint8_t code = request[0];
    mails.push_back({code, request, lineRate_});
    if (FaultHits(FaultKind::NoAnswer, code)) {
        Note("loader: request " + std::to_string(code) + " left unanswered (fault)");
        return;
    }
    auto confirm = Confirm(request);
    if (!confirm) return;
    // The confirm is queued first and the changes follow, so a new baud rate or a reset does not
    // affect the answer that announces it.
    SendConfirm(code, std::move(*confirm), out);
    ApplyAfterConfirm(now);
}

void ChipModel::ApplyAfterConfirm(Clock::time_point now) {
    // Taken and cleared at once, so that an effect is not applied again after a later request.
    BusEffect effect = pendingEffect_;
    pendingEffect_ = BusEffect::None;
    if (effect == BusEffect::ClockSetUp) clockSetUp_ = true;
    if (pendingRate_) {
        rateChosen_ = true;
        // From here on answers use the new rate; the confirm already in the output keeps the rate
        // it was queued with.
        loaderRate_ = lastRate_ = *pendingRate_;
        pendingRate_.reset();
    }
    if (pendingJump_) {
        jumpAddress = *pendingJump_;
        pendingJump_.reset();
        state = ChipState::Running;
    }
    if (effect == BusEffect::SoftwareReset || effect == BusEffect::PowerOffReset) {
        ++resetCount;
        lastReset = effect == BusEffect::SoftwareReset ? ResetKind::Software : ResetKind::PowerOff;
        // Comes last because Reboot discards the chosen rate and the clock set-up, and puts the
        // chip back into the boot ROM.
        Reboot(now);
    }
}

void ChipModel::SendConfirm(uint8_t requestCode, std::vector<uint8_t> confirm, Output& out) {
    // Looked up before the WrongConfirmCode fault can change the code, on which the position
    // depends.
    int cfm = CfmPosition(confirm[0]);
    // The right confirm code is the request's plus 1, so plus 3 gives a wrong one.
    if (FaultHits(FaultKind::WrongConfirmCode, requestCode)) confirm[0] = requestCode + 3;
    if (FaultHits(FaultKind::CfmZero, requestCode) && cfm >= 0) confirm[cfm] = 0;

    // The frame is built after the code and Cfm faults, so those mails still carry a matching CRC;
    // only the BadCrc fault damages the frame itself.
    std::vector<uint8_t> frame = TovrelFrame(confirm);
    if (FaultHits(FaultKind::BadCrc, requestCode)) frame.back() ^= 0x01;

    if (const Fault* garbage = FaultHits(FaultKind::GarbageBeforeFrame, requestCode))
        out.push_back({garbage->garbage, lastRate_});
    // Half the frame goes out as usual and the rest as a second segment, whose delay the sender
    // waits out before writing it.
    if (const Fault* gap = FaultHits(FaultKind::GapInFrame, requestCode)) {
        auto middle = frame.begin() + static_cast<long>(frame.size() / 2);
        out.push_back({{frame.begin(), middle}, lastRate_});
        out.push_back({{middle, frame.end()}, lastRate_, gap->gapMs});
    } else {
        out.push_back({std::move(frame), lastRate_});
    }
}

// Carries out the request and builds its confirm; an empty result means that no answer is sent.
// Memory is changed at once, while resets, clock set-up, rate and jump are only noted as pending
// for ApplyAfterConfirm.
std::optional<std::vector<uint8_t>> ChipModel::Confirm(const std::vector<uint8_t>& request) {
    const uint8_t code = request[0];
    // Has to run before Field reads the parameters, since Field trusts the size.
    auto tooShort = [&](std::size_t size) {
        if (request.size() >= size) return false;
        Note("loader: request " + std::to_string(code) + " too short");
        return true;
    };
    auto remember = [&](BusEffect effect) {
        // None must not overwrite an earlier effect: in a block write the register that causes a
        // reset may be followed by ordinary ones.
        if (effect != BusEffect::None) pendingEffect_ = effect;
    };
    switch (code) {
    case 1: case 3: case 5: case 33: {  // READ_MEM8/16/32_REQ, READ_PROG_MEM16_REQ
        if (tooShort(7)) return std::nullopt;
        const int width = code == 1 ? 1 : code == 5 ? 4 : 2;
        const uint32_t address = Field(request, 1, 4), count = Field(request, 5, 2);
        // The data has to fit in one mail: at most 2048 items of 8 bits, 1024 of 16 or 512 of 32.
        if (count * width > kMaxData) {
            Note("loader: read of " + std::to_string(count) + " items does not fit a mail");
            return std::nullopt;
        }
        std::vector<uint8_t> c(request.begin(), request.begin() + 7);
        c[0] = code + 1;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = address + i * width;
            // Code 33 reads as the loader's flash operations do, one byte at a time, while the
            // others are real bus reads, which can count down busy bits.
            if (code == 33)
                Append(c, memory.FlashOpRead(at) | memory.FlashOpRead(at + 1) << 8, 2);
            else
                Append(c, memory.BusRead(at, width), width);
        }
        return c;
    }
    case 7: case 9: case 11: case 17: {  // WRITE_MEM8/16/32_REQ, PROG_FLASH_REQ
        if (tooShort(7)) return std::nullopt;
        const int width = code == 7 ? 1 : code == 11 ? 4 : 2;
        const uint32_t address = Field(request, 1, 4), count = Field(request, 5, 2);
        std::vector<uint8_t> c(request.begin(), request.begin() + 7);
        c[0] = code + 1;
        // Three 16-bit items need 7 + 6 = 13 bytes. On a mismatch nothing is written and the
        // confirm carries Cfm 0.
        bool ok = request.size() == 7 + std::size_t{count} * width;
        if (!ok) Note("loader: request " + std::to_string(code) + " length does not match its count");
        if (ok && code == 17) {
            std::vector<uint16_t> words(count);
            for (uint32_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(Field(request, 7 + 2 * i, 2));
            ok = memory.Program(address, words);
        } else if (ok) {
            for (uint32_t i = 0; i < count; ++i)
                remember(memory.BusWrite(address + i * width, Field(request, 7 + i * width, width), width));
        }
        c.push_back(ok ? 1 : 0);
        return c;
    }
    case 29: {  // FILL_MEM16_REQ
        if (tooShort(9)) return std::nullopt;
        const uint32_t address = Field(request, 1, 4), count = Field(request, 5, 2), value = Field(request, 7, 2);
        // Goes over the bus like a block write, so a fill that hits a register has that register's
        // effect.
        for (uint32_t i = 0; i < count; ++i) remember(memory.BusWrite(address + 2 * i, value, 2));
        std::vector<uint8_t> c(request.begin(), request.begin() + 7);
        c[0] = 30;
        c.push_back(1);
        return c;
    }
    case 13:  // READ_SW_VERSION_REQ
        return std::vector<uint8_t>{14, config.version, config.revision, config.flashLoaderId};
    case 15:  // WRITE_CONFIG_REQ
        if (tooShort(14)) return std::nullopt;
        // The byte at offset 13 comes last in the mail but first in LoaderConfig.
        memory.SetLoaderConfig({request[13], Field(request, 1, 4), Field(request, 5, 4), Field(request, 9, 4)});
        return std::vector<uint8_t>{16, 1};
    case 19: {  // CALC_CRC32_REQ
        if (tooShort(9)) return std::nullopt;
        const uint32_t address = Field(request, 1, 4), length = Field(request, 5, 4);
        Crc32 crc;
        // Only the checksum travels back, so the mail's data limit does not apply to the length.
        for (uint32_t i = 0; i < length; ++i) crc.Update(memory.FlashOpRead(address + i));
        std::vector<uint8_t> c{20};
        Append(c, address, 4);
        Append(c, length, 4);
        Append(c, crc.Value(), 4);
        return c;
    }
    case 21: {  // FLASH_ERASE_REQ
        if (tooShort(7)) return std::nullopt;
        const uint32_t address = Field(request, 1, 4);
        std::vector<uint8_t> c{22};
        Append(c, address, 4);
        c.push_back(memory.Erase(address, static_cast<uint16_t>(Field(request, 5, 2))) ? 1 : 0);
        return c;
    }
    case 23: {  // SET_BAUDRATE_REQ
        if (tooShort(5)) return std::nullopt;
        const uint32_t rate = Field(request, 1, 4);
        // Rate 0 is refused with Cfm 0 and the old rate stays. On a 24 MHz chip the rate really
        // reached is the scaled one: a request for 115200 gives 133333.
        if (rate == 0) return std::vector<uint8_t>{24, 0};
        pendingRate_ = crystal24_ ? ScaledRateFor24MHz(rate) : rate;
        return std::vector<uint8_t>{24, 1};
    }
    case 25:  // WRITE_BMC_REG_REQ
        if (tooShort(7)) return std::nullopt;
        remember(memory.BusWrite(Field(request, 1, 4), Field(request, 5, 2), 2));
        return std::vector<uint8_t>{26, 1};
    case 27:  // JUMP_TO_ADDR_REQ
        if (tooShort(5)) return std::nullopt;
        // The jump waits until the confirm is queued; after it the state is Running and further
        // bytes are ignored.
        pendingJump_ = Field(request, 1, 4);
        return std::vector<uint8_t>{28, 1};
    case 31: {  // READ_PROPRIETARY_DATA_REQ
        if (tooShort(2)) return std::nullopt;
        const bool qspi = config.memory == MemoryKind::QspiFlash;
        if (!qspi && config.memory != MemoryKind::SpiFlash) {
            Note("loader: READ_PROPRIETARY_DATA_REQ without a serial flash");
            return std::nullopt;
        }
        std::vector<uint8_t> c{32, request[1]};
        // For any other selector the confirm is just the code and the echoed selector.
        if (request[1] != 0) return c;
        c.push_back(config.maxFreqSingle);
        c.push_back(config.maxFreqQuad);
        c.push_back(config.serialManufacturer);
        Append(c, config.serialDeviceId, 2);
        Append(c, config.memorySize, 4);
        if (!qspi) c.push_back(0);  // the SPI loaders' confirm has one more byte before the sector size
        Append(c, config.serialSectorSize, 4);
        return c;
    }
    default:
        Note("loader: unknown primitive " + std::to_string(code));
        return std::nullopt;
    }
}

}  // namespace sim
