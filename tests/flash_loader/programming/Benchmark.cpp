// Benchmark of the flash loader, run by hand (not a test):
//  1. DM4 programs a 512 KiB image at 921600 baud into the simulated chip, which paces its
//     bytes at the line rate: total time over the time the run's bytes need on the wire in
//     both directions, and DM4's processor time over its wall time.
//  2. Loading a 16 MiB Intel-hex file into the image, against objcopy -I ihex -O binary.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "HexWriter.h"
#include "IntelHex.h"
#include "LoaderPrimitives.h"

using namespace programming_test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Status is the raw word from wait4, not an exit code: on Linux an exit with 1 reads as 256. It
// stays -1 when the program could not be started, so a test for zero covers both cases.
struct ChildRun {
    int Status = -1;
    double WallSeconds = 0;
    double CpuSeconds = 0;
};

// Runs a program with its output sent to /dev/null; measures wall and processor time.
ChildRun Run(const std::vector<std::string>& argv, const std::string& workDir, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env = dm4test::ChildEnvironment(extraEnv);
    // These arrays only point into the strings of argv and env, which must stay alive and
    // unchanged until the spawn has returned. Both end with a null pointer, as posix_spawnp
    // requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child inherits the working directory, so this process moves to workDir for the spawn and
    // back right after it. That lets relative names such as IMAGE.HEX resolve in workDir.
    const std::string saved = get_current_dir_name();
    if (chdir(workDir.c_str()) != 0)
        return {};
    ChildRun run;
    // The clock starts before the spawn, so the wall time includes creating the process.
    const auto begin = Clock::now();
    pid_t child = 0;
    // The p variant searches PATH for a name without a slash, which is how plain "objcopy" is
    // found. Failure comes back as a nonzero return value.
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
    if (chdir(saved.c_str()) != 0 || spawned != 0)
        return run;
    // wait4 reports the usage of this one child; getrusage with RUSAGE_CHILDREN would add up all
    // children waited for so far.
    rusage usage{};
    wait4(child, &run.Status, 0, &usage);
    run.WallSeconds = Seconds(Clock::now() - begin);
    run.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Payload bytes of the confirm that answers a request (SPI target).
size_t ConfirmPayload(const sim::ReceivedMail& mail)
{
    const auto& p = mail.payload;
    // The element count is in bytes 5 and 6, low byte first: 0x00 0x02 gives 512. A shorter
    // payload counts as 0.
    const size_t count = p.size() >= 7 ? size_t(p[5] | p[6] << 8) : 0;
    switch (mail.code) {
    case READ_MEM8_REQ: return 7 + count;
    // The count is in elements, not bytes: reading 256 16-bit words is answered with 7 + 512 = 519
    // bytes.
    case READ_MEM16_REQ:
    case READ_PROG_MEM16_REQ: return 7 + 2 * count;
    case READ_MEM32_REQ: return 7 + 4 * count;
    case READ_SW_VERSION_REQ: return 4;
    case READ_PROPRIETARY_DATA_REQ: return 16;
    case CALC_CRC32_REQ: return 13;
    case FLASH_ERASE_REQ: return 6;
    case WRITE_MEM8_REQ:
    case WRITE_MEM16_REQ:
    case WRITE_MEM32_REQ:
    case PROG_FLASH_REQ:
    case FILL_MEM16_REQ: return 8;
    default: return 2;
    }
}

constexpr size_t FRAME_BYTES = 5;  // 'F', length, CRC-16
constexpr double BITS_PER_BYTE = 10;

int ProgrammingBenchmark()
{
    constexpr uint32_t imageSize = 512 * 1024;
    constexpr uint32_t bootRate = 19200;
    sim::SimChipConfig config;
    config.target = 7;
    config.crystalBootRate = bootRate;
    config.pacing = true;
    ChipOnPort port(config);
    WriteHexFile(port.file("IMAGE.HEX"), {{0, Pattern(imageSize)}});

    const ChildRun run = Run({DM4_PROGRAM_PATH, "/C=1", "/I=IMAGE.HEX", "/T=7", "/F=20", "/B=921600"},
                             port.workDir(), {"MX7_PORT_DIR=" + port.portDir()});
    // A run that left part of the image unprogrammed would finish early and make the ratios look
    // good, so the figures count only when the chip's memory matches.
    if (run.Status != 0 || port.chip().Memory(0, imageSize) != Pattern(imageSize)) {
        std::printf("programming run failed (status %d)\n", run.Status);
        return 1;
    }
    // Boot exchange: STX, SOH and size, the image, the check character, ACK.
    const size_t bootBytes = 1 + 3 + port.chip().LastImage().size() + 1 + 1;
    double wireSeconds = bootBytes * BITS_PER_BYTE / bootRate;
    size_t mailBytes = 0;
    // Each mail is charged at the line rate recorded with it, because the rate changes during a
    // run. Request and confirm are added as if they never overlap: a 512-byte PROG_FLASH_REQ
    // payload makes 512 + 5 + 8 + 5 = 530 bytes, about 5.75 ms at 921600 baud.
    for (const sim::ReceivedMail& mail : port.chip().Mails()) {
        const size_t bytes = mail.payload.size() + FRAME_BYTES + ConfirmPayload(mail) + FRAME_BYTES;
        mailBytes += bytes;
        wireSeconds += bytes * BITS_PER_BYTE / mail.lineRate;
    }
    std::printf("Programming 512 KiB at 921600 baud (SPI flash, paced chip)\n");
    std::printf("  wall time           %8.3f s\n", run.WallSeconds);
    std::printf("  wire time           %8.3f s (%zu boot bytes at %u baud, %zu mail bytes)\n", wireSeconds,
                bootBytes, bootRate, mailBytes);
    std::printf("  total / wire        %8.3f   (goal: within 1.2)\n", run.WallSeconds / wireSeconds);
    std::printf("  DM4 processor time  %8.3f s\n", run.CpuSeconds);
    std::printf("  processor / wall    %7.2f %%  (goal: under 5 %%)\n", 100 * run.CpuSeconds / run.WallSeconds);
    return 0;
}

int HexLoadBenchmark()
{
    constexpr uint32_t size = 16 * 1024 * 1024;
    dm4test::TempDir dir;
    const std::string hexPath = dir.file("BIG.HEX");
    WriteHexFile(hexPath, {{0x1000000, Pattern(size, 9)}});

    DataOptions image{};
    const auto begin = Clock::now();
    const int result = LoadHexFile(hexPath.c_str(), &image);
    const double loadSeconds = Seconds(Clock::now() - begin);
    // The order matters: Data is indexed only after the load has succeeded with the expected size.
    // Only the last byte is compared, and outside the timed span.
    const bool correct = result == 0 && image.ImageSize == size && image.Data[size - 1] == Pattern(size, 9)[size - 1];
    // Released before the outcome is examined, so both paths free the image; the check above had
    // to read Data first.
    ReleaseHexImage(&image);
    if (!correct) {
        std::printf("loading the hex file failed (%d)\n", result);
        return 1;
    }
    // This time includes starting a process, which the LoadHexFile time does not. The status is
    // printed beside it to show whether the figure counts.
    const ChildRun objcopy = Run({"objcopy", "-I", "ihex", "-O", "binary", hexPath, dir.file("big.bin")}, dir.path(), {});
    std::printf("Loading a 16 MiB Intel-hex file\n");
    std::printf("  LoadHexFile         %8.3f s\n", loadSeconds);
    std::printf("  objcopy             %8.3f s (status %d)\n", objcopy.WallSeconds, objcopy.Status);
    std::printf("  LoadHexFile/objcopy %8.3f   (goal: below 1)\n", loadSeconds / objcopy.WallSeconds);
    return 0;
}

}  // namespace

int main()
{
    // Both calls are made before the results are combined, since || would skip the second
    // benchmark after a failure of the first. A missed goal is only visible in the output and does
    // not change the exit status.
    const int programming = ProgrammingBenchmark();
    const int hexLoad = HexLoadBenchmark();
    return programming || hexLoad;
}
