#pragma once
// The internal flash controllers of SC14428 (target 0), SC1443x (target 2) and SC14480
// (target 4), driven register by register through the running loader. Every routine returns
// 0 or the code of the first failing mail or wait.

#include <cstdint>

struct Idata;
struct MyCfi;

// Flash control register commands.
constexpr uint16_t FLASH_CTRL_IDLE = 0x00;
constexpr uint16_t FLASH_CTRL_ERASE = 0x02;
constexpr uint16_t FLASH_CTRL_WHOLE_BANK = 0x01;
constexpr uint16_t FLASH_CTRL_PROGRAM = 0x0D;
constexpr uint16_t FLASH_CTRL_INFO_PROGRAM = 0x89;
constexpr uint16_t FLASH_CTRL_LOWER_BANK = 0x08;
constexpr uint16_t FLASH_CTRL_UPPER_BANK = 0x04;

// Status bits of the flash control register, each awaited until it reads 0.
constexpr uint16_t FLASH_STATUS_CYCLE_BUSY = 0x20;
constexpr uint16_t FLASH_STATUS_COMMAND_BUSY = 0x100;
constexpr uint16_t FLASH_STATUS_INFO_WRITE_BUSY = 0x10;

constexpr uint32_t FLASH_CTRL_TIMEOUT_MS = 5000;

// Waits until (register AND mask) reads 0: 0, 35 after 5000 ms, or the failing read's code.
int WaitFlashCtrlBits(Idata* session, uint32_t registerAddress, uint16_t mask);

int SC14428FlashCommand(Idata* session, uint32_t address, uint16_t command);
int SC14428EraseBlock(Idata* session, uint32_t address, bool infoBlock);
int SC14428EraseSector(Idata* session, uint32_t address);
int SC14428EraseChip(Idata* session, uint32_t imageStart, const MyCfi* cfi);
int SC14428PrepareProgramming(Idata* session, const MyCfi* cfi);
int SC14428FinishProgramming(Idata* session, const MyCfi* cfi);
int SC14428WriteInfoBlock(Idata* session);
int SC14428PreUpdate(Idata* session, const MyCfi* cfi);
int SC14428PostUpdate(Idata* session, const MyCfi* cfi);

int SC1443xFlashCommand(Idata* session, uint32_t address, uint16_t command);
int SC1443xEraseBlock(Idata* session, uint32_t address, bool infoBlock);
int SC1443xEraseSector(Idata* session, uint32_t address);
int SC1443xEraseChip(Idata* session, uint32_t imageStart, const MyCfi* cfi);
int SC1443xPrepareProgramming(Idata* session, const MyCfi* cfi);
int SC1443xFinishProgramming(Idata* session, const MyCfi* cfi);
int SC1443xWriteInfoBlock(Idata* session);
int SC1443xPreUpdate(Idata* session, const MyCfi* cfi);
int SC1443xPostUpdate(Idata* session, const MyCfi* cfi);

int SC14480FlashCommand(Idata* session, uint32_t address, uint16_t command);
int SC14480EraseBlock(Idata* session, uint32_t address, bool infoBlock);
int SC14480EraseSector(Idata* session, uint32_t address);
int SC14480EraseChip(Idata* session, uint32_t imageStart, const MyCfi* cfi);
int SC14480PrepareProgramming(Idata* session, const MyCfi* cfi);
int SC14480FinishProgramming(Idata* session, const MyCfi* cfi);
int SC14480WriteInfoBlock(Idata* session);
int SC14480PreUpdate(Idata* session, const MyCfi* cfi);
int SC14480PostUpdate(Idata* session, const MyCfi* cfi);
