/*
 * Sends a loader to the chip over the serial line and then raises the line to the working rate.
 * DownloadFlashLoaderExclusively takes the lock and calls DownloadFlashLoader, which picks the
 * image and boot rate, waits for the chip's STX and runs BootTries. From there the SC14441 target
 * goes on to DownloadSecondStage, the others to SwitchToWorkingRate. The order of steps matters
 * because the PC and the chip must be at the same rate at each exchange. Functions that return int
 * give zero for success, and callers pass other codes up.
 */
#include "BootDownload.h"

#include <mutex>

#include "LoaderImages.h"
#include "LoaderPrimitives.h"
#include "ProgressEvents.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "SessionRecord.h"
#include "Targets.h"
#include "Timing.h"

namespace {

// Serialises the boot downloads of the sessions of this process.
std::mutex DownloadMutex;

constexpr uint32_t BOOT_ANNOUNCE_TIMEOUT_MS = 1000;
constexpr uint32_t BOOT_TRY_STX_TIMEOUT_MS = 500;
constexpr uint32_t BOOT_ACK_TIMEOUT_MS = 200;
constexpr int BOOT_TRIES = 5;
constexpr uint32_t BOOT_TRY_PAUSE_MS = 200;
constexpr uint32_t LOADER_START_WAIT_MS = 200;  // after the final ACK

constexpr uint8_t PRELOADER_HELLO = 0x01;
constexpr uint8_t PRELOADER_READY = 0x03;
constexpr uint8_t PRELOADER_READY_ANSWER = 0x04;
constexpr int PRELOADER_TRIES = 5;

// Puts DebugRawDataLogOn back when the download ends, however it ends.
class RawLogRestorer {
public:
    // Saves the option as it is now, so construct this before changing DebugRawDataLogOn.
    explicit RawLogRestorer(Idata* session)
        : session_(session), saved_(session->Options.DebugRawDataLogOn) {}
    ~RawLogRestorer() { restore(); }
    // May run early and again from the destructor; both write the same saved value, so a change
    // made in between is lost.
    void restore() { session_->Options.DebugRawDataLogOn = saved_; }

private:
    Idata* session_;
    uint32_t saved_;
};

// True when a byte came within timeoutMs.
bool WaitForByte(Idata* session, uint32_t timeoutMs, uint8_t* byte)
{
    // Starts at 0, so a wait that leaves the flag alone counts as a timeout.
    uint8_t got = 0;
    SIOWaitForByte(session, &got, byte, timeoutMs);
    return got != 0;
}

int SendByte(Idata* session, uint8_t byte) { return SendData(session, 1, &byte); }

// The PC's rate after the download for the session's crystal.
uint32_t WorkingRate(const Idata* session, uint32_t rate)
{
    return session->Options.TargetFreq == FREQ_24MHZ ? ScaleBaudFor24MHz(rate) : rate;
}

// Step 6 of the boot exchange: up to five tries of SOH, image and check character.
int BootTries(Idata* session, const LoaderImage& image, uint32_t bootRate)
{
    const uint8_t check = ImageCheckChar(image.Data, image.Size);
    // Size goes low byte first: 0x1234 is sent as 01 34 12. Only 16 bits travel, so an image must
    // stay below 65536 bytes.
    const uint8_t header[3] = {BOOT_SOH, uint8_t(image.Size), uint8_t(image.Size >> 8)};
    int result = RESULT_NO_BOOT_MODE;
    for (int attempt = 0; attempt < BOOT_TRIES; ++attempt) {
        if (attempt > 0)
            SleepMs(BOOT_TRY_PAUSE_MS);
        uint8_t byte = 0;
        // Drops leftovers of the previous try, so the STX awaited next is one the chip sends
        // afresh.
        SIOFlushInput(session);
        // Silence ends the tries at once, whereas a wrong byte or a missing answer later on uses
        // up one try and goes round again.
        if (!WaitForByte(session, BOOT_TRY_STX_TIMEOUT_MS, &byte))
            return RESULT_NO_BOOT_MODE;
        if (byte != BOOT_STX) {
            result = RESULT_DOWNLOAD_NO_STX;
            continue;
        }
        if (SendData(session, sizeof header, header))
            return RESULT_WRITE_FAILED;
        if (!WaitForByte(session, BOOT_ACK_TIMEOUT_MS, &byte)) {
            result = RESULT_DOWNLOAD_NO_ACK;
            continue;
        }
        if (byte != BOOT_ACK) {
            result = RESULT_DOWNLOAD_WRONG_ACK;
            continue;
        }
        if (SendData(session, uint32_t(image.Size), image.Data))
            return RESULT_WRITE_FAILED;
        if (!WaitForByte(session, CheckCharTimeoutMs(uint32_t(image.Size), bootRate), &byte)) {
            result = RESULT_DOWNLOAD_NO_CHK;
            continue;
        }
        if (byte != check) {
            result = RESULT_DOWNLOAD_WRONG_CHK;
            continue;
        }
        if (SendByte(session, BOOT_ACK))
            return RESULT_WRITE_FAILED;
        SleepMs(LOADER_START_WAIT_MS);
        return RESULT_SUCCESS;
    }
    // All tries failed: the caller gets the reason of the last one.
    return result;
}

// Sends `request` up to five times, 50 ms apart, until the preloader answers `answer`.
int PreloaderHandshake(Idata* session, uint8_t request, uint8_t answer, bool* answered)
{
    *answered = false;
    // A silent preloader costs about 5 * (100 + 50) = 750 ms. A wrong byte counts as a failed try
    // too.
    for (int attempt = 0; attempt < PRELOADER_TRIES && !*answered; ++attempt) {
        if (SendByte(session, request))
            return RESULT_WRITE_FAILED;
        uint8_t byte = 0;
        if (WaitForByte(session, 100, &byte) && byte == answer)
            *answered = true;
        else
            SleepMs(50);
    }
    // Also returned when no try was answered, so callers must check `answered` as well as the
    // result.
    return RESULT_SUCCESS;
}

// SC14441: the preloader takes the working rate, then the second-stage loader.
int DownloadSecondStage(Idata* session, RawLogRestorer& rawLog)
{
    const ProgramOptions& options = session->Options;
    // At 10.368 MHz the boot rate was already 9600. The other crystals come from 19200 or 22222
    // and move to 9600 or, scaled for 24 MHz, 11111.
    if (options.TargetFreq != FREQ_10_368MHZ) {
        if (SetPcBaudrate(session, WorkingRate(session, 9600)))
            return RESULT_BAUDRATE_CHANGE_FAILED;
    }
    SIOFlushInput(session);
    bool answered = false;
    if (int result = PreloaderHandshake(session, PRELOADER_HELLO, BOOT_STX, &answered))
        return result;
    if (!answered)
        return RESULT_PRELOADER_FAILED;

    // The code must leave at the old rate, before the PC switches. It names the nominal rate,
    // while the PC side is scaled for a 24 MHz crystal.
    if (SendByte(session, SecondStageBaudCode(options.Baudrate)))
        return RESULT_WRITE_FAILED;
    SleepMs(10);
    if (SetPcBaudrate(session, WorkingRate(session, options.Baudrate)))
        return RESULT_BAUDRATE_CHANGE_FAILED;
    SIOFlushInput(session);
    if (int result = PreloaderHandshake(session, PRELOADER_READY, PRELOADER_READY_ANSWER, &answered))
        return result;
    if (!answered)
        return RESULT_PRELOADER_FAILED;

    const LoaderImage image = Sc14441SecondStageImage();
    const uint8_t check = ImageCheckChar(image.Data, image.Size);
    // Unlike the boot ROM, the preloader takes the size high byte first.
    const uint8_t size[2] = {uint8_t(image.Size >> 8), uint8_t(image.Size)};
    if (SendData(session, sizeof size, size))
        return RESULT_WRITE_FAILED;
    SleepMs(10);
    if (SendData(session, uint32_t(image.Size), image.Data))
        return RESULT_WRITE_FAILED;
    uint8_t byte = 0;
    // The timeout is reckoned at 9600 although the line now runs at Baudrate, which leaves extra
    // time at higher rates. A late and a wrong check character give the same error.
    if (!WaitForByte(session, CheckCharTimeoutMs(uint32_t(image.Size), 9600), &byte) || byte != check)
        return RESULT_PRELOADER_CRC_ERROR;
    rawLog.restore();
    SleepMs(3);
    return RESULT_SUCCESS;
}

// After the loader runs: clock set-up, then both ends move to Baudrate.
int SwitchToWorkingRate(Idata* session)
{
    const ProgramOptions& options = session->Options;
    // These crystals booted at a rate other than 9600, so the clock is configured first and the PC
    // then follows to 9600, scaled for 24 MHz.
    if (options.TargetFreq == FREQ_20_736MHZ || options.TargetFreq == FREQ_24MHZ) {
        if (int result = ConfigureTargetClock(session))
            return result;
        if (SetPcBaudrate(session, WorkingRate(session, 9600)))
            return RESULT_BAUDRATE_CHANGE_FAILED;
        SleepMs(20);
    }
    // The three values are not used; what counts is that the loader answers before either end is
    // moved to Baudrate.
    uint8_t version = 0, revision = 0, loaderId = 0;
    if (int result = ReadSwVersionReq(session, &version, &revision, &loaderId))
        return result;
    // Must precede the PC's own change, since the loader still listens at the old rate.
    if (int result = SetBaudrateReq(session, options.Baudrate))
        return result;
    SleepMs(20);
    if (SetPcBaudrate(session, WorkingRate(session, options.Baudrate)))
        return RESULT_BAUDRATE_CHANGE_FAILED;
    SleepMs(20);
    return RESULT_SUCCESS;
}

}  // namespace

