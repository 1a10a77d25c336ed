// The boot download's five tries and their results, against a scripted boot ROM that fails in
// one way on every try, and against the simulated chip at the boundary of the fifth try; and
// the target sequence without anything to program or read back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BootDownload.h"
#include "ChipFixture.h"
#include "LoaderImages.h"
#include "LoaderPrimitives.h"
#include "PseudoTerminal.h"
#include "SerialLayer.h"
#include "Session.h"
#include "TargetSequence.h"

using namespace programming_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t STX = 0x02, SOH = 0x01, ACK = 0x06, NAK = 0x15;

// How the scripted boot ROM fails, the same way on every try.
enum class BootFailure {
    Silent,              // never announces
    SilentAfterFirstStx, // announces once, then says nothing
    WrongByteAtTryStart, // announces once, then sends 0x55 instead of STX
    NoAnswerToSoh,
    WrongAnswerToSoh,
    NoCheckChar,
    WrongCheckChar,
};

// A boot ROM on a pseudo-terminal that announces with STX every 100 ms once the program has
// set the boot rate, answers SOH as its failure says, and records when each SOH came.
class ScriptedBootRom {
public:
    ScriptedBootRom(BootFailure failure, unsigned bootRate) : failure_(failure), bootRate_(bootRate)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedBootRom()
    {
        stop_ = true;
        thread_.join();
    }
    sim::PseudoTerminal& terminal() { return terminal_; }
    std::vector<Clock::time_point> headers()
    {
        std::lock_guard lock(mutex_);
        return headers_;
    }

private:
    void Quiet(int ms)
    {
        for (int waited = 0; waited < ms && !stop_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Run()
    {
        // The first STX goes out after the program has moved to the boot rate and flushed.
        while (!stop_ && terminal_.lineRate() != bootRate_)
            Quiet(10);
        Quiet(50);
        bool first = true;
        while (!stop_) {
            if (failure_ != BootFailure::Silent && (first || failure_ != BootFailure::SilentAfterFirstStx)) {
                const uint8_t announce = first || failure_ != BootFailure::WrongByteAtTryStart ? STX : 0x55;
                terminal_.write(&announce, 1);
            }
            first = false;
            const auto got = terminal_.read(1, 100);
            if (got.size() == 1 && got[0] == SOH)
                AnswerHeader();
        }
    }

    void AnswerHeader()
    {
        const auto size = terminal_.readExactly(2, 500);
        {
            std::lock_guard lock(mutex_);
            headers_.push_back(Clock::now());
        }
        if (size.size() != 2)
            return;
        switch (failure_) {
        case BootFailure::NoAnswerToSoh: Quiet(300); return;
        case BootFailure::WrongAnswerToSoh: terminal_.write({NAK}); return;
        default: break;
        }
        terminal_.write({ACK});
        const unsigned imageSize = size[0] | size[1] << 8;
        const auto image = terminal_.readExactly(imageSize, 500);
        uint8_t check = 0;
        for (uint8_t byte : image)
            check ^= byte;
        if (failure_ == BootFailure::NoCheckChar)
            Quiet(int(CheckCharTimeoutMs(imageSize, bootRate_)) + 100);
        else
            terminal_.write({uint8_t(failure_ == BootFailure::WrongCheckChar ? check ^ 0xFF : check)});
    }

    BootFailure failure_;
    unsigned bootRate_;
    sim::PseudoTerminal terminal_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> headers_;
    std::thread thread_;
};

// A session whose COM1 is the given device, opened at 9600 baud as the session run opens it.
class BootSession {
public:
    BootSession(const std::string& device, int target, int32_t targetFreq = FREQ_20_736MHZ)
    {
        if (symlink(device.c_str(), ports_.file("COM1").c_str()) != 0)
            throw std::runtime_error("cannot link COM1");
        session_ = OpenComOneSession(ports_.path(), target, targetFreq);
        dm4test::EventRecorder::Clear();
    }
    ~BootSession() { SIOClosed(session()); }
    Idata* session() { return session_.get(); }

private:
    dm4test::TempDir ports_;
    std::unique_ptr<Idata> session_;
};

std::vector<uint32_t> EventNumbers()
{
    std::vector<uint32_t> numbers;
    for (const auto& event : dm4test::EventRecorder::Take())
        numbers.push_back(event.Event);
    return numbers;
}

struct TriesCase {
    const char* name;
    BootFailure failure;
    int target;
    int result;
    size_t headers;  // SOH headers that the program sent
    std::vector<uint32_t> events;
};

void PrintTo(const TriesCase& c, std::ostream* os) { *os << c.name; }

class BootTries : public ::testing::TestWithParam<TriesCase> {};

const std::vector<uint32_t> IN_BOOT_MODE = {BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT, TARGET_IN_BOOT_MODE_PROGRESS_EVENT,
                                            END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT};

TEST_P(BootTries, EveryTryFailsTheSameWay)
{
    const TriesCase& c = GetParam();
    ScriptedBootRom bootRom(c.failure, 19200);
    BootSession boot(bootRom.terminal().slavePath(), c.target);
    EXPECT_EQ(DownloadFlashLoader(boot.session()), c.result);
    EXPECT_EQ(EventNumbers(), c.events);
    const auto headers = bootRom.headers();
    ASSERT_EQ(headers.size(), c.headers);
    // Each header carries the image size, low byte first; the tries are 200 ms apart.
    for (size_t i = 1; i < headers.size(); ++i)
        EXPECT_GE(headers[i] - headers[i - 1], std::chrono::milliseconds(180)) << "try " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BootTries,
    ::testing::Values(
        TriesCase{"NoStxAtAll", BootFailure::Silent, 0, 15, 0,
                  {BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT, TARGET_NOT_BOOT_MODE_PROGRESS_EVENT}},
        TriesCase{"SilentWhenTheFirstTryBegins", BootFailure::SilentAfterFirstStx, 0, 15, 0, IN_BOOT_MODE},
        TriesCase{"OtherByteThanStx", BootFailure::WrongByteAtTryStart, 0, 14, 0, IN_BOOT_MODE},
        TriesCase{"NoAck", BootFailure::NoAnswerToSoh, 0, 10, 5, IN_BOOT_MODE},
        TriesCase{"OtherByteThanAck", BootFailure::WrongAnswerToSoh, 0, 11, 5, IN_BOOT_MODE},
        TriesCase{"NoCheckChar", BootFailure::NoCheckChar, 6, 12, 5, IN_BOOT_MODE},
        TriesCase{"WrongCheckChar", BootFailure::WrongCheckChar, 0, 13, 5, IN_BOOT_MODE}));

// The simulated chip answers a wrong check character on the first `wrongChecks` tries.
int DownloadWithWrongChecks(int wrongChecks, size_t* imagesLoaded)
{
    sim::SimChipConfig config;
    config.target = 0;
    ChipOnPort port(config);
    port.chip().AddFault({sim::FaultKind::WrongCheck, 0, 0, wrongChecks});
    BootSession boot(port.chip().PortPath(), 0);
    const int result = DownloadFlashLoader(boot.session());
    *imagesLoaded = port.chip().ImagesLoaded();
    return result;
}

TEST(BootRetries, FifthTryIsTheLast)
{
    size_t imagesLoaded = 0;
    EXPECT_EQ(DownloadWithWrongChecks(4, &imagesLoaded), 0);
    EXPECT_EQ(imagesLoaded, 1u);
    EXPECT_EQ(DownloadWithWrongChecks(5, &imagesLoaded), 13);
    EXPECT_EQ(imagesLoaded, 0u);
}

struct SecondStageCase {
    unsigned bootRate;
    int32_t targetFreq;
    unsigned workingRate;  // of the line once the second stage runs at 115200
};

class SecondStage : public ::testing::TestWithParam<SecondStageCase> {};

// The SC14441 preloader takes the working rate before the second stage; a 24 MHz chip runs
// every rate scaled.
TEST_P(SecondStage, LoaderRunsAtTheWorkingRate)
{
    const SecondStageCase& c = GetParam();
    sim::SimChipConfig config;
    config.target = 6;
    config.crystalBootRate = c.bootRate;
    ChipOnPort port(config);
    BootSession boot(port.chip().PortPath(), 6, c.targetFreq);
    ASSERT_EQ(DownloadFlashLoader(boot.session()), 0);
    EXPECT_EQ(port.chip().ImagesLoaded(), 2u);
    EXPECT_EQ(port.chip().LastImage().size(), 5394u);
    EXPECT_EQ(port.chip().CurrentRate(), c.workingRate);
    // No clock set-up, version request or SET_BAUDRATE_REQ in the download itself.
    EXPECT_TRUE(port.chip().Mails().empty());
    uint8_t version = 0, revision = 0, loaderId = 0;
    EXPECT_EQ(ReadSwVersionReq(boot.session(), &version, &revision, &loaderId), 0);
    EXPECT_EQ(version, 1);
}

INSTANTIATE_TEST_SUITE_P(Crystals, SecondStage,
                         ::testing::Values(SecondStageCase{9600, FREQ_10_368MHZ, 115200},
                                           SecondStageCase{19200, FREQ_20_736MHZ, 115200},
                                           SecondStageCase{22222, FREQ_24MHZ, 133333}));

TEST(TargetSequence, NothingToProgramOrReadBackGives17WithoutReset)
{
    sim::SimChipConfig config;
    config.target = 7;
    ChipOnPort port(config);
    BootSession boot(port.chip().PortPath(), 7);
    EXPECT_EQ(RunTargetSequence(boot.session()), 17);
    // The download's own version request, then the sequence's.
    EXPECT_EQ(port.chip().MailCount(READ_SW_VERSION_REQ), 2u);
    EXPECT_EQ(port.chip().MailCount(WRITE_CONFIG_REQ), 0u);
    EXPECT_EQ(port.chip().ResetCount(), 0);
    EXPECT_EQ(port.chip().CurrentRate(), 115200u);
}

}  // namespace
