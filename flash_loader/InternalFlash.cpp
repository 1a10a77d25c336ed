/*
 * Erases the on-chip flash of three chips and brackets the programming of it, by writing and
 * polling the flash control register through the session. The chip-named routines are mostly thin
 * wrappers that hand one constant FlashController to shared helpers; chip erase and the info-block
 * words are where the chips differ most. Erases run through FlashCommand, which unlocks a bank,
 * starts the operation and waits it out. Data may be written between PrepareProgramming, which
 * leaves the register in program mode, and FinishProgramming, which returns it to idle. Each step
 * runs only while the result is still 0, so the first failure ends a sequence.
 */
#include "InternalFlash.h"

#include "LoaderPrimitives.h"
#include "MemoryIdentification.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "Timing.h"

namespace {

// What differs between the three controllers.
struct FlashController {
    uint32_t ControlRegister;
    const uint32_t* BankBases;  // ascending
    int BankCount;
    uint32_t UpperBankStart;    // the upper-bank bit applies from here on
    bool WideCycles;            // unlock and start writes are 32 bits wide
    // Added to the bank base. A chip with 32-bit cycles needs a multiple of 4 here, hence 0xAAA8
    // for SC14480 where the 16-bit chips use 0xAAAA.
    uint32_t SecondUnlockOffset;
    // ORed into an erase command to aim it at the info block: for SC14480 the lower bank gives
    // 0x02 | 0x08 | 0x80 = 0x8A, the upper 0x02 | 0x04 | 0x40 = 0x46.
    uint16_t InfoBitsLower;     // info-block bits with the lower-bank bit
    uint16_t InfoBitsUpper;     // ... and with the upper-bank bit
};

constexpr uint32_t SC14428Banks[] = {0x80000, 0xC0000, 0x100000, 0x140000};
constexpr uint32_t SC1443xBanks[] = {0x80000, 0xC0000};
constexpr uint32_t SC14480Banks[] = {0xF0000, 0x130000, 0x170000};

constexpr FlashController SC14428{0xFFE130, SC14428Banks, 4, 0xC0000, false, 0xAAAA, 0x81, 0x81};
constexpr FlashController SC1443x{0xFFE130, SC1443xBanks, 2, 0xC0000, false, 0xAAAA, 0x81, 0x81};
constexpr FlashController SC14480{0xFF7400, SC14480Banks, 3, 0x130000, true, 0xAAA8, 0x80, 0x40};

constexpr uint32_t FIRST_UNLOCK_OFFSET = 0x5554;

// Takes the last base that is not above the address, which relies on the ascending order of
// BankBases. On SC14428, 0x123456 gives 0x100000. An address below the first bank gets the first
// base, and one past the last bank gets the last base.
uint32_t BankBase(const FlashController& chip, uint32_t address)
{
    uint32_t base = chip.BankBases[0];
    for (int i = 1; i < chip.BankCount; ++i)
        if (chip.BankBases[i] <= address)
            base = chip.BankBases[i];
    return base;
}

// There are only two bank bits, so on SC14428 the three banks from 0xC0000 up share the upper one;
// which of them is meant follows from the addresses of the command cycles.
uint16_t BankBit(const FlashController& chip, uint32_t address)
{
    return address < chip.UpperBankStart ? FLASH_CTRL_LOWER_BANK : FLASH_CTRL_UPPER_BANK;
}

int WriteControl(Idata* session, const FlashController& chip, uint16_t value)
{
    return WriteMem16Item(session, chip.ControlRegister, value);
}

int WaitBits(Idata* session, const FlashController& chip, uint16_t mask)
{
    return WaitFlashCtrlBits(session, chip.ControlRegister, mask);
}

// One command cycle: a 16-bit or 32-bit write, then the wait for the cycle bit.
int CommandCycle(Idata* session, const FlashController& chip, uint32_t address, uint16_t pattern)
{
    // A wide cycle carries the pattern in both halves, so 0x5555 goes out as 0x55555555.
    const int result = chip.WideCycles
        ? WriteMem32Item(session, address, (uint32_t(pattern) << 16) | pattern)
        : WriteMem16Item(session, address, pattern);
    return result ? result : WaitBits(session, chip, FLASH_STATUS_CYCLE_BUSY);
}

// The command must be in the control register before the cycles, and the two unlock writes must go
// to the bank that holds the address. For SC14428 and address 0xC0400 they go to 0xC5554 and
// 0xCAAAA, and the 0xFFFF write to 0xC0400 itself then starts the operation. The register goes
// back to idle only after the command bit has cleared.
int FlashCommand(Idata* session, const FlashController& chip, uint32_t address, uint16_t command)
{
    const uint32_t base = BankBase(chip, address);
    int result = WriteControl(session, chip, command);
    if (!result)
        result = CommandCycle(session, chip, base + FIRST_UNLOCK_OFFSET, 0xAAAA);
    if (!result)
        result = CommandCycle(session, chip, base + chip.SecondUnlockOffset, 0x5555);
    if (!result)
        result = CommandCycle(session, chip, address, 0xFFFF);
    if (!result)
        result = WaitBits(session, chip, FLASH_STATUS_COMMAND_BUSY);
    if (!result)
        result = WriteControl(session, chip, FLASH_CTRL_IDLE);
    return result;
}

// Builds the erase command from the bank bit of the address, so callers need not know the bank.
// The address picks the block within it, also when the info block is meant.
int EraseBlock(Idata* session, const FlashController& chip, uint32_t address, bool infoBlock)
{
    const uint16_t bankBit = BankBit(chip, address);
    uint16_t command = FLASH_CTRL_ERASE | bankBit;
    if (infoBlock)
        command |= bankBit == FLASH_CTRL_LOWER_BANK ? chip.InfoBitsLower : chip.InfoBitsUpper;
    return FlashCommand(session, chip, address, command);
}

// The info block is erased here because FinishProgramming writes it anew; DontChangeInfoBlocks
// skips both halves, so the old contents survive. The program command comes last, since the erase
// leaves the register idle.
int PrepareProgramming(Idata* session, const FlashController& chip, const MyCfi* cfi)
{
    if (!session->Options.DontChangeInfoBlocks) {
        if (int result = EraseBlock(session, chip, cfi->BaseAddress, true))
            return result;
    }
    return WriteControl(session, chip, FLASH_CTRL_PROGRAM);
}

// Opens the info-block write; the chip-specific words follow.
int BeginInfoBlockWrite(Idata* session, const FlashController& chip)
{
    // Waiting and going through idle first means the info-program command never replaces one that
    // is still running, whatever state the caller left.
    int result = WaitBits(session, chip, FLASH_STATUS_COMMAND_BUSY);
    if (!result)
        result = WriteControl(session, chip, FLASH_CTRL_IDLE);
    if (!result)
        result = WriteControl(session, chip, FLASH_CTRL_INFO_PROGRAM);
    return result;
}

int EndInfoBlockWrite(Idata* session, const FlashController& chip)
{
    // Idle may be written only after both the last info word and the command itself have finished.
    int result = WaitBits(session, chip, FLASH_STATUS_INFO_WRITE_BUSY);
    if (!result)
        result = WaitBits(session, chip, FLASH_STATUS_COMMAND_BUSY);
    if (!result)
        result = WriteControl(session, chip, FLASH_CTRL_IDLE);
    return result;
}

// SC14428 and SC1443x share their info-block layout.
int WriteNarrowInfoBlock(Idata* session, const FlashController& chip)
{
    int result = BeginInfoBlockWrite(session, chip);
    if (!result)
        result = WriteMem16Item(session, 0x80002, 0x5070);
    if (!result)
        result = WriteMem16Item(session, 0x80008, 0x5A7A);
    if (!result)
        result = WriteMem16Item(session, 0x8000A, 0x0008);
    return result ? result : EndInfoBlockWrite(session, chip);
}

// The wait covers the last data word written before this call. The info-block writer is passed in
// because its words depend on the chip; it runs after idle has been set and opens its own
// programming mode.
int FinishProgramming(Idata* session, const FlashController& chip, int (*writeInfoBlock)(Idata*))
{
    int result = WaitBits(session, chip, FLASH_STATUS_COMMAND_BUSY);
    if (!result)
        result = WriteControl(session, chip, FLASH_CTRL_IDLE);
    if (!result && !session->Options.DontChangeInfoBlocks)
        result = writeInfoBlock(session);
    return result;
}

// The three values come to 0x0B, 0x07 and 0x06; without the whole-bank bit an erase covers just
// the block at the given address.
constexpr uint16_t BANK_ERASE_LOWER = FLASH_CTRL_ERASE | FLASH_CTRL_LOWER_BANK | FLASH_CTRL_WHOLE_BANK;
constexpr uint16_t BANK_ERASE_UPPER = FLASH_CTRL_ERASE | FLASH_CTRL_UPPER_BANK | FLASH_CTRL_WHOLE_BANK;
constexpr uint16_t SECTOR_ERASE_UPPER = FLASH_CTRL_ERASE | FLASH_CTRL_UPPER_BANK;

}  // namespace

