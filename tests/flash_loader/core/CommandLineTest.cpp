/*
 * Drives the option parser at three levels: ParseOptions on a single text, ParsePatchCode on patch
 * entries, and ParseCommandLine on an argument list with option files. Tests that fill an options
 * record start from fresh defaults, run the parser while stdout is captured, then compare the
 * returned number, the printed text and the fields that should or should not have changed. Tables
 * of cases feed the parameterised suites, and the temporary folder fixtures supply real files.
 * Some options set globals instead of record fields, so those must be reset between cases.
 * Expected messages are matched character by character, spelling included.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "CommandLine.h"
#include "TestSupport.h"

using dm4test::CapturedStdout;
using dm4test::ConsoleDefaults;
using dm4test::TempDir;
using dm4test::WriteFile;

namespace {

// Runs ParseOptions on a copy of `text`; returns the result and what was printed.
std::pair<int, std::string> Parse(const std::string& text, ProgramOptions* options)
{
    // The parser works on its own string, so whatever it does to the text cannot reach the case
    // table.
    std::string copy = text;
    CapturedStdout out;
    // The capture must exist before this call, and its text may be read only after the call has
    // returned.
    const int result = ParseOptions(copy, options);
    return {result, out.text()};
}

// Number is the return value of ParseOptions and tells failures of one option apart: "/I=" gives
// 445 for an empty name, but 438 for a file that cannot be opened.
struct FailureCase {
    std::string Text;
    int Number;
    std::string Message;
};

class OptionFailureTest : public testing::TestWithParam<FailureCase> {};

// Both the number and the whole printed text must match, so a change of wording, or an extra line
// printed on the way, fails the case.
TEST_P(OptionFailureTest, ReportsTheOptionsOwnTextAndNumber)
{
    ProgramOptions options = ConsoleDefaults();
    const auto [result, printed] = Parse(GetParam().Text, &options);
    EXPECT_EQ(result, GetParam().Number);
    EXPECT_EQ(printed, GetParam().Message);
}

// Messages quote the text after blanks are removed and letters raised, so "/b=1 /c" is reported as
// "/B=1/C", while a hex file name keeps its case. The /STARTADDRESS message quotes from the
// failing option onwards, not the /B=9600 before it. The last two cases mark the limit on a name's
// length: 29 letters after the slash give 328 without a message, 28 letters are still looked up
// and end as unknown, 737.
INSTANTIATE_TEST_SUITE_P(
    EveryOption, OptionFailureTest,
    testing::Values(
        FailureCase{"/B=fast", 346, "\n### Error in paramter /B=?? ###"},
        FailureCase{"/C=", 365, "\n### Error in paramter /C=?? ###"},
        FailureCase{"/F=x", 396, "\n### Error in paramter /F=?? ###"},
        FailureCase{"/READ=(out.bin,10)", 418,
                    "\n### Error in paramter /READ() ###\nSYNTAX:\n/READ=(FileName,StartAddress,Size)\nERROR:\n"
                    "/READ=(OUT.BIN,10)"},
        FailureCase{"/READ=(,1,2)", 418,
                    "\n### Error in paramter /READ() ###\nSYNTAX:\n/READ=(FileName,StartAddress,Size)\nERROR:\n"
                    "/READ=(,1,2)"},
        FailureCase{"/I=", 445, "\n### Error in paramter /I= ###"},
        FailureCase{"/I=no-such-file.hex", 438, "\n### Can't open file: no-such-file.hex ###"},
        FailureCase{"/T=x", 461, "\n### Error in paramter /T=?? ###"},
        FailureCase{"/US=x", 507, "\n### Error in paramter /US=?? ###"},
        FailureCase{"/DUMP=x", 531, "\n### Error in paramter /DUMP=?? ###"},
        FailureCase{"/RAM=x", 555, "\n### Error in paramter /RAM=?? ###"},
        FailureCase{"/DEBUG=x", 595, "\n### Error in paramter /DEBUG=?? ###"},
        FailureCase{"/P=", 631, "\n### Error in paramter /P= ###"},
        FailureCase{"/P=XYZ", 625, "\n### Error in paramter /P= ###"},
        FailureCase{"/BUSMON=x", 655, "\n### Error in paramter /BUSMON=?? ###"},
        FailureCase{"/RTSBOOTCTRL=x", 679, "\n### Error in paramter /RTSBOOTCTRL=?? ###"},
        FailureCase{"/RESETMODE=x", 707, "\n### Error in paramter /ResetMode=?? ###"},
        FailureCase{"/B=9600 /STARTADDRESS=", 727,
                    "\n### Error in paramter /STARTADRRESS ###\nSYNTAX:\n//StartAddress=<ADDRESS>\nERROR:\n"
                    "/STARTADDRESS="},
        FailureCase{"/X=1", 737, "\n### Error unknown parameter /X ###"},
        FailureCase{"/b=1 /c", 317, "\n### missing '=' in /B=1/C "},
        FailureCase{"/ABCDEFGHIJKLMNOPQRSTUVWXYZABC=1", 328, ""},
        FailureCase{"/ABCDEFGHIJKLMNOPQRSTUVWXYZAB=1", 737,
                    "\n### Error unknown parameter /ABCDEFGHIJKLMNOPQRSTUVWXYZAB ###"}));

// Check runs on the record after the parse has returned 0. Message defaults to empty, which
// demands silence; a case that sets it describes a value that is reported but does not fail the
// parse.
struct EffectCase {
    std::string Text;
    std::function<void(const ProgramOptions&)> Check;
    std::string Message = "";
};

class OptionEffectTest : public testing::TestWithParam<EffectCase> {
protected:
    void SetUp() override
    {
        // These are globals, not fields of the record, so they outlive a test. Without the reset,
        // the /DEBUG=1 case, which expects AutoLogName to be false, could see the true left behind
        // by /DEBUG=6.
        BusMonOn = RtsBootCtrlOn = AutoLogName = false;
    }
};

TEST_P(OptionEffectTest, AppliesTheOption)
{
    ProgramOptions options = ConsoleDefaults();
    // Starting from the sector method makes a change visible for /US=0, and lets the /US=2 case
    // prove that an unsupported value leaves the method alone.
    options.OnlyProgramInUseRegions = SECTOR_ERASE_METHOD;
    // The set upper bits show that /RESETMODE replaces only the low part: 2 gives 0xF2, 3 followed
    // by 1 gives 0xF1 and not 0xF3, and the rejected 4 leaves 0xF0.
    options.OptionalConfig = 0xF0;
    const auto [result, printed] = Parse(GetParam().Text, &options);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, GetParam().Message);
    GetParam().Check(options);
}

// Several cases pin down how loosely values are read. Blanks inside a number vanish, so "4608 00"
// is 460800. /F=0 and /F=33 both end at the 10.368 MHz setting, and /RAM=5 is stored as 1. /DUMP=0
// clears the file name set by an earlier /DUMP=1, but /DEBUG=0 does not undo /DEBUG=1. Text
// without any option succeeds and leaves the baud rate at its default.
INSTANTIATE_TEST_SUITE_P(
    EveryOption, OptionEffectTest,
    testing::Values(
        EffectCase{"/B=9600", [](const ProgramOptions& o) { EXPECT_EQ(o.Baudrate, 9600u); }},
        EffectCase{"/b = 4608 00", [](const ProgramOptions& o) { EXPECT_EQ(o.Baudrate, 460800u); }},
        EffectCase{"/B=115200/C=5",
                   [](const ProgramOptions& o) {
                       // No blank is needed between options: the slash of "/C" ends the baud rate.
                       EXPECT_EQ(o.Baudrate, 115200u);
                       EXPECT_EQ(o.Comport, 5u);
                   }},
        EffectCase{"/F=10", [](const ProgramOptions& o) { EXPECT_EQ(o.TargetFreq, FREQ_10_368MHZ); }},
        EffectCase{"/F=0", [](const ProgramOptions& o) { EXPECT_EQ(o.TargetFreq, FREQ_10_368MHZ); }},
        EffectCase{"/F=33", [](const ProgramOptions& o) { EXPECT_EQ(o.TargetFreq, FREQ_10_368MHZ); }},
        EffectCase{"/F=20", [](const ProgramOptions& o) { EXPECT_EQ(o.TargetFreq, FREQ_20_736MHZ); }},
        EffectCase{"/F=24", [](const ProgramOptions& o) { EXPECT_EQ(o.TargetFreq, FREQ_24MHZ); }},
        EffectCase{"/T=9", [](const ProgramOptions& o) { EXPECT_EQ(o.Target, 9u); }},
        EffectCase{"/US=0",
                   [](const ProgramOptions& o) {
                       // The /US value sets two fields at once, the erase method and the info
                       // block flag. Values 3 and 5 set the flag, while 0, 4 and 6 leave it at 0.
                       EXPECT_EQ(o.OnlyProgramInUseRegions, CHIP_ERASE_METHOD);
                       EXPECT_EQ(o.DontChangeInfoBlocks, 0u);
                   }},
        EffectCase{"/US=3",
                   [](const ProgramOptions& o) {
                       EXPECT_EQ(o.OnlyProgramInUseRegions, SECTOR_ERASE_METHOD);
                       EXPECT_EQ(o.DontChangeInfoBlocks, 1u);
                   }},
        EffectCase{"/US=4",
                   [](const ProgramOptions& o) {
                       EXPECT_EQ(o.OnlyProgramInUseRegions, PATCH_ERASE_METHOD);
                       EXPECT_EQ(o.DontChangeInfoBlocks, 0u);
                   }},
        EffectCase{"/US=5",
                   [](const ProgramOptions& o) {
                       EXPECT_EQ(o.OnlyProgramInUseRegions, PATCH_ERASE_METHOD);
                       EXPECT_EQ(o.DontChangeInfoBlocks, 1u);
                   }},
        EffectCase{"/US=6",
                   [](const ProgramOptions& o) {
                       EXPECT_EQ(o.OnlyProgramInUseRegions, SKIP_ERASE_METHOD);
                       EXPECT_EQ(o.DontChangeInfoBlocks, 0u);
                   }},
        EffectCase{"/US=2/B=9600",
                   [](const ProgramOptions& o) {
                       // The unsupported value is only reported; parsing goes on, so the /B behind
                       // it still takes effect.
                       EXPECT_EQ(o.OnlyProgramInUseRegions, SECTOR_ERASE_METHOD);
                       EXPECT_EQ(o.Baudrate, 9600u);
                   },
                   "\n### Unsupported value /US=2 ###"},
        EffectCase{"/DUMP=1", [](const ProgramOptions& o) { EXPECT_STREQ(o.ReadBackBinFileName, "Dump.bin"); }},
        EffectCase{"/DUMP=1/DUMP=0", [](const ProgramOptions& o) { EXPECT_EQ(o.ReadBackBinFileName, nullptr); }},
        EffectCase{"/RAM=5", [](const ProgramOptions& o) { EXPECT_EQ(o.FlashMemoryIsRAM, 1u); }},
        EffectCase{"/DEBUG=1",
                   [](const ProgramOptions& o) {
                       EXPECT_EQ(o.MailLogSetup, LogOn);
                       EXPECT_FALSE(AutoLogName);
                   }},
        EffectCase{"/DEBUG=6",
                   [](const ProgramOptions& o) {
                       // Value 6 turns on logging, the automatic log name and the raw data log
                       // together, whereas value 1 gives logging without the automatic name.
                       EXPECT_EQ(o.MailLogSetup, LogOn);
                       EXPECT_TRUE(AutoLogName);
                       EXPECT_EQ(o.DebugRawDataLogOn, 1u);
                   }},
        EffectCase{"/DEBUG=8", [](const ProgramOptions& o) { EXPECT_EQ(o.MailLogSetup, DontLogLargeData); }},
        EffectCase{"/DEBUG=1/DEBUG=0", [](const ProgramOptions& o) { EXPECT_EQ(o.MailLogSetup, LogOn); }},
        EffectCase{"/BUSMON=1/RTSBOOTCTRL=7",
                   [](const ProgramOptions&) {
                       // Any check on exactly 1 would break this case, because 7 must switch the
                       // option on too.
                       EXPECT_TRUE(BusMonOn);
                       EXPECT_TRUE(RtsBootCtrlOn);
                   }},
        EffectCase{"/BUSMON=1/BUSMON=0", [](const ProgramOptions&) { EXPECT_FALSE(BusMonOn); }},
        EffectCase{"/RESETMODE=2", [](const ProgramOptions& o) { EXPECT_EQ(o.OptionalConfig, 0xF2u); }},
        EffectCase{"/RESETMODE=3/RESETMODE=1", [](const ProgramOptions& o) { EXPECT_EQ(o.OptionalConfig, 0xF1u); }},
        EffectCase{"/RESETMODE=4", [](const ProgramOptions& o) { EXPECT_EQ(o.OptionalConfig, 0xF0u); },
                   "\n### /ResetMode=4   (4) out of range ###"},
        EffectCase{"/STARTADDRESS=ff0000",
                   [](const ProgramOptions& o) {
                       // The address is read as hexadecimal without a prefix, and a separate flag
                       // records that one was given.
                       EXPECT_EQ(o.HardCodedStartAddress, 0xFF0000u);
                       EXPECT_EQ(o.StartAddressIsHardCoded, 1u);
                   }},
        EffectCase{"/READ=(Out.Bin,100,2000)",
                   [](const ProgramOptions& o) {
                       // Start and size are hexadecimal, so 100 and 2000 become 0x100 and 0x2000,
                       // and the file name keeps its mixed case.
                       EXPECT_STREQ(o.ReadBackBinFileName, "Out.Bin");
                       EXPECT_EQ(o.ReadBackStartAddress, 0x100u);
                       EXPECT_EQ(o.ReadBackSize, 0x2000u);
                   }},
        EffectCase{"/read=(/tmp/Dir/Out.bin,0,10)/B=9600",
                   [](const ProgramOptions& o) {
                       // Slashes inside the parentheses belong to the path; the next option starts
                       // only after the closing one.
                       EXPECT_STREQ(o.ReadBackBinFileName, "/tmp/Dir/Out.bin");
                       EXPECT_EQ(o.ReadBackSize, 0x10u);
                       EXPECT_EQ(o.Baudrate, 9600u);
                   }},
        EffectCase{"no option here", [](const ProgramOptions& o) { EXPECT_EQ(o.Baudrate, 115200u); }}));

// Only the file with a blank in its name is created for each test. A test that needs plainHex has
// to write it itself.
class HexFileOptionTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(hex, ":00000001FF\n"); }
    // Must stay declared before the two names: members are initialised in declaration order, and
    // both initialisers call dir.file.
    TempDir dir;
    std::string hex = dir.file("Fw Image.hex");
    std::string plainHex = dir.file("Fw.Hex");
};

// The path itself is full of slashes, so the parser has to tell a folder separator from the start
// of "/US=". If it cut too early the file would not open; if it cut too late, the two options
// behind the path would be lost.
TEST_F(HexFileOptionTest, PathKeepsItsCaseAndSlashesUntilTheNextOption)
{
    WriteFile(plainHex, ":00000001FF\n");
    ProgramOptions options = ConsoleDefaults();
    const auto [result, printed] = Parse("/i=" + plainHex + "/US=1/c=3", &options);
    EXPECT_EQ(result, 0) << printed;
    EXPECT_EQ(std::string(options.IntelHexFileName), plainHex);
    EXPECT_EQ(options.OnlyProgramInUseRegions, SECTOR_ERASE_METHOD);
    EXPECT_EQ(options.Comport, 3u);
}

// The file with the blank does exist, yet the parser looks for the name without it and reports
// that shortened path. The expected text relies on the temporary folder's own path having no
// blanks.
TEST_F(HexFileOptionTest, BlanksAreRemovedSoAPathWithBlanksIsNotFound)
{
    ProgramOptions options = ConsoleDefaults();
    const std::string squeezed = dir.file("FwImage.hex");
    const auto [result, printed] = Parse("/I=" + hex, &options);
    EXPECT_EQ(result, 438);
    EXPECT_EQ(printed, "\n### Can't open file: " + squeezed + " ###");
}

// On Linux, opening a folder for reading with fopen can succeed, so a successful open alone does
// not prove that the name is a usable input file.
TEST_F(HexFileOptionTest, AFolderIsNotAnInputFile)
{
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Parse("/I=" + dir.path(), &options).first, 438);
}

TEST_F(HexFileOptionTest, LongPathIsCarriedWhole)
{
    std::string path = dir.path();
    // Each round adds 201 characters, keeping every component below the usual limit of 255. From a
    // short temporary path the loop stops between 1500 and 1700 characters, long enough to expose
    // a fixed buffer but well within the Linux path limit. create_directory makes a single level,
    // hence one call per round.
    while (path.size() < 1500) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/Fw.hex";
    WriteFile(path, ":00000001FF\n");
    ProgramOptions options = ConsoleDefaults();
    const auto [result, printed] = Parse("/I=" + path, &options);
    EXPECT_EQ(result, 0) << printed;
    EXPECT_EQ(std::string(options.IntelHexFileName), path);
}

// Entry is compared only when Found is set; cases that expect no match leave it empty.
struct PatchCase {
    std::string Text;
    const char* Found;  // keyword expected first, null for none
    PatchCodeCmd Entry;
};

class ParsePatchCodeTest : public testing::TestWithParam<PatchCase> {};

TEST_P(ParsePatchCodeTest, FindsTheFirstEntryThatScans)
{
    // The value 99 marks untouched fields. A search without a match must leave the type at 99, and
    // a match on a read keyword must replace the 99 in PatchValue with 0.
    PatchCodeCmd entry{99, 99, 99};
    const char* at = ParsePatchCode(GetParam().Text.c_str(), &entry);
    if (!GetParam().Found) {
        EXPECT_EQ(at, nullptr);
        EXPECT_EQ(entry.PatchType, 99u);
        return;
    }
    ASSERT_NE(at, nullptr);
    // rfind with position 0 can match only at the start, so this checks that the returned pointer
    // stands on the expected keyword.
    EXPECT_EQ(std::string(at).rfind(GetParam().Found, 0), 0u);
    EXPECT_EQ(entry.PatchType, GetParam().Entry.PatchType);
    EXPECT_EQ(entry.PatchAddress, GetParam().Entry.PatchAddress);
    EXPECT_EQ(entry.PatchValue, GetParam().Entry.PatchValue);
}

// Numbers are hexadecimal, and text order decides, not keyword order: RD32 wins in
// "X,RD32(10),WR16(1,2)". A write needs both numbers, so "WR16(12)" is passed over and the RD16
// behind it is found. A missing closing parenthesis does no harm once both numbers have been read.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ParsePatchCodeTest,
    testing::Values(PatchCase{"WR32(FF0054,47),WR32(FF0014,20000)", "WR32(FF0054", {PATCH_WR32, 0xFF0054, 0x47}},
                    PatchCase{"RD16(FFE124)", "RD16(", {PATCH_RD16, 0xFFE124, 0}},
                    PatchCase{"X,RD32(10),WR16(1,2)", "RD32(", {PATCH_RD32, 0x10, 0}},
                    PatchCase{"WR16(12),RD16(5)", "RD16(", {PATCH_RD16, 5, 0}},
                    PatchCase{"WR16(1234,ABCD", "WR16(", {PATCH_WR16, 0x1234, 0xABCD}},
                    PatchCase{"XYZ", nullptr, {}}, PatchCase{"", nullptr, {}}));

// Fixture for ParseCommandLine: a folder with a hex file and option files.
class ParseCommandLineTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(hex, ":00000001FF\n"); }

    // Builds an argv from the strings and runs the whole parser on it. The strings die when Run
    // returns, so a name that a test reads from the options afterwards must not point into argv.
    int Run(std::vector<std::string> args, ProgramOptions* options, std::string* printed = nullptr)
    {
        // The program name has to go in before pointers are taken, because inserting moves the
        // strings and would leave earlier data() pointers dangling.
        args.insert(args.begin(), "DM4");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        CapturedStdout out;
        const int result = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options);
        const std::string text = out.text();
        if (printed)
            *printed = text;
        return result;
    }

    TempDir dir;
    std::string hex = dir.file("IMAGE.HEX");
};

// Option files are applied before the command line's own options, whatever the argument order. The
// file's /C=1 therefore loses to "/c=5" although that stands in front of it, while its baud rate,
// which nothing overrides, remains.
TEST_F(ParseCommandLineTest, CommandLineOverridesOptionFilesWhereverItStands)
{
    WriteFile(dir.file("DM4.cfg"), "/C=1\n/B=460800\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"/c=5", "@" + dir.file("DM4.cfg"), "/i=" + hex}, &options), 0);
    EXPECT_EQ(options.Comport, 5u);
    EXPECT_EQ(options.Baudrate, 460800u);
    EXPECT_EQ(std::string(options.IntelHexFileName), hex);
}

// Files are applied in argument order and only overwrite what they mention: b.cfg replaces the
// baud rate, and the target from a.cfg survives.
TEST_F(ParseCommandLineTest, LaterOptionFileOverridesEarlierOne)
{
    WriteFile(dir.file("a.cfg"), "/B=9600 /T=5\n");
    WriteFile(dir.file("b.cfg"), "/B=19200\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@" + dir.file("a.cfg"), "@" + dir.file("b.cfg")}, &options), 0);
    EXPECT_EQ(options.Baudrate, 19200u);
    EXPECT_EQ(options.Target, 5u);
}

// A semicolon, hash or star starts a comment anywhere in a line, so /C=7, /T=4 and the /DUMP=1
// after the star have no effect. Empty lines, lines without an option and a carriage return at the
// line end are accepted.
TEST_F(ParseCommandLineTest, OptionFileCommentsAndLinesWithoutOptions)
{
    WriteFile(dir.file("opts.cfg"),
              "/B = 9600 ; fast\r\n# /C=7\n* /T=4\nplain words\n\n/F=20 # crystal\n/RAM=1*/DUMP=1\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@" + dir.file("opts.cfg")}, &options), 0);
    EXPECT_EQ(options.Baudrate, 9600u);
    EXPECT_EQ(options.Comport, COMPORT_NOT_DEFINED);
    EXPECT_EQ(options.Target, 0u);
    EXPECT_EQ(options.TargetFreq, FREQ_20_736MHZ);
    EXPECT_EQ(options.FlashMemoryIsRAM, 1u);
    EXPECT_EQ(options.ReadBackBinFileName, nullptr);
}

