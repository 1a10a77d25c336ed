/*
 * Simulates the chip's address space: one array holds the target memory, and a sparse map holds
 * other addresses that are written. Bus accesses are routed to the internal flash controller, the
 * parallel flash's command cycles, plain RAM or the map, while Program, Erase and FlashOpRead
 * carry out the loader's flash requests on the same array. For flash, Program and Erase first need
 * a matching loaderConfig_. Peek and Poke go past these protocols. Misuse is mostly recorded
 * through Note instead of stopping the simulation. The constructor expects a configuration that
 * has been through ResolveConfig.
 */
#include "ChipMemory.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr uint32_t kInfoBlockSize = 0x400;
constexpr uint32_t kInternalSectorSize = 0x400;
constexpr uint32_t kClockRegister = 0xFF4018;
constexpr std::size_t kMaxNotes = 200;

// Each answer has eight bytes, the number that the constructor copies into the address space.
std::vector<uint8_t> DefaultIdentification(int target) {
    switch (target) {
    case 0: case 1: return {'4', '2', '8', 0, 0, 0, 0, 0};
    case 2: case 3: return {'4', '3', '4', 0, 0, 0, 0, 0};
    case 4: return {'4', '8', '0', 0x50, 0x20, 0x13, 0x00, 0x00};
    case 5: case 8: return {'4', '5', '0', 0x00, 'A', 0x01, 0x02, 0x03};
    case 6: return {'4', '4', '1', 0x00, 'A', '0', '0', '0'};
    case 7: case 9: return {'4', '5', '2', 0x02, 0x01, 0x00, 0x00, 0x00};
    default: return {'1', '1', '1', 0x00, 'A', '0', '0', '0'};
    }
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", value);
    return text;
}

}  // namespace

// Fills in what the caller left at ByTarget, zero or empty and keeps the rest, except that a
// serial flash's base is forced to 0. The order matters: the memory kind decides base and size,
// and the size decides the erase regions.
SimChipConfig ResolveConfig(SimChipConfig c) {
    if (c.memory == MemoryKind::ByTarget) {
        switch (c.target) {
        case 0: case 2: case 4: c.memory = MemoryKind::InternalFlash; break;
        case 6: case 10: c.memory = MemoryKind::QspiFlash; break;
        case 7: case 8: c.memory = MemoryKind::SpiFlash; break;
        default: c.memory = MemoryKind::ParallelFlash; break;
        }
    }
    switch (c.memory) {
    case MemoryKind::InternalFlash:
        if (c.memoryBase == 0) c.memoryBase = c.target == 4 ? 0xF0000 : 0x80000;
        if (c.memorySize == 0) c.memorySize = c.target == 4 ? 0xA0000 : (c.target == 2 || c.target == 3) ? 0x80000 : 0x100000;
        break;
    case MemoryKind::SpiFlash:
    case MemoryKind::QspiFlash:
        c.memoryBase = 0;
        if (c.memorySize == 0) c.memorySize = 0x400000;
        break;
    default:
        if (c.memoryBase == 0) c.memoryBase = c.target == 1 ? 0x400000 : 0x1000000;
        if (c.memorySize == 0) c.memorySize = 0x400000;
        break;
    }
    if (c.memory == MemoryKind::ParallelFlash && c.eraseRegions.empty()) {
        // The default of 0x400000 bytes becomes eight blocks of 8 KB and 63 of 64 KB. A flash of
        // 0x8000 bytes becomes four blocks of 8 KB.
        if (c.memorySize > 0x10000)
            c.eraseRegions = {{8, 0x2000}, {(c.memorySize - 0x10000) / 0x10000, 0x10000}};
        else
            c.eraseRegions = {{c.memorySize / 0x2000, 0x2000}};
    }
    if (c.identification.empty()) c.identification = DefaultIdentification(c.target);
    // Pads a short identification with zeros and cuts a long one, since the constructor reads
    // exactly eight bytes.
    c.identification.resize(8, 0);
    return c;
}

