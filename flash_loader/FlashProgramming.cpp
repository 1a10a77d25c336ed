/*
 * Takes a hex image from the file to verified target memory. ProgramFlash loads the image,
 * configures and patches the target and identifies its memory; EraseProgramVerify then checks the
 * alignment and cuts the image into a sector table. Erase, Program and Verify share that table:
 * Erase may retire a sector by changing its State, and the two later steps work on what is left in
 * use. The first failing step ends the run, but a CRC mismatch is held back until the post-update
 * hook has run. The dispatchers at the end choose the routine for the identified flash type.
 */
#include "FlashProgramming.h"

#include <cstdlib>

#include "Crc32.h"
#include "InternalFlash.h"
#include "IntelHex.h"
#include "LoaderPrimitives.h"
#include "MemoryIdentification.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "Targets.h"

namespace {

bool IsInUse(const DataOptions* image, uint32_t offset)
{
    // One bit per image byte, lowest bit first: offset 10 is bit 2 of InUse[1].
    return image->InUse[offset >> 3] & (1u << (offset & 7));
}

uint32_t EraseMethod(const Idata* session)
{
    // A value above SKIP_ERASE_METHOD falls back to a chip erase, so an out-of-range option still
    // gives a defined method.
    const uint32_t method = session->Options.OnlyProgramInUseRegions;
    return method <= SKIP_ERASE_METHOD ? method : CHIP_ERASE_METHOD;
}

// Erase and Verify both ask here, so that a run which leaves unused sectors alone does not compare
// them either.
bool UsesSectorTable(uint32_t method)
{
    return method == SECTOR_ERASE_METHOD || method == PATCH_ERASE_METHOD;
}

// Erases the sectors that hold data. With patch set, the target first computes the CRC of each
// one, and the erase is saved where the content already matches the image or is blank.
int EraseInUseSectors(Idata* session, const MyCfi* cfi, const DataOptions* image, SectorInfo* table,
                      uint32_t count, bool patch)
{
    const uint32_t start = image->StartAddress;
    for (uint32_t i = 0; i < count; ++i) {
        SectorInfo& sector = table[i];
        if (sector.State != SECTOR_IN_USE)
            continue;
        const uint32_t address = start + sector.Offset;
        bool erase = true;
        if (patch) {
            uint32_t targetCrc = 0;
            if (int result = CalcCrc32Req(session, address, sector.Length, &targetCrc))
                return result;
            if (targetCrc == CalcCrc32(image->Data + sector.Offset, sector.Length)) {
                // Program and Verify look for SECTOR_IN_USE, so this state takes the sector out of
                // both.
                sector.State = SECTOR_ALREADY_PROGRAMMED;
                erase = false;
            } else if (targetCrc == CalcErasedCrc32(sector.Length)) {
                erase = false;  // already blank
            }
        }
        if (erase) {
            if (int result = EraseSector(session, address, cfi))
                return result;
        }
        ProgressEventPercent(session, ERASE_SECTOR_PROGRESS_EVENT, start, image->ImageSize, address);
    }
    // The loop reports sector starts, so the end position is sent separately; it also covers
    // unused sectors at the end.
    ProgressEventPercent(session, ERASE_SECTOR_PROGRESS_EVENT, start, image->ImageSize,
                         start + image->ImageSize);
    return RESULT_SUCCESS;
}

int Erase(Idata* session, const MyCfi* cfi, const DataOptions* image, SectorInfo* table, uint32_t count)
{
    const uint32_t method = EraseMethod(session);
    if (method == SKIP_ERASE_METHOD)
        return RESULT_SUCCESS;
    ProgressEvent(session, BEGIN_ERASE_PROGRESS_EVENT);
    int result;
    if (UsesSectorTable(method)) {
        result = EraseInUseSectors(session, cfi, image, table, count, method == PATCH_ERASE_METHOD);
    } else {
        ProgressEvent(session, ERASE_CHIP_PROGRESS_EVENT);
        // A chip erase leaves the table untouched, so every in-use sector is programmed
        // afterwards.
        result = EraseChip(session, image->StartAddress, cfi);
    }
    if (result)
        return result;
    ProgressEvent(session, END_ERASE_PROGRESS_EVENT);
    return RESULT_SUCCESS;
}

bool AllErased(const uint16_t* words, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (words[i] != 0xFFFF)
            return false;
    return true;
}

// Sends one programming block; a block of erased words is only reported.
int SendBlock(Idata* session, const DataOptions* image, uint32_t address, const uint16_t* words,
              uint32_t count, bool fullBlock)
{
    const bool erased = AllErased(words, count);
    // A full block moves the progress even when it is erased, since the walk has passed it; a
    // short last block is reported when it carries data.
    if (fullBlock || !erased)
        ProgressEventPercent(session, PROGRAMMING_PROGRSS_EVENT, image->StartAddress, image->ImageSize,
                             address + count);
    if (erased)
        return RESULT_SUCCESS;
    if (session->Options.FlashMemoryIsRAM)
        return WriteMem16Req(session, address, uint16_t(count), words);
    return ProgFlashReq(session, address, uint16_t(count), words);
}

// Packs the sector's bytes into little-endian words and sends them in blocks of BLOCK_WORDS. A
// sector of 0x1800 bytes gives three full blocks, at offsets 0, 0x800 and 0x1000, and no rest.
int ProgramSector(Idata* session, const DataOptions* image, const SectorInfo& sector)
{
    uint16_t BlockData[BLOCK_WORDS + 1];
    uint32_t words = 0;
    uint32_t blockStart = 0;  // byte offset of the block's first word within the sector
    for (uint32_t b = 0; b < sector.Length; b += 2) {
        const uint8_t* bytes = image->Data + sector.Offset + b;
        // With an odd Length the last pass reads one byte past the image, where LoadHexFile keeps
        // padding of 0xFF. An image of 5 bytes ends with the word made of byte 4 and the pad byte
        // 5.
        BlockData[words++] = uint16_t(bytes[0] | bytes[1] << 8);
        if (words == BLOCK_WORDS) {
            const uint32_t address = image->StartAddress + sector.Offset + blockStart;
            if (int result = SendBlock(session, image, address, BlockData, words, true))
                return result;
            words = 0;
            // b still points at the block's last word, so the next block begins two bytes on:
            // after b = 2046 it starts at 2048.
            blockStart = b + 2;
        }
    }
    if (words > 0)
        return SendBlock(session, image, image->StartAddress + sector.Offset + blockStart, BlockData,
                         words, false);
    return RESULT_SUCCESS;
}

// Programs the in-use sectors in address order. For flash, the prepare and finish steps enclose
// the block writes; for RAM they are left out and SendBlock uses plain memory writes.
int Program(Idata* session, const MyCfi* cfi, const DataOptions* image, const SectorInfo* table,
            uint32_t count)
{
    const bool ram = session->Options.FlashMemoryIsRAM;
    ProgressEvent(session, BEGIN_PROGRAMMING_PROGRSS_EVENT);
    if (!ram) {
        if (int result = PrepareProgramming(session, cfi))
            return result;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].State != SECTOR_IN_USE)
            continue;
        if (int result = ProgramSector(session, image, table[i]))
            return result;
    }
    ProgressEventPercent(session, PROGRAMMING_PROGRSS_EVENT, image->StartAddress, image->ImageSize,
                         image->StartAddress + image->ImageSize);
    if (!ram) {
        if (int result = FinishProgramming(session, cfi))
            return result;
    }
    ProgressEvent(session, END_PROGRAMMING_PROGRSS_EVENT);
    return RESULT_SUCCESS;
}

