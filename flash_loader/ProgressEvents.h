#pragma once
// Progress events of a session: the record handed to the caller's call-back, the 26 event
// numbers and the routines that send an event and log it.

#include <cstdint>

struct Idata;

enum ProgressEventNumber : uint32_t {
    DUMMY_PROGRSS_EVENT = 0,
    BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT = 1,
    DOWNLOAD_FLASHLOADER_PROGRSS_EVENT = 2,
    END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT = 3,
    BEGIN_PROGRAMMING_PROGRSS_EVENT = 4,
    PROGRAMMING_PROGRSS_EVENT = 5,
    END_PROGRAMMING_PROGRSS_EVENT = 6,
    BEGIN_READ_BACK_PROGRSS_EVENT = 7,
    READ_BACK_PROGRSS_EVENT = 8,
    END_READ_BACK_PROGRSS_EVENT = 9,
    BEGIN_ERASE_PROGRESS_EVENT = 10,
    ERASE_CHIP_PROGRESS_EVENT = 11,
    ERASE_SECTOR_PROGRESS_EVENT = 12,
    END_ERASE_PROGRESS_EVENT = 13,
    BEGIN_CALC_CRC32_PROGRESS_EVENT = 14,
    CALC_CRC32_PROGRESS_EVENT = 15,
    CRC32_RESULT_PROGRESS_EVENT = 16,
    CRC32_OK_PROGRESS_EVENT = 17,
    CRC32_ERROR_PROGRESS_EVENT = 18,
    END_CALC_CRC32_PROGRESS_EVENT = 19,
    TEXT_STRING_PROGRESS_EVENT = 20,
    ERROR_CODE_PROGRESS_EVENT = 21,
    THREAD_BEGIN_EVENT = 22,
    THREAD_END_EVENT = 23,
    TARGET_NOT_BOOT_MODE_PROGRESS_EVENT = 24,
    TARGET_IN_BOOT_MODE_PROGRESS_EVENT = 25,
};

constexpr uint32_t PROGRESS_EVENT_COUNT = 26;

// The record handed to the progress call-back. The call-back reads only the fields of its
// event: Start/Size/Current/Percent for 5, 8, 12, 15; TargetCrc/FileCrc for 16; ErrorCode for
// 21; Text for 20 (valid only during the call).
struct ProgressMessage {
    uint32_t SessionId;
    uint32_t Event;
    uint32_t Start;
    uint32_t Size;
    uint32_t Current;
    uint32_t Percent;
    uint32_t TargetCrc;
    uint32_t FileCrc;
    uint32_t ErrorCode;
    const char* Text;
};

// Name of an event as the log shows it; null for numbers outside 0..25.
const char* ProgressEventName(uint32_t event);

// (current - start) * 100 / size, truncated; 0 when size is 0. Never overflows.
uint32_t ProgressPercent(uint32_t start, uint32_t size, uint32_t current);

// Hands the record to the session's progress call-back, when it has one.
void InvokeProgressCallBack(Idata* session, ProgressMessage* message);

void ProgressEvent(Idata* session, uint32_t event);
void ProgressEventPercent(Idata* session, uint32_t event, uint32_t start, uint32_t size, uint32_t current);
void ProgressEventCrc(Idata* session, uint32_t event, uint32_t targetCrc, uint32_t fileCrc);
void ProgressEventError(Idata* session, uint32_t errorCode);
void ProgressEventText(Idata* session, const char* format, ...) __attribute__((format(printf, 2, 3)));
