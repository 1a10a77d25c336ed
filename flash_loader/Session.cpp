/*
 * Runs each flash session on its own detached thread and hands the caller's options over to it.
 * StartFlashLoaderSession takes the option lock and starts the thread; FlashLoaderThread copies
 * the record with its texts and patches, then releases the lock from the other thread, which lets
 * the starter return. The worker goes on to write the log header, lets RunSession do the port and
 * target work, reports the outcome as events and frees its copy. The option lock and the count of
 * live workers are shared between sessions, while an Idata record belongs to one worker.
 */
#include "Session.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <semaphore>

#include "BuildTime.h"
#include "LogFile.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "TargetSequence.h"
#include "Timing.h"

namespace {

// The worker needs far less than this; the headroom is for the sanitizers and the C library.
constexpr size_t WORKER_STACK_SIZE = 256 * 1024;

// Filled by position, so the order must follow VersionInfo: capability 0, version 1.35, project 1,
// then the build time and the name.
const VersionInfo Version = {
    0, 1, 35, 1, BUILD_YEAR, BUILD_MONTH, BUILD_DAY, BUILD_HOUR, BUILD_MINUTE, BUILD_SECOND,
    "DM4 FlashLoader YLM Lab 2014",
};

// Indexed by target number, so the order must match the constants from SC14428_BMC = 0 to
// SC14111_FLASH_BMC = 10. A new target needs an entry here together with the new LAST_TARGET.
const char* const TargetLogNames[] = {
    "SC14428_BMC",
    "SC14428_EXT_FLASH_BMC",
    "SC14434_BMC",
    "SC1443X_EXT_FLASH_BMC",
    "SC14480_BMC",
    "SC14450_EXT_FLASH_BMC",
    "SC14441_EXT_QSPI_FLASH_BMC",
    "SC14452_EXT_SPI_FLASH_BMC",
    "SC14450_EXT_SPI_FLASH_BMC",
    "SC14452_EXT_FLASH_BMC",
    "SC14111_FLASH_BMC",
};

std::once_flag SessionApiReady;
// Taken by the caller that starts a session, released by the new worker once it has its copy.
std::binary_semaphore ProgramOptionMutex{1};
// Raised by the starter and lowered by the worker, or by the starter itself when no thread came
// into being.
std::atomic<uint32_t> LiveWorkers{0};

void InitSessionApi()
{
    InitDownloadLock();
    InitSIO();
}

// Adapts the session body to the signature pthread_create expects. The exit code is dropped
// because a detached thread cannot be joined; the count falls only after the body has returned.
void* WorkerEntry(void* options)
{
    FlashLoaderThread(static_cast<ProgramOptions*>(options));
    LiveWorkers.fetch_sub(1);
    return nullptr;
}

// Copy of a text with its terminator; null for a null or empty text. Sets *failed when memory
// runs out.
char* CopyText(const char* text, bool* failed)
{
    if (!text || !*text)
        return nullptr;
    // The added byte holds the terminator, so "a.hex" takes 6 bytes.
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        *failed = true;
    else
        std::memcpy(copy, text, size);
    return copy;
}

// Frees the worker's own copies and the record. It must not see a record that still holds the
// caller's pointers, or it would free memory the caller owns. Absent texts and failed copies are
// null, which free accepts.
void ReleaseSession(Idata* session)
{
    std::free(const_cast<PatchCodeCmd*>(session->Options.PatchCode));
    std::free(const_cast<char*>(session->Options.IntelHexFileName));
    std::free(const_cast<char*>(session->Options.ReadBackBinFileName));
    std::free(const_cast<char*>(session->Options.LogFileName));
    delete session;
}

// Passing null for %s is undefined behaviour, so a missing name is printed as a visible word.
const char* OrNull(const char* text)
{
    return text ? text : "(null)";
}

const char* EraseMethodText(uint32_t method)
{
    switch (method) {
    case CHIP_ERASE_METHOD: return " (CHIP_ERASE_METHOD)";
    case SECTOR_ERASE_METHOD: return " (SECTOR_ERASE_METHOD)";
    case PATCH_ERASE_METHOD: return " (PATCH_ERASE_METHOD)";
    case SKIP_ERASE_METHOD: return " (SKIP_ERASE_METHOD)";
    default: return " (## Unknown method ##)";
    }
}

const char* FrequencyText(int32_t frequency)
{
    switch (frequency) {
    case FREQ_10_368MHZ: return "FREQ_10_368MHZ";
    case FREQ_20_736MHZ: return "FREQ_20_736MHZ";
    case FREQ_24MHZ: return "FREQ_24MHZ";
    case FREQ_AUTO_DETECT: return "FREQ_AUTO_DETECT";
    default: return "## UNKNOWN !! ##";
    }
}

// The mask leaves 0 to 3, so the default case is exactly DO_NOT_RESET_MODE; for example 0x07 is
// reduced to 3.
const char* ResetModeText(uint32_t optionalConfig)
{
    switch (optionalConfig & RESET_MODE_MASK) {
    case SW_RESET_MODE: return "(SW_RESET_MODE) ";
    case POWER_OFF_RESET_MODE: return "(POWER_OFF_RESET_MODE) ";
    case JUMP2START_ADDR_MODE: return "(JUMP2START_ADDR_MODE) ";
    default: return "(DO_NOT_RESET_MODE) ";
    }
}

// Null marks an unknown patch type, and the log header then leaves that patch out of its list.
const char* PatchKeyword(uint32_t type)
{
    switch (type) {
    case PATCH_WR16: return "WR16";
    case PATCH_RD16: return "RD16";
    case PATCH_WR32: return "WR32";
    case PATCH_RD32: return "RD32";
    default: return nullptr;
    }
}

// Prints the session's copy of the options, so it runs after the copying. The hex file address and
// size appear as the caller passed them, because programming sets them later.
void WriteLogHeader(Idata* session)
{
    const ProgramOptions& o = session->Options;
    LogPrintf(session, "\n===============================================================");
    LogPrintf(session, "\n DM4 Flashloader Log file                                      ");
    LogPrintf(session, "\n---------------------------------------------------------------");
    LogPrintf(session, "\n Name.....................: %s", Version.VersionName);
    LogPrintf(session, "\n CapabilityVersion........: %u", Version.CapabilityVersion);
    LogPrintf(session, "\n Version..................: %d.%d", static_cast<int>(Version.VersionMajor),
              static_cast<int>(Version.VersionMinor));
    LogPrintf(session, "\n FlashLoader Project Id...: %u", Version.ProjectId);
    LogPrintf(session, "\n Build....................: %02d %02d/%02d %02d:%02d:%02d", static_cast<int>(Version.BuildYear),
              static_cast<int>(Version.BuildMonth), static_cast<int>(Version.BuildDay),
              static_cast<int>(Version.BuildHour), static_cast<int>(Version.BuildMinute),
              static_cast<int>(Version.BuildSecond));
    LogPrintf(session, "\n---------------------------------------------------------------");
    LogPrintf(session, "\n SessionId................: %u     ", o.SessionId);
    LogPrintf(session, "\n Comport..................: %u     ", o.Comport);
    LogPrintf(session, "\n Baudrate.................: %u     ", o.Baudrate);
    LogPrintf(session, "\n IntelHexFileName.........: %s     ", OrNull(o.IntelHexFileName));
    LogPrintf(session, "\n HexFileStartAddress......: 0x%08X", o.HexFileStartAddress);
    LogPrintf(session, "\n HexFileSize..............: 0x%08X", o.HexFileSize);
    LogPrintf(session, "\n StartAddressIsHardCoded..: %d     ", static_cast<int>(o.StartAddressIsHardCoded));
    LogPrintf(session, "\n HardCodedStartAddress....: 0x%08X", o.HardCodedStartAddress);
    LogPrintf(session, "\n OnlyProgramInUseRegions..: %d ", static_cast<int>(o.OnlyProgramInUseRegions));
    // Despite its name the field carries an erase method code, so its text follows the number.
    LogPrintf(session, "%s", EraseMethodText(o.OnlyProgramInUseRegions));
    LogPrintf(session, "\n DontChangeInfoBlocks.....: %d     ", static_cast<int>(o.DontChangeInfoBlocks));
    if (o.ReadBackBinFileName) {
        LogPrintf(session, "\n ReadBackBinFileName......: %s     ", o.ReadBackBinFileName);
        LogPrintf(session, "\n ReadBackStartAddress.....: 0x%08X", o.ReadBackStartAddress);
        LogPrintf(session, "\n ReadBackSize.............: 0x%08X", o.ReadBackSize);
    }
    // An unknown target still gets a line with its number, since the header is written before the
    // target is checked.
    if (const char* name = TargetLogName(o.Target))
        LogPrintf(session, "\n Target...................: %s     ", name);
    else
        LogPrintf(session, "\n Target...................: %u (## UNKNOWN TARGET TYPE! ##)", o.Target);
    LogPrintf(session, "\n TargetFreq...............: ");
    LogPrintf(session, "%s", FrequencyText(o.TargetFreq));
    LogPrintf(session, "\n ProgressCallBackFunc.....:    ");
    LogPrintf(session, "\n LogFileName..............: %s ", OrNull(o.LogFileName));
    LogPrintf(session, "\n MailLogSetup.............: %08X ", o.MailLogSetup);
    if (o.MailLogSetup & LogOn)
        LogPrintf(session, "(LogOn) ");
    if (o.MailLogSetup & DontLogLargeData)
        LogPrintf(session, "(DontLogLargeData) ");
    LogPrintf(session, "\n OptionalConfig.ResetMode.: %08X ", o.OptionalConfig);
    LogPrintf(session, "%s", ResetModeText(o.OptionalConfig));
    LogPrintf(session, "\n ScreenLogOn..............: %d     ", static_cast<int>(o.ScreenLogOn));
    LogPrintf(session, "\n DebugRawDataLogOn........: %d     ", static_cast<int>(o.DebugRawDataLogOn));
    LogPrintf(session, "\n FlashMemoryIsRAM.........: %d     ", static_cast<int>(o.FlashMemoryIsRAM));
    if (o.PatchCodeCount > 0 && o.PatchCode) {
        LogPrintf(session, "\n PatchCode................:  ");
        for (uint32_t i = 0; i < o.PatchCodeCount; ++i) {
            const PatchCodeCmd& patch = o.PatchCode[i];
            if (const char* keyword = PatchKeyword(patch.PatchType))
                LogPrintf(session, "\n                            %s(%08X,%08X)", keyword, patch.PatchAddress,
                          patch.PatchValue);
        }
    } else {
        LogPrintf(session, "\n PatchCodeStr.............: NONE ");
    }
    LogPrintf(session, "\n================================================================");
}

}  // namespace

