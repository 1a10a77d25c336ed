#pragma once
// A simulated SC144xx DECT chip held in its UART boot mode, on a pseudo-terminal.
//
// The flash loader under test opens PortPath() as its serial device. The chip runs its own
// thread and speaks the real byte protocols:
//   - the boot ROM announces itself with STX (0x02) every stxIntervalMs, counted from the moment
//     the program has read the last one (never two unread), but only while the program's line
//     rate matches the rate of the chip's crystal (9600 baud at 10.368 MHz,
//     19200 at 20.736 MHz, 22222 at 24 MHz); it takes SOH, the image size (low byte first) and
//     the image, answers ACK after the size and the XOR of the image bytes after the image,
//     and starts "the loader" when the program answers that with ACK. Any image is accepted.
//   - target 6 (SC14441) starts the preloader instead: 0x01 is answered with STX, a baud-code
//     byte (5..12 = 9600..1843200) switches its rate, 0x03 is answered with 0x04, then it takes
//     the second stage's size (high byte first) and bytes, answers their XOR and starts the
//     loader at the chosen rate.
//   - the loader answers Tovrel mails ('F', 16-bit length, payload, CRC-16/XMODEM, all low byte
//     first) with one confirm each, over a model of the chip's memories and registers.
//
// Line rates: bytes that arrive while the program's line rate does not match the rate the chip
// expects (within 2.5 %, as a real UART) are dropped, and the chip stays silent while the
// program listens at another rate. Before SET_BAUDRATE_REQ the loader speaks at the boot rate,
// and also at the rate after the clock set-up (9600 at 20.736 MHz, 11111 at 24 MHz); on
// target 4 the clock set-up (2 written to 0xFF4018) is required to move from the boot rate to
// that rate. After SET_BAUDRATE_REQ(b) it speaks at b, or at b * 24000 / 20736 at 24 MHz.
//
// Memories (MemoryKind, by default from the target):
//   - InternalFlash (targets 0, 2, 4): the flash controllers of SC14428 / SC1443x (control
//     register 0xFFE130, banks from 0x80000) and SC14480 (0xFF7400, banks 0xF0000, 0x130000,
//     0x170000), with command words, unlock cycles, start write, status bits 0x20 / 0x100 / 0x10,
//     programming mode 0x0D and info-block mode 0x89; erase unit 0x400 bytes; one info block of
//     0x400 bytes per bank. PROG_FLASH_REQ programs only in programming mode (0x0D).
//   - ParallelFlash (targets 1, 3, 5, 9): a CFI flash in 16-bit mode on the external bus at
//     memoryBase: autoselect (AA/55/90), CFI query with unlock cycles (AA/55/98) and without
//     (98 at offset 0xAA), 0xF0 back to the array, program (AA/55/A0) and erase (AA/55/80/AA/55
//     then 10 or 30) command cycles, erase-block regions. FLASH_ERASE_REQ 0x10 erases the chip,
//     0x30 and 0x50 the erase block holding the address.
//   - SpiFlash (targets 7, 8) and QspiFlash (targets 6, 10): answer READ_PROPRIETARY_DATA_REQ
//     (16-byte confirm with the sector size at bytes 12..15 for SPI, 15-byte confirm with it at
//     11..14 for QSPI); PROG_FLASH_REQ, FLASH_ERASE_REQ (0x10 chip, 0x30 sector),
//     CALC_CRC32_REQ and READ_PROG_MEM16_REQ address the flash from 0; the QSPI flash is also
//     readable with READ_MEMx_REQ at 0xF0000 + offset.
//   - Ram: plain memory at memoryBase (WRITE_MEMx_REQ, FILL_MEM16_REQ).
// Flash programming only clears bits. PROG_FLASH_REQ and FLASH_ERASE_REQ on a flash are refused
// (Cfm 0) until WRITE_CONFIG_REQ has named that memory (Config 0 internal, 1 parallel with
// unlock offsets 0xAAAA / 0x5554, 2 SPI, 3 QSPI). As on a real chip, the loader cannot tell
// when a write does not take: PROG_FLASH_REQ outside programming mode, or on a parallel flash
// left in autoselect or query mode, and controller commands with wrong unlock cycles or bank
// bits change nothing, and only the CRC shows it; Notes() names each such event. Everything outside the target memory is a
// sparse byte memory (reads 0 unless written) that holds the registers; the identification
// bytes lie at 0xFFFBF8..0xFFFBFF; the power registers 0xFFE07A, 0xFFE012, 0xFF4812 read 0x0003.
//
// Resets: a write with bit 7 set to the reset register (0xFFE108 for targets 0..3, 0xFF5004
// otherwise) or clearing bit 0 of the power register is confirmed, then the chip restarts in
// its boot ROM. JUMP_TO_ADDR_REQ is confirmed, then the chip runs that code (State() Running,
// silent).
//
// By default the chip answers as fast as it can; with pacing it sends and takes bytes at the
// line rate (ten bit times per byte) so that transfer times are real.
//
// All inspection functions are thread-safe and may be called while the chip runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class PseudoTerminal;