// Since files come first, a missing one stops the run before even the "/C=4" in front of it is
// applied. The name is relative, so the test needs a working folder without a DM4.cfg.
TEST_F(ParseCommandLineTest, MissingOptionFileStopsEverything)
{
    ProgramOptions options = ConsoleDefaults();
    std::string printed;
    EXPECT_EQ(Run({"/C=4", "@DM4.cfg", "/B=9600"}, &options, &printed), 1);
    EXPECT_EQ(printed,
              "\n### Can't open option file = DM4.cfg ###\n### (1) Wrong parameters in option file: DM4.cfg ###");
    EXPECT_EQ(options.Comport, COMPORT_NOT_DEFINED);
    EXPECT_EQ(options.Baudrate, 115200u);
}

// Lines are applied one by one: /B=9600 is kept, the failing second line ends the file, and
// neither /C=2 nor the command line's /C=9 is reached. The number in parentheses is 772 for the
// failed line, not the 461 that ParseOptions returns for a bad /T.
TEST_F(ParseCommandLineTest, FailingLineInOptionFileKeepsEarlierSettings)
{
    const std::string file = dir.file("Bad.cfg");
    WriteFile(file, "/B=9600\n/T=zz\n/C=2\n");
    ProgramOptions options = ConsoleDefaults();
    std::string printed;
    EXPECT_EQ(Run({"@" + file, "/C=9"}, &options, &printed), 1);
    EXPECT_EQ(printed, "\n### Error in paramter /T=?? ###\n### (772) Wrong parameters in option file: " + file + " ###");
    EXPECT_EQ(options.Baudrate, 9600u);
    EXPECT_EQ(options.Comport, COMPORT_NOT_DEFINED);
}

