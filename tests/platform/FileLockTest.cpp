/*
 * Takes locks through separate FileLock objects, within a process and across processes, and checks
 * who gets them, how long Lock waits and which paths are refused. A lock ends with Unlock, with
 * its object or with the process that holds it. Each test works in a fresh temporary folder, so no
 * lock file carries over.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "FileLock.h"

namespace {

class FileLockTest : public testing::Test {
protected:
    QString LockPath() const { return dir_.path() + "/factory.ini.lock"; }
    QTemporaryDir dir_;
};

TEST_F(FileLockTest, OneHolderAtATime) {
    FileLock first;
    ASSERT_EQ(first.TryLock(LockPath()), FileLock::Locked);
    EXPECT_TRUE(first.IsLocked());
    {
        FileLock second;
        // Two objects in the same process already exclude each other, so the lock belongs to the
        // object and not to the process.
        EXPECT_EQ(second.TryLock(LockPath()), FileLock::InUse);
        EXPECT_FALSE(second.IsLocked());
        first.Unlock();
        EXPECT_EQ(second.TryLock(LockPath()), FileLock::Locked);
    }
    // Released with its object.
    EXPECT_EQ(first.TryLock(LockPath()), FileLock::Locked);
}

TEST_F(FileLockTest, LockWaitsForTheHolderToLetGoButNoLonger) {
    FileLock holder;
    ASSERT_EQ(holder.TryLock(LockPath()), FileLock::Locked);
    FileLock waiter;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(waiter.Lock(LockPath(), 100), FileLock::InUse);
    EXPECT_GE(clock.elapsed(), 100);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.Unlock();
    });
    // EXPECT rather than ASSERT lets a failure still reach join(); destroying a joinable thread
    // would end the program.
    EXPECT_EQ(waiter.Lock(LockPath(), 5000), FileLock::Locked);
    release.join();
}

TEST_F(FileLockTest, LockFileThatCannotBeCreatedSaysWhy) {
    FileLock lock;
    EXPECT_EQ(lock.TryLock(dir_.path() + "/missing-folder/factory.ini.lock"), FileLock::Failed);
    EXPECT_FALSE(lock.Problem().isEmpty());
    EXPECT_FALSE(lock.IsLocked());
}

TEST_F(FileLockTest, LockFileThatIsAFifoIsRefusedWithoutWaiting) {
    // Opening a FIFO normally blocks until its other end is opened, and nobody opens it here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(LockPath()).constData(), 0600), 0);
    FileLock lock;
    EXPECT_EQ(lock.TryLock(LockPath()), FileLock::Failed);
    EXPECT_EQ(lock.Problem(), "not a regular file");
    EXPECT_FALSE(lock.IsLocked());
}

TEST_F(FileLockTest, ProgramStartedWhileLockedDoesNotKeepTheLock) {
    FileLock lock;
    ASSERT_EQ(lock.TryLock(LockPath()), FileLock::Locked);
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    // The child still runs at this point, so a lock file descriptor it had inherited could keep
    // the lock taken.
    lock.Unlock();
    FileLock other;
    EXPECT_EQ(other.TryLock(LockPath()), FileLock::Locked);
    child.kill();
    child.waitForFinished();
}

TEST_F(FileLockTest, KilledHolderLeavesNoStaleLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        FileLock lock;
        const char state = lock.TryLock(LockPath()) == FileLock::Locked ? 'L' : 'F';
        (void)!write(ready[1], &state, 1);
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting gives end of file
    // instead of a read that hangs.
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    ASSERT_EQ(state, 'L');
    FileLock lock;
    EXPECT_EQ(lock.TryLock(LockPath()), FileLock::InUse);
    kill(holder, SIGKILL);
    // Once the child is reaped its descriptors are closed, so the next TryLock cannot race with
    // the kill.
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(lock.TryLock(LockPath()), FileLock::Locked);
}

}  // namespace
