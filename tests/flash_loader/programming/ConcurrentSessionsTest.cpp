// Two sessions of one process on two ports: their boot downloads take turns, and both runs
// program their chips.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "HexWriter.h"
#include "Session.h"
#include "SimChip.h"
#include "TestSupport.h"

using namespace programming_test;

namespace {

// Starts both sessions without waiting in between, then replays the recorded events in order to
// check that no boot download began inside another.
TEST(ConcurrentSessions, BootDownloadsDoNotInterleave)
{
    dm4test::TempDir ports;
    dm4test::TempDir work;
    std::vector<std::unique_ptr<sim::SimChip>> chips;
    for (int n = 1; n <= 2; ++n) {
        sim::SimChipConfig config;
        config.target = 7;
        chips.push_back(std::make_unique<sim::SimChip>(config));
        ASSERT_EQ(symlink(chips.back()->PortPath().c_str(), ports.file("COM" + std::to_string(n)).c_str()), 0);
        chips.back()->Start();
    }
    // One folder serves both sessions; the Comport number selects COM1 or COM2 in it.
    setenv("MX7_PORT_DIR", ports.path().c_str(), 1);
    const std::string hex = work.file("IMAGE.HEX");
    WriteHexFile(hex, {{0, Pattern(0x2000)}});

    dm4test::EventRecorder::Clear();
    // The options and the file name they point to live until the end of the test, past the
    // THREAD_END_EVENT of both sessions.
    ProgramOptions options[2] = {};
    for (uint32_t n = 0; n < 2; ++n) {
        ProgramOptions& o = options[n];
        o.SessionId = n + 1;
        o.Comport = n + 1;
        o.Baudrate = 115200;
        o.IntelHexFileName = hex.c_str();
        o.Target = 7;
        o.TargetFreq = FREQ_20_736MHZ;
        o.ProgressCallBackFunc = dm4test::EventRecorder::CallBack;
        ASSERT_EQ(StartFlashLoaderSession(&o), 0);
    }
    ASSERT_TRUE(dm4test::EventRecorder::WaitFor(THREAD_END_EVENT, 2, 20000));

    // Zero can mean "none" because the session ids start at 1. Begin 1, end 1, begin 2, end 2
    // passes; begin 1, begin 2 fails, as the variable still holds 1.
    uint32_t downloading = 0;  // session inside its boot download
    int results = 0;
    for (const auto& event : dm4test::EventRecorder::Take()) {
        if (event.Event == BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT) {
            EXPECT_EQ(downloading, 0u) << "session " << event.SessionId << " began while another downloaded";
            downloading = event.SessionId;
        } else if (event.Event == END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT) {
            EXPECT_EQ(downloading, event.SessionId);
            downloading = 0;
        } else if (event.Event == ERROR_CODE_PROGRESS_EVENT) {
            EXPECT_EQ(event.ErrorCode, 0u) << "session " << event.SessionId;
            ++results;
        }
    }
    // Without this count, a session that never reported a result would go unnoticed by the loop.
    EXPECT_EQ(results, 2);
    for (auto& chip : chips) {
        EXPECT_EQ(chip->Memory(0, 0x2000), Pattern(0x2000));
        chip->Stop();
    }
}

}  // namespace
