// The sim_chip program: device path on its first line, a chip behind it, a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "TestLine.h"

namespace sim {
namespace {

TEST(SimChipProgram, PrintsItsDeviceAndRunsTheChipUntilKilled) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        execl(SIM_CHIP_PROGRAM, SIM_CHIP_PROGRAM, "--target", "7", "--crystal", "22222", "--fault", "no-answer:13",
              static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 tells a
        // failed exec from the program's own statuses 0 and 2.
        _exit(127);
    }
    // With the parent's write ends closed, a child that dies early gives end of file, and the read
    // loop ends at once instead of after the 5 s poll limit.
    close(out[1]);
    close(err[1]);

    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
    {
        TestLine chip(line);
        chip.SetRate(22222);
        // STX heard at 22222 shows that --crystal reached the chip, whose default is 19200.
        EXPECT_EQ(chip.Read(1, 500), std::vector<uint8_t>{0x02});
    }

    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out[0]);
    close(err[0]);
}

TEST(SimChipProgram, RefusesAnUnknownOption) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // The option is known but melt is no fault kind, so ParseFault fails and main returns 2
        // before a chip is made.
        execl(SIM_CHIP_PROGRAM, SIM_CHIP_PROGRAM, "--fault", "melt", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
}  // namespace sim
