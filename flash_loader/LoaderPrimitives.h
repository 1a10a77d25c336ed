#pragma once
// The loader's primitives: request and confirm mails with their codes and layouts, and one
// sender per request. Every sender returns a result code: 0 success, 1 no confirm after three
// tries, 2 wrong confirm code, negative Cfm or a confirm too short for what it must deliver.
// Multi-byte fields travel little-endian; buffers of 16- and 32-bit words are host values.
// A request larger than one mail (see MAX_MAIL_BYTES and the word limits) is not sent and
// gives 1.

#include <cstdint>

struct Idata;

enum PrimitiveCode : uint8_t {
    FIRST_PRIMITIVE = 0,
    READ_MEM8_REQ = 1,
    READ_MEM8_CFM = 2,
    READ_MEM16_REQ = 3,
    READ_MEM16_CFM = 4,
    READ_MEM32_REQ = 5,
    READ_MEM32_CFM = 6,
    WRITE_MEM8_REQ = 7,
    WRITE_MEM8_CFM = 8,
    WRITE_MEM16_REQ = 9,
    WRITE_MEM16_CFM = 10,
    WRITE_MEM32_REQ = 11,
    WRITE_MEM32_CFM = 12,
    READ_SW_VERSION_REQ = 13,
    READ_SW_VERSION_CFM = 14,
    WRITE_CONFIG_REQ = 15,
    WRITE_CONFIG_CFM = 16,
    PROG_FLASH_REQ = 17,
    PROG_FLASH_CFM = 18,
    CALC_CRC32_REQ = 19,
    CALC_CRC32_CFM = 20,
    FLASH_ERASE_REQ = 21,
    FLASH_ERASE_CFM = 22,
    SET_BAUDRATE_REQ = 23,
    SET_BAUDRATE_CFM = 24,
    WRITE_BMC_REG_REQ = 25,
    WRITE_BMC_REG_CFM = 26,
    JUMP_TO_ADDR_REQ = 27,
    JUMP_TO_ADDR_CFM = 28,
    FILL_MEM16_REQ = 29,
    FILL_MEM16_CFM = 30,
    READ_PROPRIETARY_DATA_REQ = 31,
    READ_PROPRIETARY_DATA_CFM = 32,
    READ_PROG_MEM16_REQ = 33,
    READ_PROG_MEM16_CFM = 34,
    LAST_PRIMITIVE = 35,
};

// Name of a primitive as the mail log prints it (padded); null past LAST_PRIMITIVE.
const char* PrimitiveLogName(uint8_t code);

// Per-try confirm time-outs in ms.
constexpr uint32_t DEFAULT_CFM_TIMEOUT_MS = 700;
constexpr uint32_t SLOW_CFM_TIMEOUT_MS = 1500;     // FILL_MEM16_REQ, READ_PROG_MEM16_REQ
constexpr uint32_t ERASE_CFM_TIMEOUT_MS = 205000;  // FLASH_ERASE_REQ, JUMP_TO_ADDR_REQ
// CALC_CRC32_REQ: 5000 ms plus 1000 ms for every whole 64 KiB of the length.
uint32_t CalcCrc32TimeoutMs(uint32_t length);

// Most items that one read or write mail carries.
constexpr uint16_t MAX_MAIL_BYTES = 2048;
constexpr uint16_t MAX_MAIL_WORDS16 = 1024;
constexpr uint16_t MAX_MAIL_WORDS32 = 512;
// FillMem16 splits a fill into requests of at most this many words.
constexpr uint32_t FILL_MEM16_CHUNK_WORDS = 0x800;

// Records of READ_PROPRIETARY_DATA_CFM, copied from the confirm's code byte on.
constexpr unsigned PROPRIETARY_DATA_QSPI_SIZE = 15;
constexpr unsigned PROPRIETARY_DATA_SPI_SIZE = 16;

int ReadMem8Req(Idata* session, uint32_t address, uint16_t count, uint8_t* buffer);
int ReadMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t* buffer);
int ReadMem32Req(Idata* session, uint32_t address, uint16_t count, uint32_t* buffer);
int ReadProgMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t* buffer);

int WriteMem8Req(Idata* session, uint32_t address, uint16_t count, const uint8_t* bytes);
int WriteMem16Req(Idata* session, uint32_t address, uint16_t count, const uint16_t* words);
int WriteMem32Req(Idata* session, uint32_t address, uint16_t count, const uint32_t* words);
// The 16-bit write layout shared by WRITE_MEM16_REQ and PROG_FLASH_REQ.
int WriteWordsReq(Idata* session, uint8_t requestCode, uint32_t address, uint16_t count,
                  const uint16_t* words);
// Programs words into flash; runs the write timer.
int ProgFlashReq(Idata* session, uint32_t address, uint16_t count, const uint16_t* words);

int FillMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t value);
// Fills any number of words, in requests of at most FILL_MEM16_CHUNK_WORDS words.
int FillMem16(Idata* session, uint32_t address, uint32_t count, uint16_t value);

// Returns 0 for a confirm of any code; the outputs are set only from a READ_SW_VERSION_CFM.
int ReadSwVersionReq(Idata* session, uint8_t* Version, uint8_t* Revision, uint8_t* FlashLoaderId);
int WriteConfigReq(Idata* session, uint8_t Config, uint32_t OffsetAddr, uint32_t FirstProgWord,
                   uint32_t SecondProgWord);
// CRC-32 that the loader computes over length bytes from address; runs the CRC timer.
int CalcCrc32Req(Idata* session, uint32_t address, uint32_t length, uint32_t* crc);
// Returns 0 for a confirm of another code than FLASH_ERASE_CFM; runs the erase timer.
int FlashEraseReq(Idata* session, uint32_t address, uint16_t EraseCommand);
int SetBaudrateReq(Idata* session, uint32_t Baudrate);
int WriteBmcRegReq(Idata* session, uint32_t registerAddress, uint16_t value);
int JumpToAddrReq(Idata* session, uint32_t address);
// record receives PROPRIETARY_DATA_QSPI_SIZE (targets 6, 10) or PROPRIETARY_DATA_SPI_SIZE
// (targets 7, 8) bytes of the confirm.
int ReadProprietaryDataQspiReq(Idata* session, uint8_t* record);
int ReadProprietaryDataSpiReq(Idata* session, uint8_t* record);

// One-item forms.
int ReadMem8Item(Idata* session, uint32_t address, uint8_t* value);
int ReadMem16Item(Idata* session, uint32_t address, uint16_t* value);
int ReadMem32Item(Idata* session, uint32_t address, uint32_t* value);
int WriteMem16Item(Idata* session, uint32_t address, uint16_t value);
int WriteMem32Item(Idata* session, uint32_t address, uint32_t value);
