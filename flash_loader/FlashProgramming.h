#pragma once
// Programming of the Intel-hex image into the target memory and its verification by CRC-32:
// load, configure, patch, identify, then erase, program in blocks and compare CRCs.

#include <cstdint>

struct Idata;
struct MyCfi;
struct DataOptions;

// Sector table entry states.
constexpr uint8_t SECTOR_NOT_IN_USE = 0;
constexpr uint8_t SECTOR_IN_USE = 1;
constexpr uint8_t SECTOR_ALREADY_PROGRAMMED = 2;

struct SectorInfo {
    uint8_t State;
    uint32_t Offset;  // from the image start
    uint32_t Length;  // bytes of the sector inside the image
};

constexpr uint32_t BLOCK_WORDS = 1024;  // words per programming block and read-back chunk

int ProgramFlash(Idata* session);
int EraseProgramVerify(Idata* session, MyCfi* cfi, DataOptions* image);
int ApplyPatchCode(Idata* session);
int CheckFlashType(Idata* session, const MyCfi* cfi);
// 0, or 30 with a text naming both ranges when the image does not lie inside the identified
// memory (checked where identification gives the memory's size).
int CheckImageInsideMemory(Idata* session, const MyCfi* cfi, const DataOptions* image);

// Dispatchers by FlashType.
int EraseChip(Idata* session, uint32_t address, const MyCfi* cfi);
int EraseSector(Idata* session, uint32_t sectorAddress, const MyCfi* cfi);
int PrepareProgramming(Idata* session, const MyCfi* cfi);
int FinishProgramming(Idata* session, const MyCfi* cfi);
int PreUpdateHook(Idata* session, const MyCfi* cfi);
int PostUpdateHook(Idata* session, const MyCfi* cfi);

// One entry per sectorSize bytes of the image, State 1 where any byte is in use. Returns a
// malloc'ed table (free() it) with *count entries, or null when it cannot be allocated.
SectorInfo* BuildSectorTable(const DataOptions* image, uint32_t sectorSize, uint32_t* count);

// The next run of consecutive in-use entries at or after `from`: sets *first and *end (one
// past the last) and returns true, or returns false when no in-use entry remains.
bool NextInUseRun(const SectorInfo* table, uint32_t count, uint32_t from, uint32_t* first, uint32_t* end);