enum class MemoryKind { ByTarget, InternalFlash, ParallelFlash, SpiFlash, QspiFlash, Ram };

// Which CFI query forms the parallel flash answers with "QRY".
enum class CfiQuery { WithAndWithoutUnlock, OnlyWithUnlock, OnlyWithoutUnlock, None };

struct EraseRegion {
    uint32_t blockCount;
    uint32_t blockSize;  // bytes, a multiple of 256
};

struct SimChipConfig {
    int target = 0;                    // 0..10, as the flash loader's /T
    unsigned crystalBootRate = 19200;  // 9600 (10.368 MHz), 19200 (20.736 MHz), 22222 (24 MHz)
    bool pacing = false;               // send and take bytes at the line rate
    unsigned stxIntervalMs = 50;       // how long after the program read an STX the next one comes

    MemoryKind memory = MemoryKind::ByTarget;
    // Target memory; 0 takes the default of the kind and target:
    //   internal flash: 0x80000 (SC14428: 1 MiB, SC1443x: 512 KiB), SC14480: 0xF0000, 640 KiB;
    //   parallel flash and RAM: 0x400000 on target 1, 0x1000000 otherwise, 4 MiB;
    //   SPI and QSPI flash: 0, 4 MiB.
    uint32_t memoryBase = 0;
    uint32_t memorySize = 0;

    // Parallel flash identity and geometry.
    uint16_t manufacturerId = 0x0001;
    uint16_t deviceId = 0x22F9;
    uint16_t primaryCommandSet = 0x0002;
    std::vector<EraseRegion> eraseRegions{};  // empty: 8 blocks of 8 KiB, the rest 64 KiB blocks
    int deviceSizeByte = -1;                // CFI byte 0x27; -1: log2 of memorySize
    // (Manufacturer 0xBF devices are erased by the loader in 4 KiB sectors: give them
    // eraseRegions {{memorySize / 0x1000, 0x1000}}.)
    CfiQuery cfiQuery = CfiQuery::WithAndWithoutUnlock;
    bool bulkEraseOnly = false;  // the CFI table names no erase-block regions (byte 0x2C = 0)

    // Serial flash (READ_PROPRIETARY_DATA_CFM).
    uint32_t serialSectorSize = 0x1000;
    uint8_t serialManufacturer = 0xEF;
    uint16_t serialDeviceId = 0x4016;
    uint8_t maxFreqSingle = 0x50;
    uint8_t maxFreqQuad = 0x68;

    // The eight identification bytes at 0xFFFBF8; empty: a default for the target
    // (e.g. "480", 0x50, 0x20, 0x13, 0x00 for target 4).
    std::vector<uint8_t> identification{};

    // READ_SW_VERSION_CFM.
    uint8_t version = 1;
    uint8_t revision = 0;
    uint8_t flashLoaderId = 0;

    // Internal flash controllers: how many reads of the control register show a busy bit
    // before it clears.
    int busyReads = 1;

    // Memory faults.
    uint16_t stuckStatusBits = 0;               // control-register bits that never clear
    std::vector<uint32_t> unerasableAddresses{};  // the sector or block holding each does not erase
};