int InitDownloadLock() { return 0; }

int DownloadFlashLoaderExclusively(Idata* session)
{
    std::lock_guard<std::mutex> lock(DownloadMutex);
    SetDownloadingSession(session);
    SleepMs(100);
    const int result = DownloadFlashLoader(session);
    // Cleared while the lock is still held, so it cannot wipe the mark of the next session to
    // download.
    ClearDownloadingSession(session);
    return result;
}

uint32_t ScaleBaudFor24MHz(uint32_t rate)
{
    // 19200 becomes 22222, the fraction being cut off. The product needs 64 bits: 230400 * 24000
    // exceeds the 32-bit range.
    return static_cast<uint32_t>(static_cast<uint64_t>(rate) * 24000 / 20736);
}

uint8_t SecondStageBaudCode(uint32_t rate)
{
    // Expects the nominal rate; a scaled one such as 133333 for 115200 would fall to the default.
    switch (rate) {
    case 9600: return 5;
    case 19200: return 6;
    case 57600: return 7;
    case 115200: return 8;
    case 230400: return 9;
    case 460800: return 10;
    case 921600: return 11;
    case 1843200: return 12;
    default: return 1;
    }
}

uint32_t BootRateOf(int32_t targetFreq)
{
    switch (targetFreq) {
    case FREQ_10_368MHZ: return 9600;
    case FREQ_20_736MHZ: return 19200;
    case FREQ_24MHZ: return ScaleBaudFor24MHz(19200);
    default: return 0;
    }
}

