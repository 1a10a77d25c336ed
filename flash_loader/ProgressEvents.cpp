/*
 * Builds the progress records of a session, hands them to the caller's call-back and writes the
 * same facts to the session log. The sending routines share one path: a zeroed record with session
 * id and event number, the fields of that event, the call-back, then a new time-stamped log entry.
 * The call-back is a direct call, so the loader waits for it and its log line follows only after
 * it returns. The record lives on the sender's stack, so a call-back must copy what it wants to
 * keep.
 */
#include "ProgressEvents.h"

#include <cstdarg>
#include <string>

#include "LogFile.h"
#include "SessionRecord.h"
#include "TextFormat.h"

// The position in the table is the event number, so the order must match ProgressEventNumber. A
// forgotten name at the end would still compile and leave a null entry.
static const char* const EventNames[PROGRESS_EVENT_COUNT] = {
    "DUMMY_PROGRSS_EVENT",
    "BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT",
    "DOWNLOAD_FLASHLOADER_PROGRSS_EVENT",
    "END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT",
    "BEGIN_PROGRAMMING_PROGRSS_EVENT",
    "PROGRAMMING_PROGRSS_EVENT",
    "END_PROGRAMMING_PROGRSS_EVENT",
    "BEGIN_READ_BACK_PROGRSS_EVENT",
    "READ_BACK_PROGRSS_EVENT",
    "END_READ_BACK_PROGRSS_EVENT",
    "BEGIN_ERASE_PROGRESS_EVENT",
    "ERASE_CHIP_PROGRESS_EVENT",
    "ERASE_SECTOR_PROGRESS_EVENT",
    "END_ERASE_PROGRESS_EVENT",
    "BEGIN_CALC_CRC32_PROGRESS_EVENT",
    "CALC_CRC32_PROGRESS_EVENT",
    "CRC32_RESULT_PROGRESS_EVENT",
    "CRC32_OK_PROGRESS_EVENT",
    "CRC32_ERROR_PROGRESS_EVENT",
    "END_CALC_CRC32_PROGRESS_EVENT",
    "TEXT_STRING_PROGRESS_EVENT",
    "ERROR_CODE_PROGRESS_EVENT",
    "THREAD_BEGIN_EVENT",
    "THREAD_END_EVENT",
    "TARGET_NOT_BOOT_MODE_PROGRESS_EVENT",
    "TARGET_IN_BOOT_MODE_PROGRESS_EVENT",
};

const char* ProgressEventName(uint32_t event)
{
    return event < PROGRESS_EVENT_COUNT ? EventNames[event] : nullptr;
}

// With start 0x1000, size 0x400 and current 0x1100 the result is 256 * 100 / 1024 = 25. The
// subtraction is done in 32 bits before widening, so current must not lie below start.
uint32_t ProgressPercent(uint32_t start, uint32_t size, uint32_t current)
{
    if (size == 0)
        return 0;
    // Formed in 64 bits so that ranges above 42 MB do not wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(current - start) * 100u / size);
}

void InvokeProgressCallBack(Idata* session, ProgressMessage* message)
{
    if (session->Options.ProgressCallBackFunc)
        session->Options.ProgressCallBackFunc(message);
}

static ProgressMessage NewMessage(Idata* session, uint32_t event)
{
    // The empty braces zero the whole record, so fields the event does not use read as 0 and Text
    // as null.
    ProgressMessage message{};
    message.SessionId = session->Options.SessionId;
    message.Event = event;
    return message;
}

// Gives the log a printable string for unknown numbers, because passing a null pointer to %s is
// undefined.
static const char* NameOrNull(uint32_t event)
{
    const char* name = ProgressEventName(event);
    return name ? name : "(null)";
}

// Opens a log entry: the line feed and the time stamp.
static void BeginEntry(Idata* session)
{
    LogPrintf(session, "\n");
    LogTimeStamp(session);
}

void ProgressEvent(Idata* session, uint32_t event)
{
    ProgressMessage message = NewMessage(session, event);
    InvokeProgressCallBack(session, &message);
    BeginEntry(session);
    LogPrintf(session, "(SessionId=%08X ProgressMessage Event=%s)", message.SessionId, NameOrNull(event));
}

void ProgressEventPercent(Idata* session, uint32_t event, uint32_t start, uint32_t size, uint32_t current)
{
    ProgressMessage message = NewMessage(session, event);
    message.Start = start;
    message.Size = size;
    message.Current = current;
    message.Percent = ProgressPercent(start, size, current);
    // The call-back gets a writable record. The log line below takes SessionId and Percent from
    // that record but the range from the parameters.
    InvokeProgressCallBack(session, &message);
    BeginEntry(session);
    LogPrintf(session, "(SessionId=%08X ProgressMessage Event=%s, Start=%08X, Size=%08X, Current=%08X, Percent=%d",
              message.SessionId, NameOrNull(event), start, size, current, static_cast<int>(message.Percent));
}

void ProgressEventCrc(Idata* session, uint32_t event, uint32_t targetCrc, uint32_t fileCrc)
{
    ProgressMessage message = NewMessage(session, event);
    message.TargetCrc = targetCrc;
    message.FileCrc = fileCrc;
    InvokeProgressCallBack(session, &message);
    BeginEntry(session);
    LogPrintf(session, "(SessionId=%08X ProgressMessage Event=%s, TargetCrc=%08X FileCrc=%08X)", message.SessionId,
              NameOrNull(event), targetCrc, fileCrc);
}

void ProgressEventError(Idata* session, uint32_t errorCode)
{
    ProgressMessage message = NewMessage(session, ERROR_CODE_PROGRESS_EVENT);
    message.ErrorCode = errorCode;
    InvokeProgressCallBack(session, &message);
    BeginEntry(session);
    LogPrintf(session, "(SessionId=%08X ProgressMessage Event=%s, ErrorCode=%08X)", message.SessionId,
              NameOrNull(ERROR_CODE_PROGRESS_EVENT), errorCode);
}

void ProgressEventText(Idata* session, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    // The text is expanded once and the string lives until the routine returns, so the call-back
    // and the log see the same characters. The log receives it as a %s argument, so percent signs
    // in it are not interpreted again.
    const std::string text = FormatText(format, values);
    va_end(values);
    ProgressMessage message = NewMessage(session, TEXT_STRING_PROGRESS_EVENT);
    message.Text = text.c_str();
    InvokeProgressCallBack(session, &message);
    BeginEntry(session);
    LogPrintf(session, "(SessionId=%08X TEXT_STRING_PROGRESS_EVENT=%s)", message.SessionId, text.c_str());
}
