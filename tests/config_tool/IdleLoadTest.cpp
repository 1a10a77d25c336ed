#include "ToolFixture.h"

#include "SimHandset.h"

#include <cstdlib>
#include <sys/resource.h>

namespace {

double ProcessorSeconds()
{
    rusage usage{};
    // Only the tool's own thread: the simulated handset runs on another thread of this process.
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// The serial poll of a connected idle port waits in the kernel instead of spinning.
// MX7_IDLE_SECONDS lengthens the measurement (30 s for the figure of record).
TEST_F(ToolTest, ConnectedIdlePortCostsLittleProcessorTime)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Start();
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
    const char* configured = std::getenv("MX7_IDLE_SECONDS");
    const int seconds = configured ? std::atoi(configured) : 3;
    const double before = ProcessorSeconds();
    RunEvents(seconds * 1000);
    const double used = ProcessorSeconds() - before;
    RecordProperty("processor_ms", static_cast<int>(used * 1000));
    std::printf("processor time over %d s idle: %.3f s\n", seconds, used);
    EXPECT_LT(used, 0.1 * seconds);
}
