#pragma once
// Helpers of the flash loader core tests: temporary folders, captured standard output, files,
// recorded progress events and DM4 run as a child process.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ProgressEvents.h"
#include "SessionRecord.h"

namespace dm4test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The option record as the console starts it, before any option is read.
ProgramOptions ConsoleDefaults();

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Redirects standard output into a file while it lives; text() stops the capture.
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    std::string text();

private:
    TempDir dir_;
    int saved_ = -1;
};

// Progress events as a call-back receives them (texts copied).
struct RecordedEvent {
    uint32_t SessionId;
    uint32_t Event;
    uint32_t Start, Size, Current, Percent;
    uint32_t TargetCrc, FileCrc, ErrorCode;
    std::string Text;
};

class EventRecorder {
public:
    static void CallBack(ProgressMessage* message);
    static std::vector<RecordedEvent> Take();
    static void Clear();
    // Waits until `count` events with number `event` have arrived, at most timeoutMs.
    static bool WaitFor(uint32_t event, size_t count, int timeoutMs);

private:
    static std::mutex mutex_;
    static std::vector<RecordedEvent> events_;
};

// Replaces every time stamp "[nnnnnn (nnnnn)] " by "[T] ", so that log texts compare exactly.
std::string WithoutTimeStamps(const std::string& log);

// The port map folder of this test process ($MX7_PORT_DIR, set at the first call, before any
// session starts); LinkComPort makes COMn point at `device` (replacing an older link).
const std::string& TestPortMap();
void LinkComPort(unsigned number, const std::string& device);

// Waits until every session's worker thread has ended, at most timeoutMs.
bool WaitForNoSessions(int timeoutMs);

struct ProgramRun {
    int ExitCode = -1;       // -1: killed after the time limit
    std::string Output;      // standard output and error together
};

// This process's environment for a child, with each entry "NAME=value" of `overrides` in place
// of an inherited NAME (a child reads the first of two equal names, so both must not be there).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides);

// Runs DM4 with the arguments in `workDir`, environment entries "NAME=value" that replace the
// inherited ones, standard
// input from an empty pipe or, when `keyboard` names a terminal, from that terminal; kills it
// after timeoutMs.
ProgramRun RunDm4(const std::vector<std::string>& args, const std::string& workDir,
                  const std::vector<std::string>& environment = {}, int timeoutMs = 20000,
                  const std::string& keyboard = "");

}  // namespace dm4test