ChipMemory::ChipMemory(const SimChipConfig& resolved) : config_(resolved) {
    // Erased flash reads as all ones; RAM starts at zero.
    target_.assign(config_.memorySize, config_.memory == MemoryKind::Ram ? 0x00 : 0xFF);
    busBase_ = config_.memoryBase;
    onBus_ = config_.memory != MemoryKind::SpiFlash;
    // On the bus this flash appears at 0xF0000, while Peek, Poke, Program and Erase count its
    // addresses from 0.
    if (config_.memory == MemoryKind::QspiFlash) busBase_ = 0xF0000;

    // Target 4 takes its command cycles 32 bits wide, the others 16 bits. The banks must stand in
    // ascending order, because BankOf and BankEnd search them that way.
    if (config_.memory == MemoryKind::InternalFlash) {
        if (config_.target == 4)
            controller_ = Controller{0xFF7400, {0xF0000, 0x130000, 0x170000}, 0x130000, 4,
                                     0x5554, 0xAAAAAAAA, 0xAAA8, 0x55555555, 0xFFFFFFFF, true};
        else if (config_.target == 2 || config_.target == 3)
            controller_ = Controller{0xFFE130, {0x80000, 0xC0000}, 0xC0000, 2,
                                     0x5554, 0xAAAA, 0xAAAA, 0x5555, 0xFFFF, false};
        else
            controller_ = Controller{0xFFE130, {0x80000, 0xC0000, 0x100000, 0x140000}, 0xC0000, 2,
                                     0x5554, 0xAAAA, 0xAAAA, 0x5555, 0xFFFF, false};
        for (uint32_t bank : controller_->banks) infoBlocks_[bank].assign(kInfoBlockSize, 0xFF);
    }
    if (config_.memory == MemoryKind::ParallelFlash) BuildCfiTable();

    // The identification lies at 0xFFFBF8 to 0xFFFBFF, where ordinary bus reads find it.
    for (int i = 0; i < 8; ++i) other_[0xFFFBF8 + i] = config_.identification[i];
    resetRegister_ = config_.target <= 3 ? 0xFFE108 : 0xFF5004;
    powerRegister_ = config_.target <= 1 ? 0xFFE07A : config_.target <= 3 ? 0xFFE012 : 0xFF4812;
    // Bit 0 starts set, because BusWrite takes a cleared bit 0 in the power register as switching
    // off.
    for (uint32_t power : {0xFFE07Au, 0xFFE012u, 0xFF4812u}) other_[power] = 0x03;
}

// Keeps 200 notes, then adds one line saying that more were dropped, so a program that polls
// wrongly cannot fill the memory.
void ChipMemory::Note(const std::string& text) {
    if (notes_.size() < kMaxNotes)
        notes_.push_back(text);
    else if (notes_.size() == kMaxNotes)
        notes_.push_back("(further notes dropped)");
}

// An address below the base wraps round to a huge offset, so one comparison covers both ends:
// 0x7FFFF against base 0x80000 gives 0xFFFFFFFF. The offset is meaningful only when the result is
// true.
bool ChipMemory::InTarget(uint32_t address, uint32_t& offset) const {
    if (!onBus_) return false;
    offset = address - busBase_;
    return offset < target_.size();
}

// ---- bus ----

uint32_t ChipMemory::BusRead(uint32_t address, int width) {
    // Only a 16-bit read at the register itself uses up a busy read. Other widths are put together
    // from Peek, which shows the busy bits without counting.
    if (controller_ && address == controller_->controlRegister && width == 2) return ControlRead();
    uint32_t value = 0;
    // Little-endian: 0x34 followed by 0x12 reads as 0x1234.
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(ReadByte(address + i)) << (8 * i);
    return value;
}