// Verifies; *crcError is set when the CRCs differ.
int Verify(Idata* session, const DataOptions* image, const SectorInfo* table, uint32_t count,
           bool* crcError)
{
    const uint32_t start = image->StartAddress;
    uint32_t fileCrc = 0;
    uint32_t targetCrc = 0;
    ProgressEvent(session, BEGIN_CALC_CRC32_PROGRESS_EVENT);
    if (UsesSectorTable(EraseMethod(session))) {
        // Both CRCs start at 0 and thus equal, which lets the first run through. If no sector is
        // in use, for example because patching found them all unchanged, nothing is compared and
        // the result is OK.
        uint32_t first = 0;
        uint32_t end = 0;
        // One CRC request per run of adjacent sectors; the walk stops at the first mismatch.
        while (fileCrc == targetCrc && NextInUseRun(table, count, end, &first, &end)) {
            const uint32_t offset = table[first].Offset;
            // Measured from the start of the first sector to the end of the last, so a short last
            // sector counts with its real length. For sectors 2 to 4 of 0x1000 bytes, 0x4000 +
            // 0x1000 - 0x2000 gives 0x3000.
            const uint32_t length = table[end - 1].Offset + table[end - 1].Length - offset;
            if (int result = CalcCrc32Req(session, start + offset, length, &targetCrc))
                return result;
            fileCrc = CalcCrc32(image->Data + offset, length);
            ProgressEventPercent(session, CALC_CRC32_PROGRESS_EVENT, start, image->ImageSize,
                                 start + table[end - 1].Offset);
        }
        ProgressEventPercent(session, CALC_CRC32_PROGRESS_EVENT, start, image->ImageSize,
                             start + image->ImageSize);
    } else {
        // The whole image is compared in one request, gaps included. The gaps hold 0xFF in the
        // buffer, so flash that is not blank there makes the CRCs differ.
        fileCrc = CalcCrc32(image->Data, image->ImageSize);
        if (int result = CalcCrc32Req(session, start, image->ImageSize, &targetCrc))
            return result;
        ProgressEventCrc(session, CRC32_RESULT_PROGRESS_EVENT, targetCrc, fileCrc);
    }
    *crcError = fileCrc != targetCrc;
    // A mismatch goes out through crcError, because the return value is kept for failed requests.
    // The END event follows either outcome.
    if (*crcError) {
        ProgressEvent(session, CRC32_ERROR_PROGRESS_EVENT);
        ProgressEventText(session, "Crc Error file=%08X target=%08X", fileCrc, targetCrc);
    } else {
        ProgressEvent(session, CRC32_OK_PROGRESS_EVENT);
    }
    ProgressEvent(session, END_CALC_CRC32_PROGRESS_EVENT);
    return RESULT_SUCCESS;
}

