// DM4's input and output files with something else in their place: a FIFO (with or without
// its other end held open), a link to one, a device or a folder. Each gets the error of a file
// that cannot be opened, with its exit status and result code, at once: nothing is read from
// it or written into it, and the run never waits on it.

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChipFixture.h"
#include "HexWriter.h"

using namespace programming_test;

namespace {

// A run that waited on one of them is killed after this long and fails.
constexpr int RunLimitMs = 30000;

enum class Kind { Fifo, HeldFifo, LinkToFifo, DevNull, DevZero, Folder };

struct KindCase {
    Kind kind;
    const char* name;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string CaseName(const testing::TestParamInfo<KindCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

// Something other than a regular file at a path. For a held FIFO the test keeps its other
// end open: a reader for a file that DM4 writes, a writer for one that it reads.
class SpecialPath {
public:
    SpecialPath(const std::string& path, Kind kind, bool dm4Writes)
    {
        const std::string fifo = kind == Kind::LinkToFifo ? path + ".fifo" : path;
        switch (kind) {
        case Kind::Fifo:
        case Kind::HeldFifo:
        case Kind::LinkToFifo:
            made_ = mkfifo(fifo.c_str(), 0600) == 0 && (fifo == path || symlink(fifo.c_str(), path.c_str()) == 0);
            break;
        case Kind::DevNull:
        case Kind::DevZero:
            made_ = symlink(kind == Kind::DevNull ? "/dev/null" : "/dev/zero", path.c_str()) == 0;
            break;
        case Kind::Folder:
            made_ = mkdir(path.c_str(), 0700) == 0;
            break;
        }
        if (made_ && kind == Kind::HeldFifo) {
            // Opening the reading end read-write holds a writer without waiting for a reader.
            held_ = open(fifo.c_str(), (dm4Writes ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
            made_ = held_ >= 0;
        }
        isReader_ = dm4Writes;
    }
    ~SpecialPath()
    {
        if (held_ >= 0)
            close(held_);
    }
    bool Made() const { return made_; }
    // Bytes that DM4 wrote into the held FIFO.
    size_t Received()
    {
        size_t total = 0;
        char buffer[4096];
        ssize_t got = 0;
        while (held_ >= 0 && isReader_ && (got = read(held_, buffer, sizeof buffer)) > 0)
            total += static_cast<size_t>(got);
        return total;
    }

private:
    bool made_ = false;
    bool isReader_ = false;
    int held_ = -1;
};

const char* const ReadBackFailed = "ERROR CODE : 0036  Creating binary file for read back date failed";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

sim::SimChipConfig TargetZero()
{
    sim::SimChipConfig config;
    config.target = 0;
    return config;
}

const KindCase InputKinds[] = {
    {Kind::Fifo, "FIFO without writer"}, {Kind::HeldFifo, "FIFO with writer"}, {Kind::LinkToFifo, "link to a FIFO"},
    {Kind::DevZero, "/dev/zero"},        {Kind::Folder, "folder"},
};

class Dm4InputKinds : public testing::TestWithParam<KindCase> {};

TEST_P(Dm4InputKinds, AnInputHexFileMustBeARegularFile)
{
    ChipOnPort port(TargetZero());
    SpecialPath input(port.file("in.hex"), GetParam().kind, false);
    ASSERT_TRUE(input.Made());
    const auto run = port.RunDm4({"/I=in.hex", "/T=0", "/F=20"}, RunLimitMs);
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
    EXPECT_TRUE(EndsWith(run.Output, "\n### Can't open file: in.hex ###\n### (438) Wrong parameters on commandline ###"))
        << run.Output;
    EXPECT_TRUE(port.chip().InBootRom());
    EXPECT_TRUE(port.chip().Mails().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Dm4InputKinds, testing::ValuesIn(InputKinds), CaseName);

const KindCase OutputKinds[] = {
    {Kind::Fifo, "FIFO without reader"}, {Kind::HeldFifo, "FIFO with reader"}, {Kind::LinkToFifo, "link to a FIFO"},
    {Kind::DevNull, "/dev/null"},        {Kind::Folder, "folder"},
};

class Dm4OutputKinds : public testing::TestWithParam<KindCase> {};

TEST_P(Dm4OutputKinds, AReadBackFileMustBeARegularFileOrANewOne)
{
    ChipOnPort port(TargetZero());
    SpecialPath output(port.file("out.bin"), GetParam().kind, true);
    ASSERT_TRUE(output.Made());
    const auto run = port.RunDm4({"/READ=(out.bin,0x80000,0x100)", "/T=0", "/F=20"}, RunLimitMs);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(Contains(run.Output, ReadBackFailed)) << run.Output;
    EXPECT_EQ(output.Received(), 0u);
    EXPECT_EQ(port.chip().MailCount(3 /* READ_MEM16_REQ */), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Dm4OutputKinds, testing::ValuesIn(OutputKinds), CaseName);

TEST(Dm4FileKinds, DumpBinMustBeARegularFileOrANewOne)
{
    for (Kind kind : {Kind::Fifo, Kind::HeldFifo}) {
        ChipOnPort port(TargetZero());
        WriteHexFile(port.file("IMAGE.HEX"), {{0x80000, Pattern(0x400)}});
        SpecialPath dump(port.file("Dump.bin"), kind, true);
        ASSERT_TRUE(dump.Made());
        const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=0", "/F=20", "/DUMP=1"}, RunLimitMs);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_TRUE(Contains(run.Output, "CRC32 OK")) << run.Output;
        EXPECT_TRUE(Contains(run.Output, ReadBackFailed)) << run.Output;
        EXPECT_EQ(dump.Received(), 0u);
    }
}

const char* const LogFailed = "\n0008  Attempt to rewrite log file failed";

TEST(Dm4FileKinds, ALogThatIsNoRegularFileIsNamedOnTheConsoleAndTheRunGoesOn)
{
    const KindCase kinds[] = {{Kind::Fifo, "FIFO without reader"}, {Kind::HeldFifo, "FIFO with reader"},
                              {Kind::Folder, "folder"}};
    for (const KindCase& c : kinds) {
        ChipOnPort port(TargetZero());
        WriteHexFile(port.file("IMAGE.HEX"), {{0x80000, Pattern(0x400)}});
        SpecialPath log(port.file("Dm4.log"), c.kind, true);
        ASSERT_TRUE(log.Made()) << c.name;
        const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=0", "/F=20", "/DEBUG=1"}, RunLimitMs);
        EXPECT_EQ(run.ExitCode, 0) << c.name << run.Output;
        EXPECT_TRUE(Contains(run.Output, "\nTHREAD BEGIN" + std::string(LogFailed) + "\n")) << c.name << run.Output;
        EXPECT_TRUE(Contains(run.Output, "ERROR CODE : 0000  Success")) << c.name << run.Output;
        EXPECT_EQ(log.Received(), 0u) << c.name;
    }
}

}  // namespace