// The call returns 820 for any bad option here, and the option's own number, 346 as in the failure
// table, appears only in the message. Options in front of the failing one stay applied.
TEST_F(ParseCommandLineTest, CommandLineFailureNamesTheOptionsNumber)
{
    ProgramOptions options = ConsoleDefaults();
    std::string printed;
    EXPECT_EQ(Run({"/C=1", "/B=x"}, &options, &printed), 820);
    EXPECT_EQ(printed, "\n### Error in paramter /B=?? ###\n### (346) Wrong parameters on commandline ###");
    EXPECT_EQ(options.Comport, 1u);
}

// The pieces become "/B=9600/C=12", so a value that the shell split at blanks comes together again
// and the port is 12, not 1.
TEST_F(ParseCommandLineTest, ArgumentsAreJoinedWithoutSeparator)
{
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"/B=", "9600", "/C=", "1", "2"}, &options), 0);
    EXPECT_EQ(options.Baudrate, 9600u);
    EXPECT_EQ(options.Comport, 12u);
}

// With no name behind the sign there is no file to open, and the run must go on instead of
// failing.
TEST_F(ParseCommandLineTest, ArgumentWithBareAtSignIsIgnored)
{
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@", "/B=9600"}, &options), 0);
    EXPECT_EQ(options.Baudrate, 9600u);
}

