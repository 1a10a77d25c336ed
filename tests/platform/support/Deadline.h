#pragma once
// A deadline for a test step that a fault could keep from ever ending (a read blocked on a
// FIFO, a window thread caught in a second run): the test then fails at once and says why,
// instead of hanging until the test runner's time limit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Deadline {
public:
    // why says what kept the step when its time is up; then release is called on the
    // deadline's own thread, every 20 ms until Stop, to free the step (a FIFO's other end
    // opened, a process killed), so that the test fails with its own checks.
    Deadline(std::string why, std::function<void()> release);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // The step must be over within limit from now; an earlier time set before stays. Any
    // thread may call it, also after Stop (then nothing happens).
    void Start(std::chrono::duration<double> limit);
    // The step is over. True when it was before its time.
    bool Stop();

    // A step still not over this long after its release began is stuck where the release does
    // not reach: the test program ends with why.
    static constexpr std::chrono::seconds ReleaseGrace{5};

private:
    using Clock = std::chrono::steady_clock;
    void Watch();

    const std::string why_;
    const std::function<void()> release_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool over_ = false;
    bool passed_ = false;
    Clock::time_point due_;
    std::thread watcher_;
};
