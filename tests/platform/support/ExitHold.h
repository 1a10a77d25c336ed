#pragma once
// Holds a process in its exit for a while, as a debugger may: once the process is killed it
// stops at the start of its exit, with its descriptors (a serial port among them) still open,
// and its parent cannot wait for it: it is neither gone nor a zombie. When the hold is over it
// goes on, ends, and its parent sees the end. A process of the hold's own traces it (ptrace),
// so the caller must be allowed to trace it (root is).

#include <chrono>
#include <string>
#include <sys/types.h>

class ExitHold {
public:
    // Holds pid for hold from the moment it begins to exit.
    ExitHold(pid_t pid, std::chrono::milliseconds hold);
    // Ends a hold still under way: the process goes on and ends.
    ~ExitHold();
    ExitHold(const ExitHold&) = delete;
    ExitHold& operator=(const ExitHold&) = delete;

    // Empty when the process is held; otherwise why it is not.
    const std::string& Problem() const { return problem_; }

private:
    pid_t tracer_ = -1;
    std::string problem_;
};