// The name runs from the first character that is not white space up to the next white space, so "
// ignored" is dropped rather than taken as part of the path.
TEST_F(ParseCommandLineTest, OptionFileNameStartsAfterWhiteSpaceAndEndsAtWhiteSpace)
{
    WriteFile(dir.file("w.cfg"), "/B=19200\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@ " + dir.file("w.cfg") + " ignored", "/C=3"}, &options), 0);
    EXPECT_EQ(options.Baudrate, 19200u);
    EXPECT_EQ(options.Comport, 3u);
}

// The file's /DEBUG=1 is applied first, and a later /DEBUG=0 leaves the log setup as it is, even
// across the two sources.
TEST_F(ParseCommandLineTest, DebugInOptionFileStaysOnAfterDebugZero)
{
    WriteFile(dir.file("d.cfg"), "/DEBUG=1\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@" + dir.file("d.cfg"), "/DEBUG=0"}, &options), 0);
    EXPECT_EQ(options.MailLogSetup, LogOn);
}

// Repeated /P values add to the list instead of replacing it. The file's entry comes first
// although its argument stands second, followed by the three command line entries in their order.
TEST_F(ParseCommandLineTest, PatchEntriesGatheredInOrderOverFilesAndCommandLine)
{
    WriteFile(dir.file("p.cfg"), "/P=wr16(ff4000,12)\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"/P=wr32(ff0054,47),wr32(ff0014,20000)", "@" + dir.file("p.cfg"), "/p=rd32(ff0010)"}, &options),
              0);
    // Count and pointer are asserted, not merely expected, because the loop below would otherwise
    // read past the array or through null.
    ASSERT_EQ(options.PatchCodeCount, 4u);
    ASSERT_NE(options.PatchCode, nullptr);
    const PatchCodeCmd expected[] = {{PATCH_WR16, 0xFF4000, 0x12},
                                     {PATCH_WR32, 0xFF0054, 0x47},
                                     {PATCH_WR32, 0xFF0014, 0x20000},
                                     {PATCH_RD32, 0xFF0010, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options.PatchCode[i].PatchType, expected[i].PatchType) << i;
        EXPECT_EQ(options.PatchCode[i].PatchAddress, expected[i].PatchAddress) << i;
        EXPECT_EQ(options.PatchCode[i].PatchValue, expected[i].PatchValue) << i;
    }
}