// The type is unsigned, so this one comparison keeps the index within the table.
const char* TargetLogName(uint32_t target)
{
    return target <= LAST_TARGET ? TargetLogNames[target] : nullptr;
}

// Hands out a pointer to static data, which stays valid for the whole run and must not be freed.
int GetVersionInfo(const VersionInfo** info)
{
    *info = &Version;
    return RESULT_SUCCESS;
}

// The starter acquires and the worker releases. A std::mutex may be unlocked only by the thread
// that locked it, hence the semaphore.
void LockProgramOptions()
{
    ProgramOptionMutex.acquire();
}

void UnlockProgramOptions()
{
    ProgramOptionMutex.release();
}

// A snapshot: sessions may start or end before the caller looks at the number.
uint32_t RunningSessionCount()
{
    return LiveWorkers.load();
}

// The return value tells only whether the thread was created. Both failure paths give the option
// lock back; otherwise the next start would block for good.
int StartFlashLoaderSession(ProgramOptions* options)
{
    std::call_once(SessionApiReady, InitSessionApi);

    // Waits while another start is still handing over its record. Only the hand-over is
    // serialised; the sessions themselves may overlap.
    LockProgramOptions();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        UnlockProgramOptions();
        return RESULT_THREAD_CREATE_FAILED;
    }
    pthread_attr_setstacksize(&attributes, WORKER_STACK_SIZE);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Counted before the thread exists. If a quick worker lowered the count first, it would wrap
    // from 0 to 4294967295 for a moment.
    LiveWorkers.fetch_add(1);
    pthread_t worker;
    const int created = pthread_create(&worker, &attributes, WorkerEntry, options);
    pthread_attr_destroy(&attributes);
    // No worker exists to lower the count or release the lock, so both are undone here.
    if (created != 0) {
        LiveWorkers.fetch_sub(1);
        UnlockProgramOptions();
        return RESULT_THREAD_CREATE_FAILED;
    }
    SleepMs(100);
    // Return only once the worker has its copy, so that the caller may reuse its record at once.
    LockProgramOptions();
    // The second acquire above succeeds only after the worker's release; this one leaves the
    // semaphore free for the next start.
    UnlockProgramOptions();
    return RESULT_SUCCESS;
}

