/*
 * Holds what differs between the chip types: how the loader is configured, which identification
 * texts are shown, which bus or flash registers are set, and how the chip is reset.
 * ConfigureTarget looks the target up in a table, reports the chip, sends the configuration and
 * then applies the register setup. Clock setup and reset are separate entry points that choose by
 * the session's options. The chip is reached through the loader's memory, register and jump
 * requests, so the loader must already be running.
 */
#include "Targets.h"

#include "LoaderPrimitives.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SessionRecord.h"

namespace {

// Memory that WRITE_CONFIG_REQ tells the loader to drive.
constexpr uint8_t CONFIG_INTERNAL_FLASH = 0;
constexpr uint8_t CONFIG_PARALLEL_FLASH = 1;
constexpr uint8_t CONFIG_SPI_FLASH = 2;
constexpr uint8_t CONFIG_QSPI_FLASH = 3;

constexpr uint32_t QSPI_FLASH_OFFSET = 0xF0000;
constexpr uint32_t UNLOCK_OFFSET_1 = 0xAAAA;
constexpr uint32_t UNLOCK_OFFSET_2 = 0x5554;

// Selects which identification bytes are read and how they are shown; None reads nothing from the
// chip.
enum class ChipTexts { None, Qspi, Sc14450, Sc14452, Sc14480 };
// Register writes that follow the configuration request, for the targets that need them.
enum class Setup { None, FlashRegister, Sc14428Bus, Sc14450Bus };

// One row per target; ConfigureTarget turns a row into the arguments of WriteConfigReq and the
// steps around it.
struct TargetConfig {
    uint8_t Config;
    bool OffsetIsStart;   // OffsetAddr is the range start, else FixedOffset
    uint32_t FixedOffset;
    bool UnlockWords;     // FirstProgWord/SecondProgWord are the unlock offsets, else 0
    ChipTexts Texts;
    Setup After;
};

// Indexed by Target; target 3 is refused before the table is consulted.
constexpr TargetConfig TargetTable[] = {
    {CONFIG_INTERNAL_FLASH, true, 0, true, ChipTexts::None, Setup::FlashRegister},     // 0
    {CONFIG_PARALLEL_FLASH, true, 0, true, ChipTexts::None, Setup::Sc14428Bus},        // 1
    {CONFIG_INTERNAL_FLASH, true, 0, true, ChipTexts::None, Setup::FlashRegister},     // 2
    {CONFIG_PARALLEL_FLASH, true, 0, true, ChipTexts::None, Setup::None},              // 3
    {CONFIG_INTERNAL_FLASH, true, 0, true, ChipTexts::Sc14480, Setup::None},           // 4
    {CONFIG_PARALLEL_FLASH, true, 0, true, ChipTexts::Sc14450, Setup::Sc14450Bus},     // 5
    {CONFIG_QSPI_FLASH, false, QSPI_FLASH_OFFSET, false, ChipTexts::Qspi, Setup::None},  // 6
    {CONFIG_SPI_FLASH, false, 0, false, ChipTexts::Sc14452, Setup::None},              // 7
    {CONFIG_SPI_FLASH, false, 0, false, ChipTexts::Sc14450, Setup::None},              // 8
    {CONFIG_PARALLEL_FLASH, true, 0, true, ChipTexts::Sc14452, Setup::None},           // 9
    {CONFIG_QSPI_FLASH, false, QSPI_FLASH_OFFSET, false, ChipTexts::Qspi, Setup::None},  // 10
};

// Must hold before the table is indexed: the first test keeps the index in range, the second
// refuses target 3 although it has a row.
bool IsSupportedTarget(uint32_t target)
{
    return target <= LAST_TARGET && target != SC1443X_EXT_FLASH_BMC;
}

// Reads count identification bytes from CHIP_ID_ADDRESS + first on.
int ReadChipBytes(Idata* session, uint8_t* id, uint32_t first, uint32_t count)
{
    // Each byte lands at its own index, so first = 7 and count = 1 fills id[7] only. The buffer
    // must hold first + count bytes; bytes before a failed read stay filled.
    for (uint32_t i = first; i < first + count; ++i)
        if (int result = ReadMem8Item(session, CHIP_ID_ADDRESS + i, &id[i]))
            return result;
    return RESULT_SUCCESS;
}

// Identification bytes: 0-2 device type, 3 SWC or memory size, 4 revision, 5-7 configuration.
struct ChipId {
    uint8_t Bytes[8] = {};
    // Three characters and a zero that FillTexts never overwrites, so both texts end properly for
    // %s.
    char Type[4] = {};
    char Config[4] = {};
};

// Bytes that were not read are still 0 from the initialiser, so after a read of only 5 bytes
// Config is an empty text.
void FillTexts(ChipId* id)
{
    for (int i = 0; i < 3; ++i) {
        id->Type[i] = char(id->Bytes[i]);
        id->Config[i] = char(id->Bytes[5 + i]);
    }
}

const char* Sc14480RevisionSuffix(uint8_t revision)
{
    switch (revision) {
    case 0x10: return "(AxM)";
    case 0x1C: return "(AxL)";
    case 0x20: return "(BxM)";
    case 0x2C: return "(BxL)";
    default: return "(?]";
    }
}

// The same code can mean different sizes in the two families: 0x03 is 3.5 Mbit ROM for '0' and 3
// Mbit ROM otherwise. Codes without a text are shown as a bare number.
void SendSc14480MemorySize(Idata* session, char family, uint8_t size)
{
    const char* text = nullptr;
    if (family == '0') {
        switch (size) {
        case 0x00: text = "MEM_SIZE_ID = 0x00 = No FLASH/19.5kbyte ROM"; break;
        case 0x02: text = "MEM_SIZE_ID = 0x02 = No FLASH/2 or 2.6 Mbit ROM"; break;
        case 0x03: text = "MEM_SIZE_ID = 0x03 = No FLASH/3.5 Mbit ROM"; break;
        case 0x05: text = "MEM_SIZE_ID = 0x05 = No FLASH/5 Mbit ROM"; break;
        case 0x50: text = "MEM_SIZE_ID = 0x50 = 5 Mbit FLASH/No ROM"; break;
        }
    } else {
        switch (size) {
        case 0x03: text = "MEM_SIZE_ID = 0x03 = No FLASH/3Mbit ROM"; break;
        case 0x06: text = "MEM_SIZE_ID = 0x06 = No FLASH/6 Mbit ROM"; break;
        case 0x60: text = "MEM_SIZE_ID = 0x60 = 6Mbit FLASH/No ROM"; break;
        }
    }
    if (text)
        ProgressEventText(session, "%s", text);
    else
        ProgressEventText(session, "MEM_SIZE_ID = 0x%02X = ???", size);
}

const char* Sc14480TestSuffix(uint8_t test)
{
    switch (test) {
    case 0x11: return "(ES6 FLASH)";
    case 0x12: return "(ES7 FLASH)";
    case 0x13: return "(ES8 FLASH)";
    default: return "(ES? FLASH)";
    }
}

// Reads bytes 0 to 6 first and byte 7 only for family '1', the one that shows a third
// configuration byte.
int SendSc14480Texts(Idata* session, ChipId* id)
{
    if (int result = ReadChipBytes(session, id->Bytes, 0, 7))
        return result;
    FillTexts(id);
    ProgressEventText(session, "DEVICE TYPE = %s", id->Type);
    const char family = id->Type[2];
    // The third type character decides how the other bytes are read. For an unknown family only
    // the device type is shown, and that is no error.
    if (family != '0' && family != '1')
        return RESULT_SUCCESS;
    const uint8_t revision = id->Bytes[4];
    SendSc14480MemorySize(session, family, id->Bytes[3]);
    ProgressEventText(session, "REVISION    = 0x%02X %s", revision, Sc14480RevisionSuffix(revision));
    if (family == '0') {
        ProgressEventText(session, "CHIP_TEST1  = 0x%02X %s", id->Bytes[5], Sc14480TestSuffix(id->Bytes[5]));
        ProgressEventText(session, "CHIP_TEST2  = 0x%02X", id->Bytes[6]);
        return RESULT_SUCCESS;
    }
    if (int result = ReadChipBytes(session, id->Bytes, 7, 1))
        return result;
    ProgressEventText(session, "CHIP_CONFIG1= 0x%02X ", id->Bytes[5]);
    ProgressEventText(session, "CHIP_CONFIG2= 0x%02X ", id->Bytes[6]);
    ProgressEventText(session, "CHIP_CONFIG3= 0x%02X ", id->Bytes[7]);
    return RESULT_SUCCESS;
}

// The texts are informative, but a failed read of the identification bytes is returned and stops
// the configuration.
int SendChipTexts(Idata* session, ChipTexts kind)
{
    ChipId id;
    switch (kind) {
    case ChipTexts::None: return RESULT_SUCCESS;
    case ChipTexts::Sc14480: return SendSc14480Texts(session, &id);
    case ChipTexts::Sc14452: {
        if (int result = ReadChipBytes(session, id.Bytes, 0, 5))
            return result;
        FillTexts(&id);
        ProgressEventText(session, "DEVICE TYPE       = %s", id.Type);
        ProgressEventText(session, "CHIP_MEM_SIZE_REG = %02X", id.Bytes[3]);
        // Here the revision is a number counted from 1, so adding 0x40 gives its letter: 0x01
        // becomes A, 0x02 becomes B.
        ProgressEventText(session, "REVISION          = %c (0x%02X)", char(id.Bytes[4] + 0x40), id.Bytes[4]);
        return RESULT_SUCCESS;
    }
    // The two kinds differ only in the last line: the QSPI chips show the configuration bytes as
    // characters, the SC14450 as hexadecimal.
    case ChipTexts::Qspi:
    case ChipTexts::Sc14450: {
        if (int result = ReadChipBytes(session, id.Bytes, 0, 8))
            return result;
        FillTexts(&id);
        ProgressEventText(session, "DEVICE TYPE = %s", id.Type);
        ProgressEventText(session, "SWC         = %02X", id.Bytes[3]);
        // The byte is printed as a character as it stands, without the offset used for the
        // SC14452.
        ProgressEventText(session, "REVISION    = %c (0x%02X)", char(id.Bytes[4]), id.Bytes[4]);
        if (kind == ChipTexts::Qspi)
            ProgressEventText(session, "CONFIG      = %s", id.Config);
        else
            ProgressEventText(session, "CONFIG      = %02X%02X%02X", id.Bytes[5], id.Bytes[6], id.Bytes[7]);
        return RESULT_SUCCESS;
    }
    }
    return RESULT_SUCCESS;
}

// Internal flash: the flash timing field of 0xFFE124 goes to 8.
int SetUpFlashRegister(Idata* session)
{
    uint16_t value = 0;
    if (int result = ReadMem16Item(session, 0xFFE124, &value))
        return result;
    // Only the low four bits change, so 0x1234 becomes 0x1238.
    return WriteMem16Item(session, 0xFFE124, uint16_t((value & 0xFFF0) | 8));
}

// SC14428 external bus: chip select window from start up to 0xFFF000.
int SetUpSc14428Bus(Idata* session, uint32_t start)
{
    uint16_t value = 0;
    int result = ReadMem16Item(session, 0xFFE110, &value);
    if (!result)
        result = WriteMem16Item(session, 0xFFE110, value & 0xFE3F);
    if (!result)
        result = WriteMem16Item(session, 0xFFE116, uint16_t(start >> 12));
    if (!result)
        result = WriteMem16Item(session, 0xFFE118, 0xFFF);
    return result;
}

// Sets the external bus to cover the range: first the size code for its end address, then its
// base.
int SetUpSc14450Bus(Idata* session, uint32_t start, uint32_t size)
{
    const uint32_t code = Sc14450BusSizeCode(start + size);
    const int result = WriteMem32Item(session, 0xFF0054, code + 0x40);
    // The base keeps only the upper 16 bits, so 0x00F12345 is written as 0x00F10000. It is not
    // written if the size write failed.
    return result ? result : WriteMem32Item(session, 0xFF0014, start & 0xFFFF0000);
}

// The registers of one chip family used by a reset: three that are read beforehand, the one for a
// software reset and the one for power off.
struct ResetRegisters {
    uint32_t Read[3];
    uint32_t Reset;
    uint32_t Power;
};

constexpr ResetRegisters SC14428Reset{{0xFFE108, 0xFFE20A, 0xFFE02A}, 0xFFE108, 0xFFE07A};
constexpr ResetRegisters SC1443xReset{{0xFFE108, 0xFFE20A, 0xFFE000}, 0xFFE108, 0xFFE012};
constexpr ResetRegisters CommonReset{{0xFF5004, 0xFF540C, 0xFF4800}, 0xFF5004, 0xFF4812};

// Relies on the order of the target numbers: 0 and 1 share one set, 2 and 3 the next, and 4
// upwards the common one.
const ResetRegisters& ResetRegistersOf(uint32_t target)
{
    if (target <= SC14428_EXT_FLASH_BMC)
        return SC14428Reset;
    if (target <= SC1443X_EXT_FLASH_BMC)
        return SC1443xReset;
    return CommonReset;
}

// Carries out the reset the options ask for and returns its result. Code in RAM is started with a
// jump instead, whatever the reset mode says.
int RunReset(Idata* session)
{
    const ProgramOptions& options = session->Options;
    if (options.FlashMemoryIsRAM)
        return JumpToAddrReq(session, options.HexFileStartAddress);
    const ResetRegisters& regs = ResetRegistersOf(options.Target);
    // A failed read returns before any reset is requested.
    for (uint32_t address : regs.Read) {
        uint16_t value = 0;  // shown only in the mail log
        if (int result = ReadMem16Item(session, address, &value))
            return result;
    }
    switch (options.OptionalConfig & RESET_MODE_MASK) {
    case SW_RESET_MODE: return WriteBmcRegReq(session, regs.Reset, 0x80);
    case POWER_OFF_RESET_MODE: {
        uint16_t power = 0;
        if (int result = ReadMem16Item(session, regs.Power, &power))
            return result;
        // Clears bit 0 and writes the other bits back as read, so 0x0003 becomes 0x0002.
        return WriteBmcRegReq(session, regs.Power, power & ~uint16_t(1));
    }
    case JUMP2START_ADDR_MODE: return JumpToAddrReq(session, options.HexFileStartAddress);
    // Only DO_NOT_RESET_MODE gets here, and only when ResetTarget is called directly, because
    // ResetTargetAfterRun returns earlier for it.
    default: return RESULT_UNSUPPORTED_RESET_COMMAND;
    }
}

}  // namespace