int WaitFlashCtrlBits(Idata* session, uint32_t registerAddress, uint16_t mask)
{
    // One deadline covers the whole wait, not each single read.
    const uint32_t deadline = MakeDeadline(FLASH_CTRL_TIMEOUT_MS);
    for (;;) {
        uint16_t value = 0;
        // A failing read ends the wait at once and is not retried.
        if (int result = ReadMem16Item(session, registerAddress, &value))
            return result;
        // Tested after the read: a read that arrives late counts as a time-out.
        if (DeadlineExpired(deadline))
            return RESULT_FLASH_CTRL_TIMEOUT;
        SleepMs(0);
        if ((value & mask) == 0)
            return RESULT_SUCCESS;
    }
}

// SC14428 -------------------------------------------------------------------------------

int SC14428FlashCommand(Idata* session, uint32_t address, uint16_t command)
{
    return FlashCommand(session, SC14428, address, command);
}

int SC14428EraseBlock(Idata* session, uint32_t address, bool infoBlock)
{
    return EraseBlock(session, SC14428, address, infoBlock);
}

int SC14428EraseSector(Idata* session, uint32_t address)
{
    return SC14428EraseBlock(session, address, false);
}

// Erases bank by bank as far as FlashSize reaches. The comparisons are strict because a size that
// exactly fills a bank does not touch the next: 0x80000 erases the banks at 0x80000 and 0xC0000
// only, 0x80001 also the one at 0x100000. Size 0 erases nothing, and the image start plays no
// part.
int SC14428EraseChip(Idata* session, uint32_t, const MyCfi* cfi)
{
    const uint32_t size = cfi->FlashSize;
    int result = RESULT_SUCCESS;
    if (size != 0)
        result = SC14428FlashCommand(session, 0x80000, BANK_ERASE_LOWER);
    if (!result && size > 0x40000)
        result = SC14428FlashCommand(session, 0xC0000, BANK_ERASE_UPPER);
    if (!result && size > 0x80000)
        result = SC14428FlashCommand(session, 0x100000, BANK_ERASE_UPPER);
    if (!result && size > 0xC0000)
        result = SC14428FlashCommand(session, 0x140000, BANK_ERASE_UPPER);
    return result;
}

