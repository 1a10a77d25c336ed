#pragma once
// Things in the place of a file that the tool writes, none of which it may write or empty: a
// FIFO without a reader (opening it for writing waits for one), a FIFO whose reader the test
// holds, a link to a FIFO, links to /dev/null and /dev/full, a folder and a link to a folder.

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

enum class UnwritableFile { FifoWithoutReader, FifoWithReader, LinkToFifo, DevNull, DevFull, Folder, LinkToFolder };

// Every kind, with a name for test messages.
struct UnwritableFileCase {
    UnwritableFile kind;
    const char* name;
};
const std::vector<UnwritableFileCase>& UnwritableFileCases();

// A writer that stays stuck on the FIFO this long is released (see RunsWithoutBlocking). Far
// above what one open and write take, even on a loaded machine.
constexpr int BlockedWriterSeconds = 10;

// One such thing at a path (anything there before is removed; what a link points at lies
// beside it), watched while it lives.
class UnwritableTarget {
public:
    UnwritableTarget(const QString& path, UnwritableFile kind);
    ~UnwritableTarget();
    UnwritableTarget(const UnwritableTarget&) = delete;
    UnwritableTarget& operator=(const UnwritableTarget&) = delete;

    // False when it could not be made.
    bool Made() const { return made_; }
    // Runs f. Should f still run after BlockedWriterSeconds, the FIFO's reading end is opened
    // and drained until f returns, so that a writer stuck in opening the FIFO or in writing to
    // its full pipe goes on: the test then fails instead of hanging. True when f returned
    // before that.
    bool RunsWithoutBlocking(const std::function<void()>& f);
    // Nothing reached the FIFO, and the path is still what was made (a folder still empty).
    bool Untouched();

private:
    // Reads whatever waits in the FIFO through fd; the bytes count as written.
    void Drain(int fd);

    QString path_;
    QString fifo_;     // the FIFO, for the kinds with one
    QString pointee_;  // where a link points
    UnwritableFile kind_;
    bool made_ = false;
    int reader_ = -1;  // the reader that the test holds
    std::atomic<long> written_{0};
};
