// Benchmark of the option parser, run by hand (not a test): each input is parsed at two sizes
// ten times apart; the parse is linear when the second takes about ten times as long as the
// first. The parser's own messages go to /dev/null, the figures to standard error.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Seconds that `parse` takes with standard output sent to /dev/null; *result gets its result.
double Time(const std::function<int()>& parse, int* result)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const auto begin = Clock::now();
    *result = parse();
    std::fflush(stdout);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    return seconds;
}

int ParseText(const std::string& text)
{
    std::string copy = text;
    ProgramOptions options = dm4test::ConsoleDefaults();
    return ParseOptions(copy, &options);
}

int ParseArguments(std::vector<std::string> args)
{
    args.insert(args.begin(), "DM4");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    ProgramOptions options = dm4test::ConsoleDefaults();
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
}

struct Input {
    const char* Name;
    size_t Count;  // of the smaller size
    std::function<int(size_t count)> Parse;
};

}  // namespace

int main()
{
    dm4test::TempDir dir;
    const std::string optionFile = dir.file("long.cfg");
    const Input inputs[] = {
        {"option-file line: /P= and RD16(1, entries", 10000,
         [&](size_t n) {
             dm4test::WriteFile(optionFile, "/P=" + Repeat("RD16(1,", n) + "\n");
             ProgramOptions options = dm4test::ConsoleDefaults();
             return ReadOptionFile(optionFile.c_str(), &options);
         }},
        {"command line: /P= and RD16(1, arguments", 11400,
         [](size_t n) {
             std::vector<std::string> args(n + 1, "RD16(1,");
             args[0] = "/P=";
             return ParseArguments(args);
         }},
        {"command line: /P=WR16(1,2) arguments", 114000,
         [](size_t n) { return ParseArguments(std::vector<std::string>(n, "/P=WR16(1,2)")); }},
        {"/I=fw.hex followed by /a", 160000, [](size_t n) { return ParseText("/I=fw.hex" + Repeat("/a", n)); }},
        {"/B=1 repeated", 130000, [](size_t n) { return ParseText(Repeat("/B=1", n)); }},
    };
    std::fprintf(stderr, "%-42s %10s %10s %10s %10s %8s\n", "input", "entries", "seconds", "entries", "seconds",
                 "ratio");
    for (const Input& input : inputs) {
        int small = 0;
        int large = 0;
        const double smallSeconds = Time([&] { return input.Parse(input.Count); }, &small);
        const double largeSeconds = Time([&] { return input.Parse(10 * input.Count); }, &large);
        std::fprintf(stderr, "%-42s %10zu %10.3f %10zu %10.3f %8.1f   (results %d, %d)\n", input.Name, input.Count,
                     smallSeconds, 10 * input.Count, largeSeconds, largeSeconds / smallSeconds, small, large);
    }
    std::fprintf(stderr, "goal: a ratio of about 10 (linear); a quadratic parse gives about 100\n");
    return 0;
}
