#include "ExitHold.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tracing process waits this long for word of its start.
constexpr int StartWaitMs = 5000;

// The tracing process: traces pid, reports on report whether it could (0 or errno), and holds
// pid for hold once it stops in its exit. Forked from a program with threads, it calls nothing
// but system calls.
[[noreturn]] void Trace(pid_t pid, std::chrono::milliseconds hold, int report)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int error = ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT) == 0 ? 0 : errno;
    if (::write(report, &error, sizeof error) != static_cast<ssize_t>(sizeof error) || error != 0)
        ::_exit(1);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, __WALL) < 0 || !WIFSTOPPED(status))
            ::_exit(0);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            const timespec pause{static_cast<time_t>(hold.count() / 1000),
                                 static_cast<long>(hold.count() % 1000) * 1000000};
            ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            ::_exit(0);
        }
        // Any other stop: the process goes on, with the signal that stopped it.
        const int signal = status >> 16 == 0 ? WSTOPSIG(status) : 0;
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
}

}  // namespace

ExitHold::ExitHold(pid_t pid, std::chrono::milliseconds hold)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        problem_ = std::strerror(errno);
        return;
    }
    tracer_ = ::fork();
    if (tracer_ == 0)
        Trace(pid, hold, report[1]);
    ::close(report[1]);
    int error = 0;
    pollfd ready{report[0], POLLIN, 0};
    if (tracer_ < 0)
        error = errno;
    else if (::poll(&ready, 1, StartWaitMs) != 1 ||
             ::read(report[0], &error, sizeof error) != static_cast<ssize_t>(sizeof error))
        error = ETIMEDOUT;
    ::close(report[0]);
    if (error != 0)
        problem_ = std::string("cannot trace the process: ") + std::strerror(error);
}

ExitHold::~ExitHold()
{
    if (tracer_ <= 0)
        return;
    // A tracer that ends lets its process go.
    ::kill(tracer_, SIGKILL);
    ::waitpid(tracer_, nullptr, 0);
}
