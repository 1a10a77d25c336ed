#pragma once
// Support for the fuzz targets. Each target is one file in targets/ that defines
// LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize); it is built either with
// libFuzzer (clang, MX7_FUZZ) or with ReplayMain.cpp, which feeds it the files of its corpus.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

// The input as a file that lives in memory while this object lives; path() names it for
// code that opens files by name.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Sends standard output to /dev/null: the parsers print their messages there, which would
// only slow the fuzzing down.
void SilenceStandardOutput();

// A property of the input's handling that must hold: when it does not, the run ends at once,
// so that the fuzzer keeps the input as a finding.
void Check(bool condition);

}  // namespace fuzz
