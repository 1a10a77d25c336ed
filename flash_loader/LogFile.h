#pragma once
// The session log: open/close, one routine for every entry (file and/or screen), the time
// stamp that opens an entry, and the three accumulated timers.

#include <cstdint>

struct Idata;

// Kinds of the accumulated timers.
constexpr uint8_t ACCUMULATED_WRITE_TIME = 0;  // PROG_FLASH_REQ exchanges
constexpr uint8_t ACCUMULATED_ERASE_TIME = 1;  // FLASH_ERASE_REQ exchanges
constexpr uint8_t ACCUMULATED_CRC_TIME = 2;    // CALC_CRC32_REQ exchanges

// Creates or empties the file named by the session's LogFileName; 0, or 8 on failure.
int OpenLogFile(Idata* session);
void CloseLogFile(Idata* session);

// One log entry: to the file when LogOn is set and the file is open, to standard output when
// ScreenLogOn is set. Callers put "\n" in front of each entry themselves.
void LogPrintf(Idata* session, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "[%06u (%05u)] ": ms since the log was opened and since the previous stamp.
void LogTimeStamp(Idata* session);

void StartAccumulatedTime(Idata* session, uint8_t kind);
void StopAccumulatedTime(Idata* session, uint8_t kind);
uint32_t GetAccumulatedTime(Idata* session, uint8_t kind);