uint8_t ChipMemory::ReadByte(uint32_t address) {
    uint32_t offset;
    if (InTarget(address, offset)) {
        // Outside read-array mode the flash answers with its query or identification words instead
        // of its contents; an odd offset takes the high byte.
        if (config_.memory == MemoryKind::ParallelFlash && mode_ != FlashMode::Array) {
            uint16_t word = QueryWord(offset);
            return (offset & 1) ? word >> 8 : word & 0xFF;
        }
        return target_[offset];
    }
    return Peek(address);
}

BusEffect ChipMemory::BusWrite(uint32_t address, uint32_t value, int width) {
    if (controller_ && address == controller_->controlRegister) {
        ControlWrite(static_cast<uint16_t>(value));
        return BusEffect::None;
    }
    uint32_t offset;
    if (InTarget(address, offset)) {
        switch (config_.memory) {
        case MemoryKind::InternalFlash: InternalFlashWrite(address, value, width); break;
        // The flash sees 16-bit cycles, so a 32-bit write becomes two of them, low half first.
        case MemoryKind::ParallelFlash:
            ParallelWrite(offset, static_cast<uint16_t>(value));
            if (width == 4) ParallelWrite(offset + 2, static_cast<uint16_t>(value >> 16));
            break;
        case MemoryKind::Ram: WriteBytes(address, value, width); break;
        default: Note("write to the memory-mapped serial flash at " + Hex(address) + " ignored"); break;
        }
        return BusEffect::None;
    }
    // The value is stored before the registers are examined, so the effect depends on the whole
    // register even when only one of its bytes was written.
    WriteBytes(address, value, width);
    // The subtraction wraps for a register below the address, which then does not count as
    // covered. A 4-byte write at 0xFF4016 covers 0xFF4018, the difference being 2.
    auto covers = [&](uint32_t reg) { return reg - address < static_cast<uint32_t>(width); };
    auto reg16 = [&](uint32_t reg) { return static_cast<uint16_t>(Peek(reg) | Peek(reg + 1) << 8); };
    // The effects are tried in this order and only the first is reported, so a reset wins over a
    // power-off.
    if (covers(resetRegister_) && (reg16(resetRegister_) & 0x80)) return BusEffect::SoftwareReset;
    if (covers(powerRegister_) && !(reg16(powerRegister_) & 0x01)) return BusEffect::PowerOffReset;
    if (covers(kClockRegister) && reg16(kClockRegister) == 2) return BusEffect::ClockSetUp;
    return BusEffect::None;
}

void ChipMemory::WriteBytes(uint32_t address, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) Poke(address + i, static_cast<uint8_t>(value >> (8 * i)));
}

// ---- inspection ----

uint8_t ChipMemory::Peek(uint32_t address) const {
    // A serial flash is addressed from 0 here, not through its window on the bus.
    bool serial = config_.memory == MemoryKind::SpiFlash || config_.memory == MemoryKind::QspiFlash;
    uint32_t offset = serial ? address : address - busBase_;
    if (offset < target_.size()) return target_[offset];
    // Shows the control register with its stuck and busy bits, one byte at a time, without using
    // up a busy read.
    if (controller_ && address - controller_->controlRegister < 2) {
        uint16_t value = control_ | config_.stuckStatusBits | (busyLeft_ > 0 ? busyBits_ : 0);
        return address == controller_->controlRegister ? value & 0xFF : value >> 8;
    }
    auto it = other_.find(address);
    return it == other_.end() ? 0 : it->second;
}

// Sets bytes directly: flash cells may go from 0 to 1, and nothing is noted. A control register
// byte set this way does not restart the command sequence, as ControlWrite would.
void ChipMemory::Poke(uint32_t address, uint8_t value) {
    bool serial = config_.memory == MemoryKind::SpiFlash || config_.memory == MemoryKind::QspiFlash;
    uint32_t offset = serial ? address : address - busBase_;
    if (offset < target_.size()) {
        target_[offset] = value;
    } else if (controller_ && address - controller_->controlRegister < 2) {
        control_ = address == controller_->controlRegister ? (control_ & 0xFF00) | value
                                                           : (control_ & 0x00FF) | value << 8;
    } else {
        other_[address] = value;
    }
}