// Entered with the option lock already held by the starter, and releases it exactly once on each
// path.
int FlashLoaderThread(ProgramOptions* options)
{
    // The nothrow form turns a lack of memory into a return code; an exception would have to cross
    // the thread's entry function.
    Idata* session = new (std::nothrow) Idata{};
    if (!session) {
        UnlockProgramOptions();
        return RESULT_MEMORY_ALLOC_ERROR;
    }
    session->Options = *options;
    // The struct copy brought the caller's pointers along. With a patch count of 0, PatchCode is
    // not assigned again below, so without this line ReleaseSession would free the caller's array.
    session->Options.PatchCode = nullptr;
    session->Options.IntelHexFileName = nullptr;
    session->Options.ReadBackBinFileName = nullptr;
    session->Options.LogFileName = nullptr;

    bool failed = false;
    // A count without entries would make every patch step read through a null pointer.
    if (!options->PatchCode)
        session->Options.PatchCodeCount = 0;
    if (session->Options.PatchCodeCount > 0) {
        // One entry is three 32-bit fields, so 3 patches take 36 bytes.
        const size_t size = sizeof(PatchCodeCmd) * options->PatchCodeCount;
        auto* patches = static_cast<PatchCodeCmd*>(std::malloc(size));
        if (!patches)
            failed = true;
        else
            std::memcpy(patches, options->PatchCode, size);
        session->Options.PatchCode = patches;
    }
    // The flag only ever goes up, so one test after the last copy covers the patches and the three
    // texts.
    session->Options.IntelHexFileName = CopyText(options->IntelHexFileName, &failed);
    session->Options.ReadBackBinFileName = CopyText(options->ReadBackBinFileName, &failed);
    session->Options.LogFileName = CopyText(options->LogFileName, &failed);
    // From here on the caller may change or discard its record, so the code below reads
    // session->Options and no longer options.
    UnlockProgramOptions();
    if (failed) {
        ReleaseSession(session);
        return RESULT_MEMORY_ALLOC_ERROR;
    }

    // Without a log name nothing is opened, and that does not count as a failure.
    const bool logFailed = session->Options.LogFileName && OpenLogFile(session) != RESULT_SUCCESS;
    WriteLogHeader(session);
    ProgressEvent(session, THREAD_BEGIN_EVENT);
    // The session runs without its log; when a log was asked for, the console says so.
    if (logFailed && (session->Options.MailLogSetup & LogOn) != 0)
        ProgressEventText(session, "%s", ResultCodeTexts[RESULT_LOG_FILE_FAILED]);

    // A target above 10 ends here without the port being opened. Target 3 passes this test and is
    // refused in RunSession, after the port is open.
    const int result = session->Options.Target <= LAST_TARGET ? RunSession(session) : RESULT_UNSUPPORTED_TARGET;

    // Sent for success as well as failure, since the thread's own return value does not carry the
    // run's result.
    ProgressEventError(session, static_cast<uint32_t>(result));
    LogPrintf(session, "\nAccumulated Erase Time = %u msec", GetAccumulatedTime(session, ACCUMULATED_ERASE_TIME));
    LogPrintf(session, "\nAccumulated Write Time = %u msec", GetAccumulatedTime(session, ACCUMULATED_WRITE_TIME));
    LogPrintf(session, "\nAccumulated Crc   Time = %u msec", GetAccumulatedTime(session, ACCUMULATED_CRC_TIME));
    // The end event goes out while the record and its log still exist; both are gone a few lines
    // further on.
    ProgressEvent(session, THREAD_END_EVENT);
    CloseLogFile(session);
    SleepMs(2);
    ReleaseSession(session);
    return RESULT_SUCCESS;
}

int RunSession(Idata* session)
{
    // The port starts at 9600 whatever Options.Baudrate says, because that field is the rate of
    // the mail phase.
    const Setting setting{session->Options.Comport, 9600};
    int result = OpenSIO(session, setting);
    if (result == RESULT_SUCCESS) {
        const uint32_t target = session->Options.Target;
        if (target > LAST_TARGET || target == SC1443X_EXT_FLASH_BMC)
            result = RESULT_UNSUPPORTED_TARGET;
        else
            result = RunTargetSequence(session);
    }
    // Also reached after a failed open. Its own outcome is not looked at, so the result of the run
    // is kept.
    SIOClosed(session);
    return result;
}
