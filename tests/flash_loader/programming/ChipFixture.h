#pragma once
// A simulated chip reachable as COM1 of a port map of its own, with a temporary working
// folder: for DM4 run as a child process and for sessions run inside the test.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SimChip.h"
#include "TestSupport.h"

struct Idata;

namespace programming_test {

class ChipOnPort {
public:
    explicit ChipOnPort(sim::SimChipConfig config);
    ~ChipOnPort();

    sim::SimChip& chip() { return chip_; }
    const std::string& portDir() const { return ports_.path(); }
    std::string file(const std::string& name) const { return work_.file(name); }
    const std::string& workDir() const { return work_.path(); }

    // Runs DM4 /C=1 with the arguments in the working folder.
    dm4test::ProgramRun RunDm4(std::vector<std::string> args, int timeoutMs = 30000);

private:
    sim::SimChip chip_;
    dm4test::TempDir ports_;
    dm4test::TempDir work_;
};

// A session of this process on COM1 of the port map in `portDir`, with the options the
// session run gives it, its port opened at 9600 baud as the run opens it; throws on failure.
std::unique_ptr<Idata> OpenComOneSession(const std::string& portDir, int target, int32_t targetFreq);

// A session of this process whose loader runs in the simulated chip, for driving the
// programming routines directly. Events go to dm4test::EventRecorder.
class LoaderSession {
public:
    // Boots the chip (crystal 20.736 MHz) and switches to 115200 baud; throws on failure.
    explicit LoaderSession(ChipOnPort& port, int target);
    ~LoaderSession();

    Idata* session() { return session_.get(); }

private:
    std::unique_ptr<Idata> session_;
};

}  // namespace programming_test
