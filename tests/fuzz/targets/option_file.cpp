// Option files: the input is the content of an option file named on the command line.

#include <string>

#include "CommandLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::MemoryFile file(data, size);
    std::string program = "DM4";
    std::string argument = "@" + file.path();
    char* argv[] = {program.data(), argument.data()};
    ProgramOptions options{};
    options.IntelHexFileName = "";
    ParseCommandLine(2, argv, &options);
    return 0;
}