enum class FaultKind {
    SilentBootRom,        // the boot ROM never sends STX
    NoAck,                // SOH and size are not acknowledged (the boot ROM is silent a while)
    WrongCheck,           // the check character after the image is wrong
    PreloaderNoStx,       // the SC14441 preloader does not answer 0x01
    PreloaderNoEot,       // the SC14441 preloader does not answer 0x03
    SecondStageWrongCheck,
    NoAnswer,             // a request gets no confirm
    BadCrc,               // the confirm's CRC is wrong
    WrongConfirmCode,     // the confirm's code is the request's code + 3
    CfmZero,              // the confirm's Cfm byte is 0 (confirms without Cfm are sent unchanged)
    GapInFrame,           // the confirm frame pauses gapMs in its middle
    GarbageBeforeFrame,   // garbage bytes go out before the confirm frame
};

// One fault rule. Mail faults match requests of requestCode (0: any request); the first
// `skip` matching occasions pass unharmed, the next `count` (-1: all) are hit. Boot faults
// ignore requestCode; SilentBootRom holds while its rule is in place (count other than 0).
// NoAnswer drops the request unexecuted; the other mail faults damage the confirm of an
// executed request.
struct Fault {
    FaultKind kind;
    uint8_t requestCode = 0;
    int skip = 0;
    int count = -1;
    unsigned gapMs = 150;
    std::vector<uint8_t> garbage = {0x00, 0x55, 0xAA};
};

enum class ChipState { BootRom, Preloader, Loader, Running };

struct ReceivedMail {
    uint8_t code;                  // primitive code (payload byte 0)
    std::vector<uint8_t> payload;  // the whole payload
    unsigned lineRate;             // line rate at which it came
};

// The last WRITE_CONFIG_REQ.
struct LoaderConfig {
    uint8_t config;
    uint32_t firstProgWord;
    uint32_t secondProgWord;
    uint32_t offsetAddr;
};

enum class ResetKind { None, Software, PowerOff };

class SimChip {
public:
    explicit SimChip(SimChipConfig config = {});  // throws std::runtime_error without a pty
    ~SimChip();  // stops the thread
    SimChip(const SimChip&) = delete;
    SimChip& operator=(const SimChip&) = delete;

    // Device path that the flash loader opens.
    std::string PortPath() const;
    PseudoTerminal& Terminal();

    void Start();  // starts the chip's thread (the boot ROM begins announcing)
    void Stop();   // stops it; idempotent

    // Fault rules, in effect at once.
    void AddFault(const Fault& fault);
    void ClearFaults();

    // Target memory as PROG_FLASH_REQ and CALC_CRC32_REQ address it (memory addresses for
    // internal and parallel flash and RAM, flash offsets for SPI and QSPI flash); other
    // addresses reach the chip's other memory and registers.
    std::vector<uint8_t> Memory(uint32_t address, uint32_t size) const;
    void Fill(uint32_t address, const std::vector<uint8_t>& bytes);
    void Fill(uint32_t address, uint32_t size, uint8_t value);
    uint16_t Register16(uint32_t address) const;
    void SetRegister16(uint32_t address, uint16_t value);
    // Info block (0x400 bytes) of the internal-flash bank that begins at bankBase.
    std::vector<uint8_t> InfoBlock(uint32_t bankBase) const;
    const SimChipConfig& Config() const;  // with the target's defaults filled in

    // What the chip has seen and done.
    std::vector<ReceivedMail> Mails() const;
    std::size_t MailCount(uint8_t code) const;
    void ClearMails();
    std::optional<LoaderConfig> LastLoaderConfig() const;
    ChipState State() const;
    bool InBootRom() const { return State() == ChipState::BootRom; }
    unsigned CurrentRate() const;  // the rate at which the chip speaks now
    std::size_t ImagesLoaded() const;     // boot images taken (first and second stage)
    std::vector<uint8_t> LastImage() const;
    int ResetCount() const;
    ResetKind LastReset() const;
    std::optional<uint32_t> JumpAddress() const;  // JUMP_TO_ADDR_REQ address, once jumped
    // Protocol anomalies the chip noticed (wrong command sequences, writes outside programming
    // mode, programming over unerased bytes, bytes at a wrong rate...), one line each.
    std::vector<std::string> Notes() const;

    // Waits until State() is `state` or timeoutMs passes; true when reached.
    bool WaitForState(ChipState state, int timeoutMs) const;

    // Puts the chip back into its boot ROM (as a reset with boot mode held).
    void Reboot();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The rate a program built for 20.736 MHz uses on a 24 MHz chip: rate * 24000 / 20736.
unsigned ScaledRateFor24MHz(unsigned rate);

}  // namespace sim