// The slash of "/B" has to end the patch value, and the baud rate must still be applied.
TEST_F(ParseCommandLineTest, PatchValueEndsAtTheNextOption)
{
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"/P=RD16(FFE124)/B=9600"}, &options), 0);
    ASSERT_EQ(options.PatchCodeCount, 1u);
    EXPECT_EQ(options.PatchCode[0].PatchType, PATCH_RD16);
    EXPECT_EQ(options.PatchCode[0].PatchValue, 0u);
    EXPECT_EQ(options.Baudrate, 9600u);
}

// Without any /P the count stays 0 and the pointer null, so no empty list is handed over.
TEST_F(ParseCommandLineTest, NoPatchesLeaveTheRecordsPatchFieldsAlone)
{
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"/B=9600"}, &options), 0);
    EXPECT_EQ(options.PatchCodeCount, 0u);
    EXPECT_EQ(options.PatchCode, nullptr);
}

struct PatchListCase {
    std::string Value;
    std::vector<PatchCodeCmd> Entries;  // empty: the value holds no entry (625)
};

// The base fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PatchListTest : public ParseCommandLineTest, public testing::WithParamInterface<PatchListCase> {};

// The entries of one /P value are those that ParsePatchCode finds from one character after
// each entry found: a keyword whose first occurrence does not scan is passed over until the
// cursor has moved past that occurrence.
TEST_P(PatchListTest, EntriesAreTakenInTextOrder)
{
    ProgramOptions options = ConsoleDefaults();
    std::string printed;
    const int result = Run({"/P=" + GetParam().Value}, &options, &printed);
    if (GetParam().Entries.empty()) {
        EXPECT_EQ(result, PARSE_COMMAND_LINE_FAILED);
        EXPECT_EQ(printed, "\n### Error in paramter /P= ###\n### (625) Wrong parameters on commandline ###");
        return;
    }
    ASSERT_EQ(result, 0) << printed;
    ASSERT_EQ(options.PatchCodeCount, GetParam().Entries.size());
    for (size_t i = 0; i < GetParam().Entries.size(); ++i) {
        EXPECT_EQ(options.PatchCode[i].PatchType, GetParam().Entries[i].PatchType) << i;
        EXPECT_EQ(options.PatchCode[i].PatchAddress, GetParam().Entries[i].PatchAddress) << i;
        EXPECT_EQ(options.PatchCode[i].PatchValue, GetParam().Entries[i].PatchValue) << i;
    }
}