// Empty unless the address is exactly the base of a bank.
std::vector<uint8_t> ChipMemory::InfoBlock(uint32_t bankBase) const {
    auto it = infoBlocks_.find(bankBase);
    return it == infoBlocks_.end() ? std::vector<uint8_t>{} : it->second;
}

// ---- programming and erasing ----

void ChipMemory::ProgramBytes(uint32_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        if (offset + i >= target_.size()) return;
        uint8_t& cell = target_[offset + i];
        uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        // Programming can only clear bits. Writing 0x3C over 0xF0 leaves 0x30 and a note, because
        // two of the wanted ones are already zero. Bytes past the end of the memory are dropped.
        if ((cell & byte) != byte)
            Note("programming over unerased bits at offset " + Hex(offset + i));
        cell &= byte;
    }
}

// Erases by filling with 0xFF, after setting aside the units that are configured not to erase, and
// then puts those back. The length is clipped at the end of the memory; false means that the start
// already lies beyond it.
bool ChipMemory::EraseRange(uint32_t offset, uint32_t length) {
    if (offset >= target_.size()) return false;
    length = std::min<uint32_t>(length, target_.size() - offset);
    // The erase unit of each unerasable address keeps its contents.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
    // Unerasable addresses are given as the erase operations count them: bus addresses for
    // internal and parallel flash, offsets from 0 for serial flash.
    uint32_t opBase = onBus_ && config_.memory != MemoryKind::QspiFlash ? busBase_ : 0;
    for (uint32_t bad : config_.unerasableAddresses) {
        uint32_t badOffset = bad - opBase;
        // Wraps for an address before the range, so this one test skips those on either side.
        if (badOffset - offset >= length) continue;
        // A unit of 0 stands for a parallel flash, whose blocks differ in size and have to be
        // looked up in the erase regions.
        uint32_t unit = config_.memory == MemoryKind::InternalFlash ? kInternalSectorSize
                      : config_.memory == MemoryKind::ParallelFlash ? 0 : config_.serialSectorSize;
        uint32_t start = badOffset, size = 1;
        if (unit) {
            // Rounds down to the start of the unit: 0x1234 with units of 0x400 gives 0x1000.
            start = badOffset / unit * unit;
            size = unit;
        } else {
            // If no region holds the address, the starting values stay and just that one byte is
            // kept.
            uint32_t position = 0;
            for (const auto& region : config_.eraseRegions)
                for (uint32_t b = 0; b < region.blockCount; ++b, position += region.blockSize)
                    if (badOffset - position < region.blockSize) start = position, size = region.blockSize;
        }
        size = std::min<uint32_t>(size, target_.size() - start);
        kept.emplace_back(start, std::vector<uint8_t>(target_.begin() + start, target_.begin() + start + size));
        Note("erase unit at offset " + Hex(start) + " does not erase");
    }
    std::fill(target_.begin() + offset, target_.begin() + offset + length, 0xFF);
    for (const auto& [start, bytes] : kept) std::copy(bytes.begin(), bytes.end(), target_.begin() + start);
    return true;
}