int SC14428PrepareProgramming(Idata* session, const MyCfi* cfi)
{
    return PrepareProgramming(session, SC14428, cfi);
}

int SC14428FinishProgramming(Idata* session, const MyCfi*)
{
    return FinishProgramming(session, SC14428, SC14428WriteInfoBlock);
}

int SC14428WriteInfoBlock(Idata* session) { return WriteNarrowInfoBlock(session, SC14428); }
int SC14428PreUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }
int SC14428PostUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }

// SC1443x -------------------------------------------------------------------------------

int SC1443xFlashCommand(Idata* session, uint32_t address, uint16_t command)
{
    return FlashCommand(session, SC1443x, address, command);
}

int SC1443xEraseBlock(Idata* session, uint32_t address, bool infoBlock)
{
    return EraseBlock(session, SC1443x, address, infoBlock);
}

int SC1443xEraseSector(Idata* session, uint32_t address)
{
    return SC1443xEraseBlock(session, address, false);
}

// The first bank is erased whatever the size. With size 0x80000 the loop then runs from 0xC0000 to
// 0xFFC00, 256 sectors of 0x400 bytes. Its counter is 64 bits wide so that a large size cannot
// wrap the end address.
int SC1443xEraseChip(Idata* session, uint32_t imageStart, const MyCfi* cfi)
{
    const uint32_t size = cfi->FlashSize;
    int result = SC1443xFlashCommand(session, 0x80000, BANK_ERASE_LOWER);
    if (result || size <= 0x40000)
        return result;
    // The upper bank is erased sector by sector, then once more at the image start.
    for (uint64_t address = 0xC0000; address < 0x80000ull + size; address += 0x400) {
        if ((result = SC1443xFlashCommand(session, uint32_t(address), SECTOR_ERASE_UPPER)))
            return result;
    }
    return SC1443xFlashCommand(session, imageStart, SECTOR_ERASE_UPPER);
}