// In "WR16(ZZ),WR16(1,2)" the search stops at the first WR16, which does not scan, so the good one
// behind it is never seen and the value fails. With RD16(5) in between, that entry is taken, the
// cursor moves past the bad WR16, and the second one is found. "RD16(1)RD16(X)RD16(2)" ends after
// one entry for the same reason. A 0X prefix is accepted, and -1 wraps to 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Values, PatchListTest,
    testing::Values(
        PatchListCase{"WR16(ZZ),RD16(5),WR16(1,2)", {{PATCH_RD16, 5, 0}, {PATCH_WR16, 1, 2}}},
        PatchListCase{"WR16(ZZ),WR16(1,2)", {}},
        PatchListCase{"RD32(1)RD16(2)RD32(3)WR32(4,5)RD16(6)",
                      {{PATCH_RD32, 1, 0}, {PATCH_RD16, 2, 0}, {PATCH_RD32, 3, 0}, {PATCH_WR32, 4, 5},
                       {PATCH_RD16, 6, 0}}},
        PatchListCase{"WR32(0X10,-1)", {{PATCH_WR32, 0x10, 0xFFFFFFFF}}},
        PatchListCase{"WR16(WR16(1,2)", {}},
        PatchListCase{"RD16(1)RD16(X)RD16(2)", {{PATCH_RD16, 1, 0}}}));

