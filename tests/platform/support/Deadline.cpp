/*
 * Runs a watcher thread that sleeps until a step's due time or until Stop wakes it. Start can only
 * bring the due time forward; Stop sets over_, joins the watcher and tells whether the time had
 * run out. Once it has, the watcher calls release again and again until Stop.
 */
#include "Deadline.h"

#include <cstdio>
#include <cstdlib>

// watcher_ is the last member, so everything its thread uses exists before Watch runs.
Deadline::Deadline(std::string why, std::function<void()> release)
    : why_(std::move(why)), release_(std::move(release)), watcher_([this] { Watch(); })
{
}

Deadline::~Deadline()
{
    Stop();
}

void Deadline::Start(std::chrono::duration<double> limit)
{
    const Clock::time_point due = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ && due_ <= due)
            return;
        started_ = true;
        due_ = due;
    }
    changed_.notify_all();
}

bool Deadline::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        over_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    // Needs no lock: the only thread that writes passed_ has been joined.
    return !passed_;
}

void Deadline::Watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!over_ && !(started_ && Clock::now() >= due_)) {
        if (started_)
            changed_.wait_until(lock, due_);
        else
            changed_.wait(lock);
    }
    if (over_)
        return;
    passed_ = true;
    std::fprintf(stderr, "Deadline passed: %s\n", why_.c_str());
    const Clock::time_point giveUp = Clock::now() + ReleaseGrace;
    while (!over_) {
        if (Clock::now() >= giveUp) {
            std::fprintf(stderr, "Still not over after its release, the test program ends: %s\n", why_.c_str());
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        // Unlocked while release runs, so that Stop can set over_ meanwhile.
        lock.unlock();
        if (release_)
            release_();
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return over_; });
    }
}
