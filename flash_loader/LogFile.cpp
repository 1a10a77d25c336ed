/*
 * Writes log entries to a file, to standard output or to both, and keeps the time stamps and
 * accumulated timers, all in fields of Idata. OpenLogFile comes first, as it sets the tick origin
 * and clears the totals.
 */
#include "LogFile.h"

#include <cstdio>

#include "FileOpening.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "TextFormat.h"
#include "Timing.h"

int OpenLogFile(Idata* session)
{
    session->LogFile = CreateOutputFile(session->Options.LogFileName);
    if (!session->LogFile)
        return RESULT_LOG_FILE_FAILED;
    session->LastStampTicks = session->LogStartTicks = GetTickCount32();
    for (uint32_t& total : session->TimerTotal)
        total = 0;
    return RESULT_SUCCESS;
}

void CloseLogFile(Idata* session)
{
    if (session->LogFile)
        std::fclose(session->LogFile);
    // Null makes a second close do nothing and ends file output in LogPrintf.
    session->LogFile = nullptr;
}

void LogPrintf(Idata* session, const char* format, ...)
{
    const bool toFile = (session->Options.MailLogSetup & LogOn) != 0;
    const bool toScreen = session->Options.ScreenLogOn != 0;
    if (!toFile && !toScreen)
        return;
    va_list values;
    va_start(values, format);
    const std::string entry = FormatText(format, values);
    va_end(values);
    if (toFile && session->LogFile)
        std::fwrite(entry.data(), 1, entry.size(), session->LogFile);
    if (toScreen)
        std::fwrite(entry.data(), 1, entry.size(), stdout);
}

void LogTimeStamp(Idata* session)
{
    const uint32_t now = GetTickCount32();
    // Opened at tick 1000, last stamped at 5000 and now at 5250, this prints [004250 (00250)].
    // Unsigned differences stay right across a counter wrap.
    LogPrintf(session, "[%06u (%05u)] ", now - session->LogStartTicks, now - session->LastStampTicks);
    session->LastStampTicks = now;
}

void StartAccumulatedTime(Idata* session, uint8_t kind)
{
    if (kind <= ACCUMULATED_CRC_TIME)
        session->TimerStart[kind] = GetTickCount32();
}

void StopAccumulatedTime(Idata* session, uint8_t kind)
{
    // Adds to the total, so a matching start must come before each stop.
    if (kind <= ACCUMULATED_CRC_TIME)
        session->TimerTotal[kind] += GetTickCount32() - session->TimerStart[kind];
}

uint32_t GetAccumulatedTime(Idata* session, uint8_t kind)
{
    return kind <= ACCUMULATED_CRC_TIME ? session->TimerTotal[kind] : 0;
}