// True when the identified memory has a size of its own. Internal flash, RAM and serial flash
// are described by the image itself, so only a parallel flash with CFI bounds the image.
bool MemorySizeIsKnown(const MyCfi* cfi)
{
    return cfi->FlashType == FLASH_TYPE_CFI;
}

int RunEraseProgramVerify(Idata* session, MyCfi* cfi, DataOptions* image, SectorInfo* table, uint32_t count)
{
    if (int result = Erase(session, cfi, image, table, count))
        return result;
    if (int result = Program(session, cfi, image, table, count))
        return result;
    bool crcError = false;
    if (int result = Verify(session, image, table, count, &crcError))
        return result;
    // Runs after a CRC mismatch too; if the hook itself fails, its code is returned instead of the
    // CRC error.
    if (int result = PostUpdateHook(session, cfi))
        return result;
    return crcError ? RESULT_CRC32_DATA_ERROR : RESULT_SUCCESS;
}

}  // namespace

SectorInfo* BuildSectorTable(const DataOptions* image, uint32_t sectorSize, uint32_t* count)
{
    // Rounds up without adding to ImageSize, which could overflow near 4 GiB. An image of 0x2800
    // bytes in sectors of 0x1000 gives two whole sectors and one of 0x800.
    const uint32_t n = image->ImageSize / sectorSize + (image->ImageSize % sectorSize ? 1 : 0);
    // calloc of zero entries may return null, which the caller would take for a failed allocation,
    // so an empty image gets one spare entry.
    auto* table = static_cast<SectorInfo*>(std::calloc(n ? n : 1, sizeof(SectorInfo)));
    if (!table)
        return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        SectorInfo& sector = table[i];
        sector.Offset = i * sectorSize;
        sector.Length = i + 1 == n && image->ImageSize % sectorSize ? image->ImageSize % sectorSize
                                                                    : sectorSize;
        sector.State = SECTOR_NOT_IN_USE;
        // One used byte puts the whole sector in use, since flash is erased by sectors. Its unused
        // bytes are 0xFF in the image and so stay erased.
        for (uint32_t k = 0; k < sector.Length; ++k) {
            if (IsInUse(image, sector.Offset + k)) {
                sector.State = SECTOR_IN_USE;
                break;
            }
        }
    }
    *count = n;
    return table;
}

// from is passed by value, so Verify can hand in its own end both as the start of the search and
// as an output. States 1, 1, 0, 2, 1 give the runs 0 to 2 and 4 to 5, then false.
bool NextInUseRun(const SectorInfo* table, uint32_t count, uint32_t from, uint32_t* first, uint32_t* end)
{
    uint32_t i = from;
    while (i < count && table[i].State != SECTOR_IN_USE)
        ++i;
    // The outputs keep their former values here.
    if (i == count)
        return false;
    *first = i;
    while (i < count && table[i].State == SECTOR_IN_USE)
        ++i;
    *end = i;
    return true;
}

int CheckFlashType(Idata* session, const MyCfi* cfi)
{
    // This range test relies on the order of the constants: the supported types must stay between
    // FLASH_TYPE_SC14428 and FLASH_TYPE_QSPI.
    if (cfi->FlashType >= FLASH_TYPE_SC14428 && cfi->FlashType <= FLASH_TYPE_QSPI)
        return RESULT_SUCCESS;
    if (cfi->FlashType == FLASH_TYPE_NO_CFI) {
        ProgressEventText(session, "### UNKNOWN EXTERNAL FLASH ###");
        return RESULT_UNKNOWN_EXT_FLASH;
    }
    ProgressEventText(session, "### CFI QUERY IDENTIFICATION STRING ERROR ###");
    return RESULT_CFI_QUERY_ERROR;
}

