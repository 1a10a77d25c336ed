#pragma once
// The records of a session: the option record of one run and the session record that every
// operation of a run receives, with their constants. The session API (Session.h) builds on
// them; the operations below it need only these records.

#include <cstdint>
#include <cstdio>

struct ProgressMessage;  // ProgressEvents.h

// One register patch applied before programming and before a read back (option /P).
struct PatchCodeCmd {
    uint32_t PatchType;     // PATCH_WR16, PATCH_RD16, PATCH_WR32, PATCH_RD32
    uint32_t PatchAddress;
    uint32_t PatchValue;    // 0 for the read kinds
};

constexpr uint32_t PATCH_WR16 = 0;
constexpr uint32_t PATCH_RD16 = 1;
constexpr uint32_t PATCH_WR32 = 2;
constexpr uint32_t PATCH_RD32 = 3;

// Erase methods (OnlyProgramInUseRegions).
constexpr uint32_t CHIP_ERASE_METHOD = 0;
constexpr uint32_t SECTOR_ERASE_METHOD = 1;
constexpr uint32_t PATCH_ERASE_METHOD = 2;
constexpr uint32_t SKIP_ERASE_METHOD = 3;

// Crystal frequency codes (TargetFreq).
constexpr int32_t FREQ_10_368MHZ = 0;
constexpr int32_t FREQ_20_736MHZ = 1;
constexpr int32_t FREQ_24MHZ = 2;
constexpr int32_t FREQ_AUTO_DETECT = -1;

// MailLogSetup bits.
constexpr uint32_t LogOn = 0x01;
constexpr uint32_t DontLogLargeData = 0x04;

// Reset modes: bits 0-1 of OptionalConfig.
constexpr uint32_t RESET_MODE_MASK = 0x03;
constexpr uint32_t SW_RESET_MODE = 0;
constexpr uint32_t POWER_OFF_RESET_MODE = 1;
constexpr uint32_t JUMP2START_ADDR_MODE = 2;
constexpr uint32_t DO_NOT_RESET_MODE = 3;

// Target types (Target); the names are those of the session log.
constexpr uint32_t SC14428_BMC = 0;
constexpr uint32_t SC14428_EXT_FLASH_BMC = 1;
constexpr uint32_t SC14434_BMC = 2;
constexpr uint32_t SC1443X_EXT_FLASH_BMC = 3;
constexpr uint32_t SC14480_BMC = 4;
constexpr uint32_t SC14450_EXT_FLASH_BMC = 5;
constexpr uint32_t SC14441_EXT_QSPI_FLASH_BMC = 6;
constexpr uint32_t SC14452_EXT_SPI_FLASH_BMC = 7;
constexpr uint32_t SC14450_EXT_SPI_FLASH_BMC = 8;
constexpr uint32_t SC14452_EXT_FLASH_BMC = 9;
constexpr uint32_t SC14111_FLASH_BMC = 10;
constexpr uint32_t LAST_TARGET = SC14111_FLASH_BMC;

constexpr uint32_t COMPORT_NOT_DEFINED = 0xFFFFFFFF;

using ProgressCallBack = void (*)(ProgressMessage*);

// The option record of one session. It belongs to the caller, who keeps it and everything it
// points to unchanged until the worker has taken its copy (the next start waits for that).
struct ProgramOptions {
    uint32_t SessionId;
    uint32_t Comport;                  // COM port number; low 8 bits used
    uint32_t Baudrate;                 // rate of the mail phase
    const char* IntelHexFileName;      // null or empty: nothing to program
    uint32_t HexFileStartAddress;      // set by the programming
    uint32_t HexFileSize;              // set by the programming
    uint32_t HardCodedStartAddress;
    uint32_t StartAddressIsHardCoded;
    uint32_t OnlyProgramInUseRegions;  // erase method
    uint32_t DontChangeInfoBlocks;
    const char* ReadBackBinFileName;   // null: no read back
    uint32_t ReadBackStartAddress;
    uint32_t ReadBackSize;             // 0: the range just programmed
    uint32_t Target;
    int32_t TargetFreq;                // FREQ_* code
    ProgressCallBack ProgressCallBackFunc;
    const char* LogFileName;
    uint32_t MailLogSetup;             // LogOn, DontLogLargeData
    uint32_t ScreenLogOn;
    uint32_t DebugRawDataLogOn;
    uint32_t OptionalConfig;           // bits 0-1: reset mode
    uint32_t FlashMemoryIsRAM;
    uint32_t PatchCodeCount;
    const PatchCodeCmd* PatchCode;
};

constexpr int CLOSED_COM_HANDLE = -1;
constexpr uint32_t MAIL_BUFFER_SIZE = 2060;

// The session record: one per session, owned by its worker thread. A value-initialised record
// (Idata s{}) is all zeros with the port marked closed.
struct Idata {
    uint8_t MailBuffer[MAIL_BUFFER_SIZE];
    uint8_t MailRxState;
    uint16_t MailRxLength;
    uint16_t MailRxCount;
    uint16_t MailRxCrc;
    uint16_t MailRunningCrc;
    uint32_t MailByteDeadline;
    int ComHandle = CLOSED_COM_HANDLE;  // file descriptor of the open port
    FILE* LogFile;
    uint32_t LogStartTicks;
    uint32_t LastStampTicks;
    uint32_t TimerStart[3];
    uint32_t TimerTotal[3];
    ProgramOptions Options;  // the session's copy; its texts and patches are the worker's copies
};
