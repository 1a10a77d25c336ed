/*
 * Takes a target from its boot ROM to the final reset over an already open port. It finds the
 * crystal frequency if asked to, downloads the loader and queries its version, then programs,
 * reads back, or both. A failure before that point ends the run at once; the target is reset only
 * when everything asked for has succeeded.
 */
#include "TargetSequence.h"

#include "FlashProgramming.h"
#include "LoaderPrimitives.h"
#include "ReadBack.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "SessionRecord.h"
#include "Targets.h"

namespace {

constexpr uint32_t DETECTION_WAIT_MS = 1000;
constexpr uint32_t DROP_BYTE_WAIT_MS = 300;

// Listens at each boot rate for the boot ROM's STX. Sets TargetFreq and *seen when one
// came; 5 when a rate cannot be set.
int DetectFrequency(Idata* session, bool* seen)
{
    *seen = false;
    for (const int32_t freq : {FREQ_10_368MHZ, FREQ_20_736MHZ, FREQ_24MHZ}) {
        if (SetPcBaudrate(session, BootRateOf(freq)))
            return RESULT_BAUDRATE_CHANGE_FAILED;
        uint8_t got = 0, byte = 0;
        SIOWaitForByte(session, &got, &byte, DETECTION_WAIT_MS);
        // Silence and a wrong byte are treated alike: the next rate is tried.
        if (got && byte == BOOT_STX) {
            session->Options.TargetFreq = freq;
            *seen = true;
            return RESULT_SUCCESS;
        }
    }
    // No rate matched, which is not an error: the port goes back to 9600 and TargetFreq stays
    // FREQ_AUTO_DETECT.
    return SetPcBaudrate(session, 9600) ? RESULT_BAUDRATE_CHANGE_FAILED : RESULT_SUCCESS;
}

}  // namespace

int RunTargetSequence(Idata* session)
{
    ProgramOptions& options = session->Options;
    bool seen = false;
    if (options.TargetFreq == FREQ_AUTO_DETECT) {
        if (int result = DetectFrequency(session, &seen))
            return result;
    }
    // Detection has not consumed a boot byte, so one is read and dropped here; silence is accepted
    // too.
    if (!seen) {
        uint8_t got = 0, byte = 0;
        SIOWaitForByte(session, &got, &byte, DROP_BYTE_WAIT_MS);
    }

    if (int result = DownloadFlashLoaderExclusively(session))
        return result;

    uint8_t version = 0, revision = 0, loaderId = 0;
    if (int result = ReadSwVersionReq(session, &version, &revision, &loaderId))
        return result;

    if (!options.IntelHexFileName && !options.ReadBackBinFileName)
        return RESULT_HEX_OPEN_FAILED;
    int result = RESULT_SUCCESS;
    if (options.IntelHexFileName)
        result = ProgramFlash(session);
    if (options.ReadBackBinFileName) {
        // The read back runs also after a failed programming; the first failure is the result.
        const int readResult = ReadBackFlash(session);
        if (result == RESULT_SUCCESS)
            result = readResult;
    }
    if (result)
        return result;
    return ResetTargetAfterRun(session);
}