uint32_t CheckCharTimeoutMs(uint32_t size, uint32_t rate)
{
    // Allows 15 bit times a byte, where a common serial frame takes 10: 3072 bytes at 19200 baud
    // give 2400 ms. The rate must not be 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(size) * 15 * 1000 / rate);
}

int DownloadFlashLoader(Idata* session)
{
    ProgramOptions& options = session->Options;
    RawLogRestorer rawLog(session);
    if (options.MailLogSetup & LogOn)
        options.DebugRawDataLogOn = 1;  // the boot exchange goes to the log byte by byte
    ProgressEvent(session, BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT);

    if (options.Target > LAST_TARGET)
        return RESULT_UNSUPPORTED_TARGET;
    const LoaderImage image = ChooseLoaderImage(options.Target, options.TargetFreq);
    const uint32_t bootRate = BootRateOf(options.TargetFreq);
    // Also keeps a zero rate from reaching the division in CheckCharTimeoutMs.
    if (bootRate == 0)
        return RESULT_UNSUPPORTED_FREQUENCY;
    if (SetPcBaudrate(session, bootRate))
        return RESULT_BAUDRATE_CHANGE_FAILED;

    SIOFlushInput(session);
    uint8_t byte = 0;
    // This STX only shows that the chip is in boot mode; BootTries flushes the input and waits for
    // another.
    if (!WaitForByte(session, BOOT_ANNOUNCE_TIMEOUT_MS, &byte) || byte != BOOT_STX) {
        ProgressEvent(session, TARGET_NOT_BOOT_MODE_PROGRESS_EVENT);
        return RESULT_NO_BOOT_MODE;
    }
    ProgressEvent(session, TARGET_IN_BOOT_MODE_PROGRESS_EVENT);

    const int result = BootTries(session, image, bootRate);
    // A write failure returns without the end event; the other failures report it first.
    if (result == RESULT_WRITE_FAILED)
        return result;
    ProgressEvent(session, END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT);
    if (result)
        return result;

    if (options.Target == SC14441_EXT_QSPI_FLASH_BMC)
        return DownloadSecondStage(session, rawLog);
    rawLog.restore();
    return SwitchToWorkingRate(session);
}
