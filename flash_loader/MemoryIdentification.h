#pragma once
// Identification of the target memory before it is erased: from the target type for internal
// flash and RAM, from the loader for serial flash, and through JEDEC autoselect and the CFI
// query for a parallel flash on the external bus.

#include <cstdint>

struct Idata;
struct DataOptions;

// FlashType of MyCfi.
constexpr uint32_t FLASH_TYPE_NONE = 0;
constexpr uint32_t FLASH_TYPE_SC14428 = 1;
constexpr uint32_t FLASH_TYPE_SC14480 = 2;
constexpr uint32_t FLASH_TYPE_SC1443X = 3;
constexpr uint32_t FLASH_TYPE_CFI = 4;
constexpr uint32_t FLASH_TYPE_RAM = 5;
constexpr uint32_t FLASH_TYPE_SPI = 6;
constexpr uint32_t FLASH_TYPE_QSPI = 7;
constexpr uint32_t FLASH_TYPE_NO_CFI = 8;

constexpr uint32_t CFI_WORD_COUNT = 29;  // CFI bytes 0x10 to 0x2C
constexpr uint32_t INTERNAL_SECTOR_SIZE = 0x400;

// Description of the identified memory; the caller zeroes it before identification.
struct MyCfi {
    uint32_t FlashType;
    uint16_t CfiWords[CFI_WORD_COUNT];
    uint32_t UnlockAddress1;
    uint32_t UnlockAddress2;
    uint16_t SectorEraseCommand;
    uint16_t ChipEraseCommand;
    uint16_t ManufacturerId;
    uint16_t DeviceId;
    uint32_t FlashSize;
    uint32_t MaxSectorSize;
    uint32_t MinSectorSize;
    uint32_t BaseAddress;
};

// Fills cfi for the memory that starts at baseAddress: 0, 9 for an unsupported target, or
// the code of the first failing mail.
int IdentifyFlash(Idata* session, uint32_t baseAddress, MyCfi* cfi, const DataOptions* image);

// The CFI word of CFI byte `cfiByte` (0x10..0x2C).
uint16_t CfiWord(const MyCfi* cfi, uint32_t cfiByte);
