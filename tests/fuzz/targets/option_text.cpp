// The command line: the input, cut at NUL bytes, is the argument list of DM4. Arguments
// with "@" name option files, which the fuzzer does not control; option_file covers those.

#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"DM4"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& arg : args)
        if (std::strchr(arg.c_str(), '@') == nullptr)
            argv.push_back(arg.data());
    ProgramOptions options{};
    options.IntelHexFileName = "";
    ParseCommandLine(int(argv.size()), argv.data(), &options);
    return 0;
}