// Serves the loader's programming request. False means refused: no matching configuration, or a
// range outside the memory. A flash in the wrong mode writes nothing but still returns true, so
// only the note shows the loss.
bool ChipMemory::Program(uint32_t address, const std::vector<uint16_t>& words) {
    const auto& lc = loaderConfig_;
    // Each flash kind has its own configuration number, 0 to 3. Number 1, the parallel flash, must
    // also name the two unlock addresses 0xAAAA and 0x5554.
    auto configured = [&](uint8_t config) {
        bool ok = lc && lc->config == config &&
                  (config != 1 || (lc->firstProgWord == 0xAAAA && lc->secondProgWord == 0x5554));
        if (!ok) Note("flash operation at " + Hex(address) + " refused: no WRITE_CONFIG_REQ for this memory");
        return ok;
    };
    uint32_t offset = address;
    switch (config_.memory) {
    case MemoryKind::InternalFlash:
        if (!configured(0)) return false;
        // The same control word that makes InternalFlashWrite treat bus writes as data.
        if (control_ != 0x0D) {
            Note("PROG_FLASH_REQ at " + Hex(address) + " outside programming mode: nothing written");
            return true;
        }
        offset = address - busBase_;
        break;
    case MemoryKind::ParallelFlash:
        if (!configured(1)) return false;
        if (mode_ != FlashMode::Array) {
            Note("PROG_FLASH_REQ at " + Hex(address) + " while the flash is not in read-array mode");
            return true;
        }
        offset = address - busBase_;
        break;
    case MemoryKind::SpiFlash: if (!configured(2)) return false; break;
    case MemoryKind::QspiFlash: if (!configured(3)) return false; break;
    default: offset = address - busBase_; break;
    }
    // The first test keeps the subtraction from going below zero, and comparing the room left
    // avoids an overflow in offset plus length. An address below the base has wrapped and fails
    // here too.
    if (offset >= target_.size() || target_.size() - offset < 2 * words.size()) {
        Note("PROG_FLASH_REQ at " + Hex(address) + " outside the target memory");
        return false;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // RAM is overwritten, low byte first; flash goes through ProgramBytes, which can only
        // clear bits.
        if (config_.memory == MemoryKind::Ram) {
            target_[offset + 2 * i] = words[i] & 0xFF;
            target_[offset + 2 * i + 1] = words[i] >> 8;
        } else {
            ProgramBytes(offset + 2 * i, words[i], 2);
        }
    }
    if (controller_) SetBusy(0x100);
    return true;
}

// Serves the loader's erase request for parallel and serial flash. As in Program, a parallel flash
// outside read-array mode keeps its contents although true is returned.
bool ChipMemory::Erase(uint32_t address, uint16_t command) {
    const auto& lc = loaderConfig_;
    auto refuse = [&](const char* why) {
        Note("FLASH_ERASE_REQ at " + Hex(address) + " refused: " + why);
        return false;
    };
    switch (config_.memory) {
    case MemoryKind::ParallelFlash: {
        if (!lc || lc->config != 1 || lc->firstProgWord != 0xAAAA || lc->secondProgWord != 0x5554)
            return refuse("no WRITE_CONFIG_REQ for a parallel flash");
        if (mode_ != FlashMode::Array) {
            Note("FLASH_ERASE_REQ at " + Hex(address) + " while the flash is not in read-array mode");
            return true;
        }
        uint32_t offset = address - busBase_;
        // 0x10 erases everything and ignores the address; 0x30 and 0x50 erase the block that holds
        // it.
        if (command == 0x10) return EraseRange(0, target_.size());
        if (command == 0x30 || command == 0x50) return EraseBlockAt(offset);
        return refuse("unknown erase command");
    }
    case MemoryKind::SpiFlash:
    case MemoryKind::QspiFlash: {
        uint8_t want = config_.memory == MemoryKind::SpiFlash ? 2 : 3;
        if (!lc || lc->config != want) return refuse("no WRITE_CONFIG_REQ for this serial flash");
        if (command == 0x10) return EraseRange(0, target_.size());
        if (command == 0x30 && address < target_.size()) {
            uint32_t sector = config_.serialSectorSize;
            // Any address within a sector will do: 0x12345 with sectors of 0x1000 erases from
            // 0x12000.
            return EraseRange(address / sector * sector, sector);
        }
        return refuse("unknown erase command or address");
    }
    // Internal flash is erased by command cycles on the bus instead, see InternalFlashWrite.
    default: return refuse("this memory is not erased by the loader");
    }
}

// Serial flash is read by its own offsets, with 0xFF past its end. Other memories are read as the
// bus sees them, including a flash left in query mode.
uint8_t ChipMemory::FlashOpRead(uint32_t address) {
    if (config_.memory == MemoryKind::SpiFlash || config_.memory == MemoryKind::QspiFlash)
        return address < target_.size() ? target_[address] : 0xFF;
    return ReadByte(address);
}