int SC1443xPrepareProgramming(Idata* session, const MyCfi* cfi)
{
    return PrepareProgramming(session, SC1443x, cfi);
}

int SC1443xFinishProgramming(Idata* session, const MyCfi*)
{
    return FinishProgramming(session, SC1443x, SC1443xWriteInfoBlock);
}

int SC1443xWriteInfoBlock(Idata* session) { return WriteNarrowInfoBlock(session, SC1443x); }
int SC1443xPreUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }
int SC1443xPostUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }

// SC14480 -------------------------------------------------------------------------------

int SC14480FlashCommand(Idata* session, uint32_t address, uint16_t command)
{
    return FlashCommand(session, SC14480, address, command);
}

int SC14480EraseBlock(Idata* session, uint32_t address, bool infoBlock)
{
    return EraseBlock(session, SC14480, address, infoBlock);
}

int SC14480EraseSector(Idata* session, uint32_t address)
{
    // For 0x170400 this erases the blocks at 0x170400 and 0x170600.
    int result = SC14480EraseBlock(session, address, false);
    // Above 0x170000 the erase blocks are 0x200 bytes: a 0x400 sector takes two.
    if (!result && address > 0x170000)
        result = SC14480EraseBlock(session, address + 0x200, false);
    return result;
}

// Bank addresses are counted from the image start, while the bank bits are fixed per step. An
// image start of 0xF0000 puts the three commands on the bank bases 0xF0000, 0x130000 and 0x170000.
// The first erase is done for any size.
int SC14480EraseChip(Idata* session, uint32_t imageStart, const MyCfi* cfi)
{
    const uint32_t size = cfi->FlashSize;
    int result = SC14480FlashCommand(session, imageStart, BANK_ERASE_LOWER);
    if (!result && size > 0x40000)
        result = SC14480FlashCommand(session, imageStart + 0x40000, BANK_ERASE_UPPER);
    if (!result && size > 0x80000)
        result = SC14480FlashCommand(session, imageStart + 0x80000, BANK_ERASE_UPPER);
    return result;
}

int SC14480PrepareProgramming(Idata* session, const MyCfi* cfi)
{
    return PrepareProgramming(session, SC14480, cfi);
}

int SC14480FinishProgramming(Idata* session, const MyCfi*)
{
    return FinishProgramming(session, SC14480, SC14480WriteInfoBlock);
}

int SC14480WriteInfoBlock(Idata* session)
{
    // Taken from the session options, so HexFileStartAddress must be set before programming is
    // finished.
    const uint32_t start = session->Options.HexFileStartAddress;
    int result = BeginInfoBlockWrite(session, SC14480);
    if (!result)
        result = WriteMem32Item(session, 0xF0004, 0x5070);
    // An image that does not start at the flash start records its start address.
    if (!result && start != 0xF0000) {
        // Each further word waits until the previous info write is done; EndInfoBlockWrite does
        // the same for the last one.
        result = WaitBits(session, SC14480, FLASH_STATUS_INFO_WRITE_BUSY);
        if (!result)
            result = WriteMem32Item(session, 0xF0008, 0x5373);
        if (!result)
            result = WaitBits(session, SC14480, FLASH_STATUS_INFO_WRITE_BUSY);
        // The address is stored in units of 256 bytes: 0x100000 becomes 0x1000, and the low eight
        // bits are dropped.
        if (!result)
            result = WriteMem32Item(session, 0xF000C, start >> 8);
    }
    return result ? result : EndInfoBlockWrite(session, SC14480);
}

// This chip needs no steps around an update, so both hooks just report success.
int SC14480PreUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }
int SC14480PostUpdate(Idata*, const MyCfi*) { return RESULT_SUCCESS; }