// Finds the smallest k from 1 to 17 with end below 2^(15+k). An end of 0xFFFF gives 1, 0x10000 is
// no longer below 2^16 and gives 2, and 0x200000 gives 7. The comparison is done in 64 bits
// because the last limit, 2^32, does not fit in 32.
uint32_t Sc14450BusSizeCode(uint32_t end)
{
    for (uint32_t k = 1; k <= 17; ++k)
        if (uint64_t(end) < (uint64_t(1) << (15 + k)))
            return k;
    // Not reached, since any 32-bit end is below 2^32 at k = 17; it gives the function a return on
    // every path.
    return 17;
}

// Prepares the loader for the range of size bytes from start. The register setup comes last and is
// skipped when the texts or the configuration request fail.
int ConfigureTarget(Idata* session, uint32_t start, uint32_t size)
{
    const uint32_t target = session->Options.Target;
    if (!IsSupportedTarget(target))
        return RESULT_UNSUPPORTED_TARGET;
    const TargetConfig& config = TargetTable[target];
    if (int result = SendChipTexts(session, config.Texts))
        return result;
    // The QSPI and SPI targets ignore start here and use the fixed offset of their row, 0xF0000 or
    // 0.
    const uint32_t offset = config.OffsetIsStart ? start : config.FixedOffset;
    const uint32_t first = config.UnlockWords ? UNLOCK_OFFSET_1 : 0;
    const uint32_t second = config.UnlockWords ? UNLOCK_OFFSET_2 : 0;
    if (int result = WriteConfigReq(session, config.Config, offset, first, second))
        return result;
    switch (config.After) {
    case Setup::FlashRegister: return SetUpFlashRegister(session);
    case Setup::Sc14428Bus: return SetUpSc14428Bus(session, start);
    case Setup::Sc14450Bus: return SetUpSc14450Bus(session, start, size);
    case Setup::None: break;
    }
    return RESULT_SUCCESS;
}

