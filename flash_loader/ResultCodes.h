/*
 * Numbers the outcomes consecutively from 0 to 46, so that a code doubles as the index of its
 * text. Success is 0, which lets callers test and pass on a failure with "if (int result = ...)".
 */
#pragma once
// Result codes shared by every operation of the flash loader, and their console texts.

#include <cstdint>

constexpr int RESULT_SUCCESS = 0;
constexpr int RESULT_COMMUNICATION_FAILED = 1;
constexpr int RESULT_NO_ACKNOWLEDGE = 2;
// OpenSIO returns this for whatever stops the opening, be it a rejected port number, a busy port
// or refused line settings.
constexpr int RESULT_OPEN_PORT_FAILED = 3;
// SendData also returns this when a write transfers nothing, as on a closed port.
constexpr int RESULT_WRITE_FAILED = 4;
// SetPcBaudrate returns this for a closed port as well as for a refused rate.
constexpr int RESULT_BAUDRATE_CHANGE_FAILED = 5;
constexpr int RESULT_PORT_ACCESS_FAILED = 6;
constexpr int RESULT_PORT_ALREADY_OPEN = 7;
constexpr int RESULT_LOG_FILE_FAILED = 8;
constexpr int RESULT_UNSUPPORTED_TARGET = 9;
constexpr int RESULT_DOWNLOAD_NO_ACK = 10;
constexpr int RESULT_DOWNLOAD_WRONG_ACK = 11;
constexpr int RESULT_DOWNLOAD_NO_CHK = 12;
constexpr int RESULT_DOWNLOAD_WRONG_CHK = 13;
constexpr int RESULT_DOWNLOAD_NO_STX = 14;
constexpr int RESULT_NO_BOOT_MODE = 15;
constexpr int RESULT_TEMP_FILE_CREATE_FAILED = 16;
constexpr int RESULT_HEX_OPEN_FAILED = 17;
constexpr int RESULT_HEX_CHECKSUM_ERROR = 18;
constexpr int RESULT_HEX_BUFFER_OVERFLOW = 19;
constexpr int RESULT_HEX_UNSUPPORTED_RECORD = 20;
constexpr int RESULT_HEX_UNKNOWN_RECORD = 21;
constexpr int RESULT_HEX_SYNTAX_ERROR = 22;
constexpr int RESULT_TEMP_FILE_ACCESS_FAILED = 23;
constexpr int RESULT_HEX_READ_BUFFER_OVERFLOW = 24;
constexpr int RESULT_DATA_BUFFER_ALLOC_FAILED = 25;
constexpr int RESULT_INUSE_BUFFER_ALLOC_FAILED = 26;
constexpr int RESULT_HEX_READ_ERROR = 27;
constexpr int RESULT_HEX_SIZE_ERROR = 28;
constexpr int RESULT_CFI_QUERY_ERROR = 29;
constexpr int RESULT_ADDRESS_OUT_OF_RANGE = 30;
constexpr int RESULT_CFI_BLOCKSIZE_ZERO = 31;
constexpr int RESULT_SECTOR_INFO_ALLOC_FAILED = 32;
constexpr int RESULT_UNSUPPORTED_FLASH_TYPE = 33;
constexpr int RESULT_CRC32_DATA_ERROR = 34;
constexpr int RESULT_FLASH_CTRL_TIMEOUT = 35;
// Covers three steps of ReadBackFlash: creating the file, a short write and a failing close.
constexpr int RESULT_READ_BACK_FILE_FAILED = 36;
constexpr int RESULT_UNKNOWN_EXT_FLASH = 37;
constexpr int RESULT_THREAD_CREATE_FAILED = 38;
constexpr int RESULT_THREAD_STARTUP_ERROR = 39;
constexpr int RESULT_OPTION_MUTEX_TIMEOUT = 40;
constexpr int RESULT_MEMORY_ALLOC_ERROR = 41;
constexpr int RESULT_UNSUPPORTED_FREQUENCY = 42;
constexpr int RESULT_UNSUPPORTED_FREQ_COMBINATION = 43;
constexpr int RESULT_UNSUPPORTED_RESET_COMMAND = 44;
constexpr int RESULT_PRELOADER_FAILED = 45;
constexpr int RESULT_PRELOADER_CRC_ERROR = 46;

// One more than the highest code. A new code needs this count raised and a text at the same
// position in ResultCodeTexts.
constexpr int RESULT_CODE_COUNT = 47;

// Text of each result code, indexed by code.
extern const char* const ResultCodeTexts[RESULT_CODE_COUNT];

// Prints the code's text to standard output ("UNKNOWN ERROR CODE %d" past the table).
void PrintErrorCode(uint32_t code);