int CheckImageInsideMemory(Idata* session, const MyCfi* cfi, const DataOptions* image)
{
    if (!MemorySizeIsKnown(cfi) || image->ImageSize == 0)
        return RESULT_SUCCESS;
    // The sums need 64 bits because a range may end exactly at 4 GiB: 0xFFFF0000 + 0x10000 would
    // wrap to 0 and seem to end below the memory end.
    const uint64_t imageEnd = uint64_t{image->StartAddress} + image->ImageSize;
    const uint64_t memoryEnd = uint64_t{cfi->BaseAddress} + cfi->FlashSize;
    if (image->StartAddress >= cfi->BaseAddress && imageEnd <= memoryEnd)
        return RESULT_SUCCESS;
    // Both ranges are shown with their last byte, hence the - 1.
    ProgressEventText(session, "### Image %08X-%08X is not inside the memory %08X-%08X ###", image->StartAddress,
                      uint32_t(imageEnd - 1), cfi->BaseAddress, uint32_t(memoryEnd - 1));
    return RESULT_ADDRESS_OUT_OF_RANGE;
}

int EraseProgramVerify(Idata* session, MyCfi* cfi, DataOptions* image)
{
    if (int result = CheckFlashType(session, cfi))
        return result;
    // The size is a divisor in the next check and in BuildSectorTable, so zero must be caught
    // first.
    if (cfi->MinSectorSize == 0)
        return RESULT_CFI_BLOCKSIZE_ZERO;
    // The table counts sectors from the image start, so its entries match the flash's own sectors
    // only from an aligned start. With sectors of 0x1000, a start of 0x10800 is refused.
    if (image->StartAddress % cfi->MinSectorSize) {
        ProgressEventText(session, "### Offset address error : Start=%08X Min Sector=%08X ###",
                          image->StartAddress, cfi->MinSectorSize);
        return RESULT_ADDRESS_OUT_OF_RANGE;
    }
    if (int result = PreUpdateHook(session, cfi))
        return result;
    uint32_t count = 0;
    SectorInfo* table = BuildSectorTable(image, cfi->MinSectorSize, &count);
    if (!table) {
        ProgressEventText(session, "### Sector Info error ###");
        return RESULT_SECTOR_INFO_ALLOC_FAILED;
    }
    const int result = RunEraseProgramVerify(session, cfi, image, table, count);
    std::free(table);
    return result;
}

// Applies the register patches in the order given and stops at the first one that fails. An entry
// of any other type is passed over.
int ApplyPatchCode(Idata* session)
{
    const ProgramOptions& options = session->Options;
    for (uint32_t i = 0; i < options.PatchCodeCount; ++i) {
        const PatchCodeCmd& patch = options.PatchCode[i];
        int result = RESULT_SUCCESS;
        switch (patch.PatchType) {
        case PATCH_WR16: result = WriteMem16Item(session, patch.PatchAddress, uint16_t(patch.PatchValue)); break;
        case PATCH_RD16: {
            uint16_t value = 0;  // shown only in the mail log
            result = ReadMem16Item(session, patch.PatchAddress, &value);
            break;
        }
        case PATCH_WR32: result = WriteMem32Item(session, patch.PatchAddress, patch.PatchValue); break;
        case PATCH_RD32: {
            uint32_t value = 0;
            result = ReadMem32Item(session, patch.PatchAddress, &value);
            break;
        }
        default: break;
        }
        if (result)
            return result;
    }
    return RESULT_SUCCESS;
}