// Reading /dev/zero would never reach an end, and opening a pipe for reading blocks until a writer
// appears. The kind of file must therefore be checked first, or this test hangs instead of
// failing.
TEST_F(ParseCommandLineTest, OptionFileThatIsNotARegularFileIsRefusedAtOnce)
{
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(name);
        ProgramOptions options = ConsoleDefaults();
        std::string printed;
        EXPECT_EQ(Run({"@" + name, "/B=9600"}, &options, &printed), PARSE_OPTION_FILE_FAILED);
        EXPECT_EQ(printed, "\n### Can't open option file = " + name + " ###\n### (1) Wrong parameters in option file: " +
                               name + " ###");
        EXPECT_EQ(options.Baudrate, 115200u);
    }
}

TEST_F(ParseCommandLineTest, OptionFileLineLongerThanTheBoundFails)
{
    // A line of exactly the bound is read; one character more fails the file, and nothing of
    // that line is applied.
    std::string atBound = "/T=5";
    // Blanks pad the line to exactly the bound without changing its meaning, since the parser
    // drops them.
    atBound.resize(OPTION_FILE_MAX_LINE, ' ');
    WriteFile(dir.file("bound.cfg"), "/B=9600\n" + atBound + "\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@" + dir.file("bound.cfg")}, &options), 0);
    EXPECT_EQ(options.Target, 5u);

    // The added /C=3 takes the second line four characters over the bound. Its leading /T=5 must
    // not be applied, nor the /T=7 after it, nor the command line's /C=2; only the /B=9600 line
    // before it counts.
    WriteFile(dir.file("long.cfg"), "/B=9600\n" + atBound + "/C=3\n/T=7\n");
    options = ConsoleDefaults();
    std::string printed;
    EXPECT_EQ(Run({"@" + dir.file("long.cfg"), "/C=2"}, &options, &printed), PARSE_OPTION_FILE_FAILED);
    EXPECT_EQ(printed, "\n### (772) Wrong parameters in option file: " + dir.file("long.cfg") + " ###");
    EXPECT_EQ(options.Baudrate, 9600u);
    EXPECT_EQ(options.Target, 0u);
    EXPECT_EQ(options.Comport, COMPORT_NOT_DEFINED);
}

