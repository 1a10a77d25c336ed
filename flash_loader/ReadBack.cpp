/*
 * Copies a range of target memory into a binary file, one chunk at a time. ReadBackFlash owns the
 * file, ReadBackInto settles the range and prepares the target, and ReadRange loops over
 * ReadChunk, which picks the read request for the target type. The first non-zero result ends the
 * work and is passed up; the file is closed then too, and what was already written stays in it.
 */
#include "ReadBack.h"

#include <cstdio>

#include "FileOpening.h"
#include "FlashProgramming.h"
#include "LoaderPrimitives.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "Targets.h"

namespace {

// Added only to the address of the request; progress events keep the address without it.
constexpr uint32_t QSPI_READ_OFFSET = 0xF0000;
// Words have 16 bits, so this is exactly the size of the buffer in ReadRange.
constexpr uint32_t CHUNK_BYTES = 2 * BLOCK_WORDS;

int ReadChunk(Idata* session, uint32_t address, uint16_t* words)
{
    switch (session->Options.Target) {
    case SC14441_EXT_QSPI_FLASH_BMC:
    case SC14111_FLASH_BMC: return ReadMem16Req(session, address + QSPI_READ_OFFSET, BLOCK_WORDS, words);
    case SC14452_EXT_SPI_FLASH_BMC:
    case SC14450_EXT_SPI_FLASH_BMC: return ReadProgMem16Req(session, address, BLOCK_WORDS, words);
    default: return ReadMem16Req(session, address, BLOCK_WORDS, words);
    }
}

int ReadRange(Idata* session, FILE* file, uint32_t start, uint32_t size)
{
    ProgressEvent(session, BEGIN_READ_BACK_PROGRSS_EVENT);
    uint16_t tempdata[BLOCK_WORDS];
    // The words become file bytes in place (low byte first), keeping the worker's stack small.
    auto* bytes = reinterpret_cast<uint8_t*>(tempdata);
    // The counter has 64 bits because a 32-bit one could wrap before reaching a size close to 4 GB
    // and never end the loop.
    for (uint64_t done = 0; done < size; done += CHUNK_BYTES) {
        const uint32_t address = start + uint32_t(done);
        // The last chunk is requested whole even when fewer bytes remain.
        if (int result = ReadChunk(session, address, tempdata))
            return result;
        ProgressEventPercent(session, READ_BACK_PROGRSS_EVENT, start, size, address);
        const uint32_t count = size - done < CHUNK_BYTES ? uint32_t(size - done) : CHUNK_BYTES;
        for (uint32_t i = 0; i < BLOCK_WORDS; ++i) {
            // The word is copied out first because its two bytes are written over the same
            // storage.
            const uint16_t word = tempdata[i];
            bytes[2 * i] = uint8_t(word);
            bytes[2 * i + 1] = uint8_t(word >> 8);
        }
        if (std::fwrite(bytes, 1, count, file) != count)
            return RESULT_READ_BACK_FILE_FAILED;
    }
    // Inside the loop the events carry the address of the chunk just read, so the first shows 0
    // percent; this one brings a non-empty range to 100.
    ProgressEventPercent(session, READ_BACK_PROGRSS_EVENT, start, size, start + size);
    ProgressEvent(session, END_READ_BACK_PROGRSS_EVENT);
    return RESULT_SUCCESS;
}

int ReadBackInto(Idata* session, FILE* file)
{
    ProgramOptions& options = session->Options;
    if (options.ReadBackSize != 0) {
        if (int result = ConfigureTarget(session, options.ReadBackStartAddress, options.ReadBackSize))
            return result;
    } else {
        // The range is stored in the options themselves, so they still hold it after the call.
        options.ReadBackStartAddress = options.HexFileStartAddress;
        options.ReadBackSize = options.HexFileSize;
    }
    if (int result = ApplyPatchCode(session))
        return result;
    return ReadRange(session, file, options.ReadBackStartAddress, options.ReadBackSize);
}

}  // namespace

int ReadBackFlash(Idata* session)
{
    // The file is created before any request goes to the target, so an unusable name fails early.
    FILE* file = CreateOutputFile(session->Options.ReadBackBinFileName);
    if (!file)
        return RESULT_READ_BACK_FILE_FAILED;
    int result = ReadBackInto(session, file);
    // A file that cannot be completed on disk is a failed read back, not a success.
    if (std::fclose(file) != 0 && result == RESULT_SUCCESS)
        result = RESULT_READ_BACK_FILE_FAILED;
    return result;
}
