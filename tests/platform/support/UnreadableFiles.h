#pragma once
// Things in the place of a file that the tool reads, none of which it may read: a FIFO with no
// writer (opening it for reading blocks), a link to /dev/zero (endless), a folder and a regular
// file one byte longer than the reader's bound (sparse, so it costs no disk).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

enum class SpecialFile { Fifo, DevZero, Folder, OverLong };

// Every kind, with a name for test messages.
struct SpecialFileCase {
    SpecialFile kind;
    const char* name;
};
const std::vector<SpecialFileCase>& SpecialFileCases();

// Puts a special file of that kind at path (its folder created, anything there before
// removed); false when it cannot be made. limit is the reader's bound for OverLong.
bool MakeSpecialFile(const QString& path, SpecialFile kind, std::int64_t limit);

// Runs f, which reads the special files at paths. Should f still run after PromptSeconds, every
// FIFO among them gets a writer that comes and goes, so that a reader stuck in opening one goes
// on (to an empty FIFO): the test then fails instead of hanging. True when f returned before.
bool ReadsWithoutBlocking(const QStringList& paths, const std::function<void()>& f);

// What running f cost: its wall time and how far its peak resident memory rose above the
// resident memory at its start (whatever earlier work in the process had reached).
struct RunCost {
    double seconds = 0;
    long peakGrowthKiB = 0;
};
RunCost MeasureRun(const std::function<void()>& f);

// A reader that refuses a special file does so at once and holds none of it.
constexpr double PromptSeconds = 5;
constexpr long SmallGrowthKiB = 64 * 1024;