int ProgramFlash(Idata* session)
{
    ProgramOptions& options = session->Options;
    DataOptions image{};
    // The file is read before the target is configured, so an unusable file ends the run early.
    // LoadHexFile hands over buffers on success alone, so there is nothing to release on this
    // return.
    if (int result = LoadHexFile(options.IntelHexFileName, &image))
        return result;

    MyCfi cfi{};
    options.HexFileStartAddress = image.StartAddress;
    options.HexFileSize = image.ImageSize;
    // Configuration and identification see the memory map start; erase, programming and
    // verification address the image at its own addresses.
    const bool hardCoded = options.StartAddressIsHardCoded;
    // If the flash starts at 0 but the first data lies at 0x8000, a hard-coded start of 0 lets
    // identification work at 0 while programming still begins at 0x8000.
    const uint32_t mapStart = hardCoded ? options.HardCodedStartAddress : image.StartAddress;

    int result = ConfigureTarget(session, mapStart, image.ImageSize);
    if (!result) {
        // The patches come before identification because they can set up the bus and chip selects
        // through which the flash is reached.
        result = ApplyPatchCode(session);
        if (!result)
            result = IdentifyFlash(session, mapStart, &cfi, &image);
        if (hardCoded)
            ProgressEventText(session, "Memory map start........: %08X", mapStart);
        ProgressEventText(session, "Hex file start address..: %08X", image.StartAddress);
        ProgressEventText(session, "Hex file program size...: %08X", image.ImageSize);
        if (!result)
            result = CheckImageInsideMemory(session, &cfi, &image);
        if (!result)
            result = EraseProgramVerify(session, &cfi, &image);
    }
    // Each path after a successful load comes through here, so the image buffers are freed
    // whatever the result.
    ReleaseHexImage(&image);
    return result;
}

// Dispatchers --------------------------------------------------------------------------

int EraseChip(Idata* session, uint32_t address, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_NONE: return RESULT_UNSUPPORTED_FLASH_TYPE;
    case FLASH_TYPE_SC14428: return SC14428EraseChip(session, address, cfi);
    case FLASH_TYPE_SC14480: return SC14480EraseChip(session, address, cfi);
    case FLASH_TYPE_SC1443X: return SC1443xEraseChip(session, address, cfi);
    // These types share one loader request; the difference lies in the erase command, which must
    // already be in cfi.
    case FLASH_TYPE_CFI:
    case FLASH_TYPE_SPI:
    case FLASH_TYPE_QSPI:
    case FLASH_TYPE_NO_CFI: return FlashEraseReq(session, address, cfi->ChipEraseCommand);
    // FlashSize is in bytes and the fill counts 16-bit words; the + 1 rounds an odd size up, so 5
    // bytes become 3 words.
    case FLASH_TYPE_RAM: return FillMem16(session, address, (cfi->FlashSize + 1) / 2, 0xFFFF);
    default: return RESULT_SUCCESS;
    }
}

int EraseSector(Idata* session, uint32_t sectorAddress, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_SC14428: return SC14428EraseSector(session, sectorAddress);
    case FLASH_TYPE_SC14480: return SC14480EraseSector(session, sectorAddress);
    case FLASH_TYPE_SC1443X: return SC1443xEraseSector(session, sectorAddress);
    case FLASH_TYPE_CFI:
    case FLASH_TYPE_SPI:
    case FLASH_TYPE_QSPI:
    case FLASH_TYPE_NO_CFI: return FlashEraseReq(session, sectorAddress, cfi->SectorEraseCommand);
    // Fills the whole sector, even when the image ends inside it.
    case FLASH_TYPE_RAM: return FillMem16(session, sectorAddress, cfi->MinSectorSize / 2, 0xFFFF);
    default: return RESULT_UNSUPPORTED_FLASH_TYPE;
    }
}

// Types without a case need no extra step and report success; the next three dispatchers follow
// the same rule.
int PrepareProgramming(Idata* session, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_SC14428: return SC14428PrepareProgramming(session, cfi);
    case FLASH_TYPE_SC14480: return SC14480PrepareProgramming(session, cfi);
    case FLASH_TYPE_SC1443X: return SC1443xPrepareProgramming(session, cfi);
    default: return RESULT_SUCCESS;
    }
}

int FinishProgramming(Idata* session, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_SC14428: return SC14428FinishProgramming(session, cfi);
    case FLASH_TYPE_SC14480: return SC14480FinishProgramming(session, cfi);
    case FLASH_TYPE_SC1443X: return SC1443xFinishProgramming(session, cfi);
    default: return RESULT_SUCCESS;
    }
}

int PreUpdateHook(Idata* session, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_SC14428: return SC14428PreUpdate(session, cfi);
    case FLASH_TYPE_SC14480: return SC14480PreUpdate(session, cfi);
    case FLASH_TYPE_SC1443X: return SC1443xPreUpdate(session, cfi);
    default: return RESULT_SUCCESS;
    }
}

int PostUpdateHook(Idata* session, const MyCfi* cfi)
{
    switch (cfi->FlashType) {
    case FLASH_TYPE_SC14428: return SC14428PostUpdate(session, cfi);
    case FLASH_TYPE_SC14480: return SC14480PostUpdate(session, cfi);
    case FLASH_TYPE_SC1443X: return SC1443xPostUpdate(session, cfi);
    default: return RESULT_SUCCESS;
    }
}