// ---- internal flash controller ----

void ChipMemory::SetBusy(uint16_t bits) {
    // Operations add their bits together and restart the count. With busyReads at 0 or below, the
    // controller is never busy.
    if (config_.busyReads <= 0) return;
    busyBits_ |= bits;
    busyLeft_ = config_.busyReads;
}

uint16_t ChipMemory::ControlRead() {
    uint16_t value = control_ | config_.stuckStatusBits | (busyLeft_ > 0 ? busyBits_ : 0);
    // The count drops after the value is formed: with busyReads at 3, three reads show the busy
    // bits and the fourth does not.
    if (busyLeft_ > 0 && --busyLeft_ == 0) busyBits_ = 0;
    return value;
}

void ChipMemory::ControlWrite(uint16_t value) {
    control_ = value;
    // A new control word abandons a half-finished command, so it has to be written before the
    // first unlock cycle.
    sequence_ = 0;
}

// Takes the last base not above the address; an address below all banks counts as the first bank.
uint32_t ChipMemory::BankOf(uint32_t address) const {
    uint32_t bank = controller_->banks.front();
    for (uint32_t base : controller_->banks)
        if (base <= address) bank = base;
    return bank;
}

// The next bank's base, or the end of the memory for the last bank.
uint32_t ChipMemory::BankEnd(uint32_t bankBase) const {
    for (uint32_t base : controller_->banks)
        if (base > bankBase) return base;
    return busBase_ + static_cast<uint32_t>(target_.size());
}

// The control word decides what a write means: 0x0D programs data, 0x89 programs the bank's info
// block, and otherwise bit 0x02 lets the write count as a command cycle. Without that bit the
// write is noted and ignored.
void ChipMemory::InternalFlashWrite(uint32_t address, uint32_t value, int width) {
    const Controller& c = *controller_;
    if (control_ == 0x0D) {
        ProgramBytes(address - busBase_, value, width);
        SetBusy(0x100);
        return;
    }
    if (control_ == 0x89) {
        uint32_t bank = BankOf(address);
        auto& block = infoBlocks_[bank];
        // The block repeats every 0x400 bytes through the bank, so offset 0x402 hits byte 2. Here
        // too, bits can only be cleared.
        for (int i = 0; i < width; ++i) block[(address - bank + i) % kInfoBlockSize] &= static_cast<uint8_t>(value >> (8 * i));
        SetBusy(0x10 | 0x100);
        return;
    }
    if (!(control_ & 0x02)) {
        Note("write to the internal flash at " + Hex(address) + " with control word " + Hex(control_) + " ignored");
        return;
    }
    if (width != c.width) {
        Note("command cycle of the wrong width at " + Hex(address));
        sequence_ = 0;
        return;
    }
    // A command takes three cycles, recognised by value and order; anything else starts over. The
    // unlock addresses are only remembered here, since the bank they must fit is known with the
    // address of the third cycle.
    if (sequence_ == 0 && value == c.unlock1Value) {
        unlock1Address_ = address;
        sequence_ = 1;
        SetBusy(0x20);
    } else if (sequence_ == 1 && value == c.unlock2Value) {
        unlock2Address_ = address;
        sequence_ = 2;
        SetBusy(0x20);
    } else if (sequence_ == 2 && value == c.startValue) {
        sequence_ = 0;
        RunControllerCommand(address);
    } else {
        Note("unexpected command cycle " + Hex(value) + " at " + Hex(address));
        sequence_ = 0;
    }
}