// Option text is raised to upper case, but a file name must not be, or it would not open on a file
// system that distinguishes case.
TEST_F(ParseCommandLineTest, OptionFileNameKeepsItsCase)
{
    WriteFile(dir.file("Mixed.Cfg"), "/B=57600\n");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run({"@" + dir.file("Mixed.Cfg")}, &options), 0);
    EXPECT_EQ(options.Baudrate, 57600u);
}

// The file line reaches 6004 characters and the joined /C arguments 3204. The deciding settings,
// /T=7 and /C=4, stand at the very end, so any cut along the way would show.
TEST_F(ParseCommandLineTest, VeryLongCommandLineAndOptionFileLineAreCarriedWhole)
{
    std::string longLine;
    while (longLine.size() < 6000)
        longLine += "/B=1200 ";
    longLine += "/T=7";
    WriteFile(dir.file("long.cfg"), longLine + "\n");
    std::vector<std::string> args{"@" + dir.file("long.cfg")};
    for (int i = 0; i < 800; ++i)
        args.push_back("/C=2");
    args.push_back("/C=4");
    ProgramOptions options = ConsoleDefaults();
    EXPECT_EQ(Run(args, &options), 0);
    EXPECT_EQ(options.Baudrate, 1200u);
    EXPECT_EQ(options.Target, 7u);
    EXPECT_EQ(options.Comport, 4u);
}

TEST(StripCommentTest, EndsTheLineAtTheFirstCommentOrLineEnd)
{
    // The pair is bound by value, which gives StripComment a string of its own to shorten in
    // place.
    for (auto [line, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/B=1;x", "/B=1"}, {"/B=1#x", "/B=1"}, {"/B=1*x", "/B=1"}, {"/B=1\r\n", "/B=1"}, {"/B=1", "/B=1"},
             {"#/B=1", ""}}) {
        StripComment(line);
        EXPECT_EQ(line, expected);
    }
}

// Only the blank character is removed; the tab inside the value stays.
TEST(UpperCaseNoBlanksTest, RemovesBlanksButKeepsOtherWhiteSpace)
{
    std::string text = " /b = 96\t00 ";
    UpperCaseNoBlanks(text);
    EXPECT_EQ(text, "/B=96\t00");
}

}  // namespace

namespace {

// Called directly, the reader prints just the line about the file. The second line, "Wrong
// parameters in option file", is added by ParseCommandLine.
TEST(ReadOptionFileTest, AFolderIsNotAnOptionFile)
{
    TempDir dir;
    ProgramOptions options{};
    CapturedStdout out;
    EXPECT_EQ(ReadOptionFile(dir.path().c_str(), &options), 1);
    EXPECT_EQ(out.text(), "\n### Can't open option file = " + dir.path() + " ###");
}

}  // namespace
