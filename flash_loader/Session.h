#pragma once
// The session API of the flash loader: the version record and the start of a session in its
// own worker thread. The option and session records are in SessionRecord.h.

#include <cstdint>

#include "ProgressEvents.h"
#include "SessionRecord.h"

struct VersionInfo {
    uint32_t CapabilityVersion;
    uint32_t VersionMajor;
    uint32_t VersionMinor;
    uint32_t ProjectId;
    uint32_t BuildYear;
    uint32_t BuildMonth;
    uint32_t BuildDay;
    uint32_t BuildHour;
    uint32_t BuildMinute;
    uint32_t BuildSecond;
    const char* VersionName;
};

// Starts a session in a worker thread; returns about 100 ms later, and not before the worker
// has copied the options (the caller may then reuse its record). 0 started, 38 the thread
// cannot be started, 40 the option lock cannot be created. The outcome arrives as events.
int StartFlashLoaderSession(ProgramOptions* options);

// Worker threads started and not yet ended, whether or not they reached their first event.
uint32_t RunningSessionCount();

void LockProgramOptions();
void UnlockProgramOptions();

// Body of the worker thread: one session from copying the options to the clean-up.
// Returns the thread's exit code (0, or 41 when an allocation failed).
int FlashLoaderThread(ProgramOptions* options);

// Opens the port at 9600, runs the target sequence, closes the port; the run's result code.
int RunSession(Idata* session);

int GetVersionInfo(const VersionInfo** info);

// Log name of a target type; null for types above 10.
const char* TargetLogName(uint32_t target);