// Checks the remembered unlock addresses and the bank bits of the control word, then erases an
// info block, a bank or a sector. Any mismatch leaves the flash unchanged and adds a note.
void ChipMemory::RunControllerCommand(uint32_t address) {
    const Controller& c = *controller_;
    uint32_t bank = BankOf(address);
    bool lower = address < c.upperBankFrom;
    uint16_t command = control_;
    std::string where = "command " + Hex(command) + " at " + Hex(address);
    if (unlock1Address_ != bank + c.unlock1Offset || unlock2Address_ != bank + c.unlock2Offset) {
        Note(where + ": unlock cycles at " + Hex(unlock1Address_) + " and " + Hex(unlock2Address_) + " miss the bank");
        return;
    }
    // Exactly one of the two bank bits must be set: 0x08 for the lower banks, 0x04 for the upper
    // ones.
    if ((command & 0x0C) != (lower ? 0x08 : 0x04)) {
        Note(where + ": wrong bank bit");
        return;
    }
    // Target 4 has separate info-block bits for lower (0x80) and upper (0x40) banks. The others
    // use 0x80, which must come together with 0x01.
    uint16_t infoMask = c.sc14480 ? 0xC0 : 0x81;
    uint16_t infoBits = c.sc14480 ? (lower ? 0x80 : 0x40) : 0x81;
    if (command & (c.sc14480 ? 0xC0 : 0x80)) {
        if ((command & infoMask) != infoBits) {
            Note(where + ": wrong info-block bits");
            return;
        }
        infoBlocks_[bank].assign(kInfoBlockSize, 0xFF);
    } else if (command & 0x01) {
        EraseRange(bank - busBase_, BankEnd(bank) - bank);
    } else {
        // Without bit 0x01 just one sector goes: command 0x0A at 0x81234 erases 0x81000 to
        // 0x813FF, while 0x0B would erase the whole bank.
        EraseRange((address & ~(kInternalSectorSize - 1)) - busBase_, kInternalSectorSize);
    }
    SetBusy(0x20 | 0x100);
}

// ---- parallel flash ----

void ChipMemory::BuildCfiTable() {
    // The table is indexed by word, not by byte; QueryWord does the conversion.
    cfi_.assign(0x80, 0);
    cfi_[0x10] = 'Q';
    cfi_[0x11] = 'R';
    cfi_[0x12] = 'Y';
    cfi_[0x13] = config_.primaryCommandSet & 0xFF;
    cfi_[0x14] = config_.primaryCommandSet >> 8;
    cfi_[0x15] = 0x40;
    cfi_[0x1B] = 0x27;
    cfi_[0x1C] = 0x36;
    cfi_[0x1F] = 0x04;
    cfi_[0x21] = 0x0A;
    cfi_[0x23] = 0x05;
    cfi_[0x25] = 0x04;
    int sizeByte = config_.deviceSizeByte;
    // A size byte below 0 asks for the true one, the smallest power of two that holds the memory:
    // 0x400000 bytes give 22. Any other value is reported as it stands, even if it is wrong for
    // the memory.
    if (sizeByte < 0)
        for (sizeByte = 0; (1ull << sizeByte) < config_.memorySize; ++sizeByte) {
        }
    cfi_[0x27] = static_cast<uint8_t>(sizeByte);
    cfi_[0x28] = 0x02;
    // A flash with bulk erase only reports no regions.
    const std::size_t regions = config_.bulkEraseOnly ? 0 : config_.eraseRegions.size();
    cfi_[0x2C] = static_cast<uint8_t>(regions);
    for (std::size_t r = 0; r < regions && 0x30 + 4 * r < cfi_.size(); ++r) {
        // Regions are stored as block count less one and block size in units of 256 bytes, low
        // bytes first: 63 blocks of 64 KB become 3E 00 00 01.
        uint32_t blocks = config_.eraseRegions[r].blockCount - 1;
        uint32_t units = config_.eraseRegions[r].blockSize / 256;
        cfi_[0x2D + 4 * r] = blocks & 0xFF;
        cfi_[0x2E + 4 * r] = (blocks >> 8) & 0xFF;
        cfi_[0x2F + 4 * r] = units & 0xFF;
        cfi_[0x30 + 4 * r] = (units >> 8) & 0xFF;
    }
}