// Needs a settled frequency: FREQ_AUTO_DETECT, left over when detection found nothing, ends in the
// default case as unsupported.
int ConfigureTargetClockByType(Idata* session)
{
    switch (session->Options.TargetFreq) {
    case FREQ_10_368MHZ: return RESULT_SUCCESS;
    case FREQ_20_736MHZ:
    case FREQ_24MHZ:
        // Only the SC14480 needs its clock divider set; the QSPI chips only check the frequency.
        if (session->Options.Target == SC14480_BMC)
            return WriteBmcRegReq(session, 0xFF4018, 2);
        return RESULT_SUCCESS;
    default: return RESULT_UNSUPPORTED_FREQUENCY;
    }
}

int ConfigureTargetClock(Idata* session) { return ConfigureTargetClockByType(session); }

// The mask matters because only bits 0 and 1 hold the mode; other bits of OptionalConfig do not
// affect the test.
int ResetTargetAfterRun(Idata* session)
{
    if ((session->Options.OptionalConfig & RESET_MODE_MASK) == DO_NOT_RESET_MODE)
        return RESULT_SUCCESS;
    return ResetTarget(session);
}

// Reports success even when the reset request fails, so callers cannot tell from its result
// whether the chip was reset.
int ResetTarget(Idata* session)
{
    RunReset(session);  // the run's result stays that of the programming or read back
    return RESULT_SUCCESS;
}
