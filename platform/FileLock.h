#pragma once
// An exclusive lock on a file for one running program (flock, which also holds on a shared
// network folder). The lock belongs to this process alone: it is not passed to child programs,
// and it ends with the object or with the process, also when the process is killed, so no
// stale lock is ever left behind. The lock file itself stays; it holds nothing.

#include <QString>

class FileLock {
public:
    enum Result { Locked, InUse, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and takes the lock without waiting: InUse when
    // another program (or another FileLock) holds it, Failed when the file cannot be opened.
    Result TryLock(const QString& path);
    // As TryLock, but waits up to waitMs for another holder to let go.
    Result Lock(const QString& path, int waitMs);
    void Unlock();
    bool IsLocked() const { return fd_ >= 0; }
    // Why the last TryLock failed.
    const QString& Problem() const { return problem_; }

private:
    int fd_ = -1;
    QString problem_;
};

// The lock file that guards the writes of a file: "<file>.lock" beside the file that path
// names through its symbolic links (LinkedFile in AtomicFile.h), so that every link to one
// file shares one lock. Beside path itself when its links cannot be followed; a write of it
// fails then anyway.
QString LockFileFor(const QString& path);