uint16_t ChipMemory::QueryWord(uint32_t offset) const {
    // Only the low eight address bits count, so the table repeats every 256 bytes. Byte offset
    // 0x20 is word 0x10, the 'Q'.
    uint32_t index = (offset & 0xFF) >> 1;
    if (mode_ == FlashMode::Autoselect)
        return index == 0 ? config_.manufacturerId : index == 1 ? config_.deviceId : 0;
    return index < cfi_.size() ? cfi_[index] : 0;
}

// Follows the flash's command cycles. Cycles 0 and 1 are the unlock pair and 2 is the command;
// after 0x80 a second pair (3 and 4) must precede the erase command in cycle 5.
void ChipMemory::ParallelWrite(uint32_t offset, uint16_t value) {
    uint8_t command = value & 0xFF;
    // The names are word addresses, the offsets count bytes: word 0x5555 is byte 0xAAAA. Only the
    // low 16 bits are compared, so the pair works in every 64 KB.
    bool at5555 = (offset & 0xFFFE) == 0xAAAA;
    bool at2AAA = (offset & 0xFFFE) == 0x5554;
    bool withUnlock = config_.cfiQuery == CfiQuery::WithAndWithoutUnlock || config_.cfiQuery == CfiQuery::OnlyWithUnlock;
    bool withoutUnlock = config_.cfiQuery == CfiQuery::WithAndWithoutUnlock || config_.cfiQuery == CfiQuery::OnlyWithoutUnlock;
    if (command == 0xF0) {
        mode_ = FlashMode::Array;
        cycle_ = 0;
        programNext_ = false;
        return;
    }
    if (programNext_) {
        // One 0xA0 admits one data word; the next word needs its own unlock cycles.
        programNext_ = false;
        ProgramBytes(offset, value, 2);
        return;
    }
    int cycle = cycle_;
    // Cleared beforehand, so any path that does not set it again drops the sequence.
    cycle_ = 0;
    switch (cycle) {
    case 0:
    case 3:
        if (command == 0xAA && at5555) cycle_ = cycle + 1;
        else if (cycle == 0 && command == 0x98 && (offset & 0xFF) == 0xAA) {
            // Byte offset 0xAA is word 0x55. A flash that is not configured for this short form
            // stays in its mode without a note.
            if (withoutUnlock) mode_ = FlashMode::Query;
        } else
            Note("stray flash write " + Hex(value) + " at offset " + Hex(offset));
        return;
    case 1:
    case 4:
        if (command == 0x55 && at2AAA) cycle_ = cycle + 1;
        else Note("broken unlock cycle at offset " + Hex(offset));
        return;
    case 2:
        if (!at5555) break;
        if (command == 0x90) mode_ = FlashMode::Autoselect;
        else if (command == 0x98) { if (withUnlock) mode_ = FlashMode::Query; }
        else if (command == 0xA0) programNext_ = true;
        else if (command == 0x80) cycle_ = 3;
        else break;
        return;
    case 5:
        // Erasing everything needs the unlock address again, while a block erase takes the written
        // offset to choose the block.
        if (command == 0x10 && at5555) EraseRange(0, target_.size());
        else if (command == 0x30 || command == 0x50) EraseBlockAt(offset);
        else break;
        return;
    }
    Note("unknown flash command " + Hex(value) + " at offset " + Hex(offset));
}

// Walks the regions to find the block around the offset. In the default layout of 4 MB, 0x3000
// erases 0x2000 to 0x3FFF, and 0x12345, past the eight small blocks, erases 0x10000 to 0x1FFFF.
bool ChipMemory::EraseBlockAt(uint32_t offset) {
    uint32_t position = 0;
    for (const auto& region : config_.eraseRegions)
        for (uint32_t b = 0; b < region.blockCount; ++b, position += region.blockSize)
            if (offset - position < region.blockSize) return EraseRange(position, region.blockSize);
    Note("erase at offset " + Hex(offset) + " outside the erase-block regions");
    return false;
}

}  // namespace sim
