/*
 * Fills a MyCfi with the type, size, sector sizes and erase commands of the target's flash.
 * IdentifyFlash picks the way by target: some targets are described without any mail, serial
 * flashes by a record that the loader returns, and parallel flashes by command writes and word
 * reads on the flash itself. In the parallel case the device is switched between modes, so the
 * order of the writes matters, and each completed query ends by putting it back into array
 * reading.
 */
#include "MemoryIdentification.h"

#include <cstddef>

#include "IntelHex.h"
#include "LoaderPrimitives.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SessionRecord.h"

namespace {

constexpr uint32_t FIRST_CFI_BYTE = 0x10;
constexpr uint32_t CFI_PRIMARY_COMMAND_SET = 0x13;  // two bytes, low first
constexpr uint32_t CFI_DEVICE_SIZE = 0x27;
constexpr uint32_t CFI_REGION_COUNT = 0x2C;
constexpr uint32_t CFI_FIRST_REGION_ADDRESS = 0x5A;  // byte address of CFI byte 0x2D
// Word address 0x55 doubled to a byte address, as the flash is addressed in 16-bit words.
constexpr uint32_t CFI_QUERY_WITHOUT_UNLOCK = 0xAA;

constexpr uint16_t CMD_UNLOCK1 = 0xAA;
constexpr uint16_t CMD_UNLOCK2 = 0x55;
constexpr uint16_t CMD_AUTOSELECT = 0x90;
constexpr uint16_t CMD_CFI_QUERY = 0x98;
constexpr uint16_t CMD_READ_ARRAY = 0xF0;

constexpr uint16_t CHIP_ERASE_CODE = 0x10;
constexpr uint16_t SECTOR_ERASE_CODE = 0x30;
constexpr uint16_t BLOCK_ERASE_CODE = 0x50;

constexpr uint16_t MANUFACTURER_SST = 0xBF;

// Byte offsets of the sector size in the loader's serial-flash answers.
constexpr unsigned SPI_SECTOR_SIZE_OFFSET = 12;
// Four bytes from offset 11 end exactly at the 15 bytes of the QSPI record; from 12 they end at
// the 16 of the SPI record.
constexpr unsigned QSPI_SECTOR_SIZE_OFFSET = 11;

uint32_t LittleEndian32(const uint8_t* bytes)
{
    // The top byte is widened to unsigned first, because as an int a value of 0x80 or more would
    // be shifted into the sign bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

// Fields that follow from the target alone.
void DescribeByTarget(MyCfi* cfi, uint32_t flashType, uint32_t baseAddress, const DataOptions* image)
{
    cfi->FlashType = flashType;
    cfi->MinSectorSize = INTERNAL_SECTOR_SIZE;
    cfi->FlashSize = image->ImageSize;
    cfi->BaseAddress = baseAddress;
}

int IdentifySerialFlash(Idata* session, MyCfi* cfi, uint32_t baseAddress, const DataOptions* image,
                        bool quad)
{
    // Sized for the longer of the two records, so it holds either answer.
    uint8_t answer[PROPRIETARY_DATA_SPI_SIZE] = {};
    const int result = quad ? ReadProprietaryDataQspiReq(session, answer)
                            : ReadProprietaryDataSpiReq(session, answer);
    if (result)
        return result;
    // Has to come before the next assignment, since it sets MinSectorSize to the internal default,
    // which the loader's value then replaces.
    DescribeByTarget(cfi, quad ? FLASH_TYPE_QSPI : FLASH_TYPE_SPI, baseAddress, image);
    cfi->MinSectorSize =
        LittleEndian32(answer + (quad ? QSPI_SECTOR_SIZE_OFFSET : SPI_SECTOR_SIZE_OFFSET));
    cfi->ChipEraseCommand = CHIP_ERASE_CODE;
    cfi->SectorEraseCommand = SECTOR_ERASE_CODE;
    return RESULT_SUCCESS;
}

// Writes a sequence of command words; the first failing mail ends it.
struct CommandWrite {
    uint32_t Address;
    uint16_t Value;
};

// N is deduced from the braced list, so a sequence can grow without a separate count.
template <std::size_t N>
int WriteCommands(Idata* session, const CommandWrite (&writes)[N])
{
    for (const CommandWrite& write : writes)
        if (int result = WriteMem16Item(session, write.Address, write.Value))
            return result;
    return RESULT_SUCCESS;
}

// Reads CFI bytes 0x10..0x12 and tells whether they spell "QRY".
int ReadQueryString(Idata* session, MyCfi* cfi, bool* found)
{
    for (uint32_t i = 0; i < 3; ++i)
        if (int result = ReadMem16Item(session, cfi->BaseAddress + 2 * (FIRST_CFI_BYTE + i),
                                       &cfi->CfiWords[i]))
            return result;
    *found = cfi->CfiWords[0] == 'Q' && cfi->CfiWords[1] == 'R' && cfi->CfiWords[2] == 'Y';
    // *found is set only when all three reads succeeded. The whole 16-bit words are compared, so a
    // nonzero upper byte means no match.
    return RESULT_SUCCESS;
}

void SendGeometryTexts(Idata* session, const MyCfi* cfi)
{
    ProgressEventText(session, "Max Sector/Block size...: %08X bytes", cfi->MaxSectorSize);
    ProgressEventText(session, "Min Sector/Block size...: %08X bytes", cfi->MinSectorSize);
    ProgressEventText(session, "ManufacturerID..........: %04X", cfi->ManufacturerId);
    ProgressEventText(session, "DeviceID................: %04X", cfi->DeviceId);
}

// Devices listed here get fixed geometry instead of the one in their CFI table. *flashSize is
// written only on a match.
bool IsBuiltInDevice(const MyCfi* cfi, uint32_t* flashSize)
{
    if (cfi->ManufacturerId != MANUFACTURER_SST)
        return false;
    switch (cfi->DeviceId) {
    case 0x233A:
    case 0x233B: *flashSize = 0x100000; return true;
    case 0x234E:
    case 0x234F: *flashSize = 0x200000; return true;
    default: return false;
    }
}

// Reads the IDs in autoselect mode, then looks for the CFI table with and without the unlock
// writes, and derives geometry and erase commands from it. While result is nonzero the later steps
// are skipped.
int QueryParallelFlash(Idata* session, uint32_t base, MyCfi* cfi)
{
    cfi->BaseAddress = base;
    // Word addresses 0x5555 and 0x2AAA doubled to byte addresses.
    cfi->UnlockAddress1 = base + 0xAAAA;
    cfi->UnlockAddress2 = base + 0x5554;
    const uint32_t unlock1 = cfi->UnlockAddress1;
    const uint32_t unlock2 = cfi->UnlockAddress2;

    int result = WriteCommands(session, {{unlock1, CMD_UNLOCK1}, {unlock2, CMD_UNLOCK2},
                                         {unlock1, CMD_AUTOSELECT}});
    if (!result)
        result = ReadMem16Item(session, base, &cfi->ManufacturerId);
    if (!result)
        result = ReadMem16Item(session, base + 2, &cfi->DeviceId);
    // The device must leave autoselect mode before the query, so the read-array command goes
    // first.
    if (!result)
        result = WriteCommands(session, {{base, CMD_READ_ARRAY}, {unlock1, CMD_UNLOCK1},
                                         {unlock2, CMD_UNLOCK2}, {unlock1, CMD_CFI_QUERY}});
    bool found = false;
    if (!result)
        result = ReadQueryString(session, cfi, &found);
    // Second attempt for devices that take the query command without unlocking. A mail failure
    // does not lead here, only a missing "QRY".
    if (!result && !found) {
        result = WriteCommands(session, {{base, CMD_READ_ARRAY},
                                         {base + CFI_QUERY_WITHOUT_UNLOCK, CMD_CFI_QUERY}});
        if (!result)
            result = ReadQueryString(session, cfi, &found);
    }
    if (result)
        return result;
    if (!found) {
        cfi->FlashType = FLASH_TYPE_NO_CFI;
        // Without a table, only the type and the IDs are known; the device still has to return to
        // normal reading.
        return WriteMem16Item(session, base, CMD_READ_ARRAY);
    }

    cfi->FlashType = FLASH_TYPE_CFI;
    // Starts at 3 because ReadQueryString has already stored the first three words.
    for (uint32_t i = 3; i < CFI_WORD_COUNT; ++i)
        if ((result = ReadMem16Item(session, base + 2 * (FIRST_CFI_BYTE + i), &cfi->CfiWords[i])))
            return result;

    uint32_t builtInSize = 0;
    if (IsBuiltInDevice(cfi, &builtInSize)) {
        cfi->MinSectorSize = 0x1000;
        cfi->MaxSectorSize = 0x10000;
        cfi->FlashSize = builtInSize;
        cfi->SectorEraseCommand = BLOCK_ERASE_CODE;
        SendGeometryTexts(session, cfi);
        ProgressEventText(session, "Flash size..............: %08X bytes", cfi->FlashSize);
        return WriteMem16Item(session, base, CMD_READ_ARRAY);
    }

    const uint32_t regions = CfiWord(cfi, CFI_REGION_COUNT);
    if (regions == 0) {
        ProgressEventText(session, "No erase blocking (bulk erase only)");
    } else {
        // Starting from the opposite extremes lets the first region set both values.
        cfi->MaxSectorSize = 0;
        cfi->MinSectorSize = 0xFFFFFFFF;
        for (uint32_t r = 0; r < regions; ++r) {
            uint16_t words[4];
            for (uint32_t i = 0; i < 4; ++i)
                if ((result = ReadMem16Item(session, base + CFI_FIRST_REGION_ADDRESS + 8 * r + 2 * i,
                                            &words[i])))
                    return result;
            // Words 2 and 3 hold the block size in units of 256 bytes, low byte first: 0x00 and
            // 0x01 give 256 * 256 = 0x10000. Words 0 and 1 are not used.
            const uint32_t blockSize = (uint32_t(words[2]) + uint32_t(words[3]) * 256) * 256;
            if (blockSize > cfi->MaxSectorSize)
                cfi->MaxSectorSize = blockSize;
            if (blockSize < cfi->MinSectorSize)
                cfi->MinSectorSize = blockSize;
        }
    }
    SendGeometryTexts(session, cfi);

    // A device-size byte of 32 or more does not describe a flash that 32-bit addresses reach.
    const uint32_t sizeExponent = CfiWord(cfi, CFI_DEVICE_SIZE);
    // This must precede the shift below, as shifting a 32-bit value by 32 or more is undefined.
    if (sizeExponent >= 32) {
        cfi->FlashType = FLASH_TYPE_NO_CFI;
        return WriteMem16Item(session, base, CMD_READ_ARRAY);
    }
    // The byte is a power of two: 0x15 gives 0x200000 bytes. Exponents 0 and 1 both give 2, one
    // 16-bit word.
    cfi->FlashSize = sizeExponent <= 1 ? 2 : uint32_t(1) << sizeExponent;
    ProgressEventText(session, "Flash size..............: %08X bytes", cfi->FlashSize);

    cfi->ChipEraseCommand = CHIP_ERASE_CODE;
    // Each CFI byte arrives in a 16-bit word, so the masks keep the low bytes: 0x02 and 0x00 give
    // command set 0x0002.
    const uint16_t commandSet =
        (CfiWord(cfi, CFI_PRIMARY_COMMAND_SET) & 0xFF) | (CfiWord(cfi, CFI_PRIMARY_COMMAND_SET + 1) & 0xFF) << 8;
    const uint16_t maker = cfi->ManufacturerId;
    // The block erase code needs both command set 0x0002 and a maker outside the three exceptions;
    // otherwise the sector erase code is used.
    cfi->SectorEraseCommand = commandSet == 0x0002 && maker != 0x4A && maker != 0x7F && maker != 0xC2
                                  ? BLOCK_ERASE_CODE
                                  : SECTOR_ERASE_CODE;
    return WriteMem16Item(session, base, CMD_READ_ARRAY);
}

}  // namespace

// Takes the CFI byte number, not the array index: 0x27 reads entry 0x17. There is no range check,
// so cfiByte must be at least 0x10 and its word already read.
uint16_t CfiWord(const MyCfi* cfi, uint32_t cfiByte)
{
    return cfi->CfiWords[cfiByte - FIRST_CFI_BYTE];
}

int IdentifyFlash(Idata* session, uint32_t baseAddress, MyCfi* cfi, const DataOptions* image)
{
    const ProgramOptions& options = session->Options;
    switch (options.Target) {
    case SC14428_BMC: DescribeByTarget(cfi, FLASH_TYPE_SC14428, baseAddress, image); return RESULT_SUCCESS;
    case SC14434_BMC: DescribeByTarget(cfi, FLASH_TYPE_SC1443X, baseAddress, image); return RESULT_SUCCESS;
    case SC14480_BMC: DescribeByTarget(cfi, FLASH_TYPE_SC14480, baseAddress, image); return RESULT_SUCCESS;
    case SC14452_EXT_SPI_FLASH_BMC:
    case SC14450_EXT_SPI_FLASH_BMC: return IdentifySerialFlash(session, cfi, baseAddress, image, false);
    case SC14441_EXT_QSPI_FLASH_BMC:
    case SC14111_FLASH_BMC: return IdentifySerialFlash(session, cfi, baseAddress, image, true);
    case SC14428_EXT_FLASH_BMC:
    case SC14450_EXT_FLASH_BMC:
    case SC14452_EXT_FLASH_BMC:
        // RAM in place of flash would not answer flash commands, so it is described from the image
        // options without any mail.
        if (options.FlashMemoryIsRAM) {
            DescribeByTarget(cfi, FLASH_TYPE_RAM, baseAddress, image);
            return RESULT_SUCCESS;
        }
        return QueryParallelFlash(session, baseAddress, cfi);
    default: return RESULT_UNSUPPORTED_TARGET;
    }
}
