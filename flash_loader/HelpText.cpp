/*
 * Prints the option help as a fixed series of text blocks. Each block is an array of lines closed
 * by a null pointer, and Sections fixes the order in which PrintHelp passes them to PrintLines.
 * Line breaks stand at the front of the lines, so the cursor stays on the last printed line until
 * someone prints the next break. The text is independent of the code that acts on the options and
 * has to be kept in step with it by hand.
 */
#include "HelpText.h"

#include <cstdio>
#include <string>

namespace {

// The opening lines, then one section per option; every line begins with "\n# ".
const char* const OpeningLines[] = {
    "\n# Syntax: ",
    "\n# ",
    "\n# DM4.exe <option> ... <option> ",
    "\n# ",
    "\n# <Options>",
    "\n# =========",
    nullptr,
};

// The null pointer at the end is what stops PrintLines; an array without it would be read past its
// end. The same holds for the arrays below.
const char* const HexFileHelp[] = {
    "\n# /I=<Hex file>",
    "\n# -------------",
    "\n# <Hex file> = Input Intel hex file ",
    nullptr,
};
const char* const ComportHelp[] = {
    "\n# /C=<Comport>",
    "\n# ------------",
    "\n# <Comport> = (1,2, .... ) serial com port ",
    nullptr,
};
const char* const BaudrateHelp[] = {
    "\n# /B=<Baudrate>",
    "\n# -------------",
    "\n# <Baudrate> = (921600,460800,230400,115200,57600,19200,9600)                 ",
    nullptr,
};
const char* const FrequencyHelp[] = {
    "\n# /F=<BMC frequency>",
    "\n# ------------------",
    "\n# <BMC frequency> = (10 or 20)",
    "\n#  10: BMC Frequency 10.368MHz (default)",
    "\n#  20: BMC Frequency 20.736MHz",
    nullptr,
};
// The longer entries continue on lines indented to the text column, each with its own "\n# " so
// that the frame at the left is unbroken.
const char* const UpdateSectorHelp[] = {
    "\n# /US=<x>",
    "\n# -------",
    "\n# Update Sector method",
    "\n#   x=0 Chip erase (delete all setors) before programming.",
    "\n#   x=1 Update only sectors containing data.",
    "\n#   x=3 Same as x=1 but DON'T update Info Block (ONLY:Internal BCM Flash mode)",
    "\n#   x=4 Patch program code. Update only changed sectors (compare before erase!)",
    "\n#   x=5 Same as x=4 but DON'T update Info Block (ONLY:Internal BCM Flash mode)",
    "\n#   x=6 Prerequisite flash already erased:                                    ",
    "\n#       Don't erase flash. We expects that the flash already is erased, so we ",
    "\n#       don't have to spend time on erase. This can be used in production where ",
    "\n#       brand new flashs are supposed to be empty.",
    nullptr,
};
const char* const RamHelp[] = {
    "\n# /RAM=<x>",
    "\n# --------",
    "\n# Write data to RAM sector",
    "\n# <x> = (0,1) 1: program memory is RAM (default 0: flash) ",
    nullptr,
};
const char* const DumpHelp[] = {
    "\n# /DUMP=<x>",
    "\n# ---------",
    "\n# Dump data to Dump.bin, after programming",
    "\n#  <x> = (0,1) 1: dump data (default 0: no dump)",
    nullptr,
};
const char* const DebugHelp[] = {
    "\n# /DEBUG=<x>",
    "\n# ----------",
    "\n# Debug log generation",
    "\n#  <x>  ",
    "\n#   0: No log file (default)",
    "\n#   1: Generate log file (DM4.log) ",
    "\n#   2: Generate log file with auto naming (DM4<time stamp>.log)",
    "\n#   4: Raw data log ",
    nullptr,
};
const char* const BusMonHelp[] = {
    "\n# /BusMon=<x>",
    "\n# -----------",
    "\n# Uart monitor during power on - detect boot mode",
    "\n# <x> = (0,1) 1: Monitor mode on  (default 0: no monitor)",
    nullptr,
};
// Two columns in one string per line: types 0 to 4 on the left, 5 to 9 on the right. Spaces hold
// the columns, so a longer name on the left needs fewer of them after it.
const char* const TargetTypeHelp[] = {
    "\n# /T=<Target Type>",
    "\n# ----------------",
    "\n# <Target type> = (0...9) : ",
    "\n#  0: SC14428                     5: SC14450 EXT  FLASH",
    "\n#  1: SC14428 EXT FLASH           6: SC14x41 QSPI FLASH",
    "\n#  2: SC1443X                     7: SC14452 SPI  FLASH",
    "\n#  3: SC1443X EXT FLASH           8: SC14450 SPI  FLASH",
    "\n#  4: SC14480                     9: SC14452 EXT  FLASH",
    "\n# 10: SC14111                                          ",
    nullptr,
};
const char* const ReadHelp[] = {
    "\n# /READ=(<filename>,<start address>,<size>)",
    "\n# -----------------------------------------",
    "\n# Read flash ",
    "\n#  <filename>      = File name (binay file)",
    "\n#  <start address> = memory start address ",
    "\n#  <size>          = memory size ",
    nullptr,
};
const char* const RtsBootCtrlHelp[] = {
    "\n# /RtsBootCtrl=<x>",
    "\n# -----------",
    "\n# This option requires a serialport adaptor with Rts boot ctrl HW",
    nullptr,
};
const char* const ResetModeHelp[] = {
    "\n# /ResetMode=<x>",
    "\n# -----------",
    "\n#  Reset mode : How to reset target after programming.",
    "\n#  <x> = 0: Sw reset  (default 0: Sw Reset)",
    "\n#        1: Power off",
    "\n#        2: Jump to start address",
    "\n#        3: Don't reset - stay in flashloader mode (only for debug)",
    nullptr,
};
// ApplyPatchCode carries out the entries one after the other, so their order on the command line
// can matter when one register setting depends on another.
const char* const PatchCodeHelp[] = {
    "\n# /P=<Register PatchCode> ",
    "\n# ------------------------",
    "\n# Patch code to write internal BMC registers before programming",
    "\n# F.ex: Can be used to configurate Address bus, and chip select in SC14450",
    "\n#  <Register PatchCode> = ",
    "\n#     wr32(<address>,<data>)",
    "\n#     wr16(<address>,<data>)",
    nullptr,
};
// In ProgramFlash a hard-coded start address serves configuration and identification. It does not
// move the data, which goes to the addresses found in the hex file.
const char* const StartAddressHelp[] = {
    "\n# /StartAddress=<x>",
    "\n# -----------------",
    "\n# If flash start address is different from start address found in hex file. ",
    "\n# (No data located at flash start address!)",
    "\n# Then start address have to be set here! /StartAddress=<x>",
    "\n# If StartAddress not set, then DM4 will use lowest address found in",
    "\n# hex file as StartAdress (as default)",
    nullptr,
};
const char* const OptionFileHelp[] = {
    "\n# Option file",
    "\n# ===========",
    "\n# @<Option filename> ",
    "\n#   Put some or all options into a file <Option filename> ",
    nullptr,
};
// The values in the wr32 examples are hexadecimal without a 0x prefix, as ff0054 shows.
const char* const ExampleHelp[] = {
    "\n# Example:",
    "\n# ========",
    "\n#   DM4.EXE /I=MyProg.hex /C=1 /T=5 /P=wr32(ff0054,47),wr32(ff0014,20000) ",
    "\n#   DM4.EXE /I=MyProg.hex @MyOptions.cfg ",
    "\n#   DM4.EXE @MyOptions.cfg ",
    nullptr,
};

// A new help array appears on the screen once it is listed here. This list needs no null pointer,
// since PrintHelp walks it with a range-based for that knows its size.
const char* const* const Sections[] = {
    HexFileHelp,
    ComportHelp,
    BaudrateHelp,
    FrequencyHelp,
    UpdateSectorHelp,
    RamHelp,
    DumpHelp,
    DebugHelp,
    BusMonHelp,
    TargetTypeHelp,
    ReadHelp,
    RtsBootCtrlHelp,
    ResetModeHelp,
    PatchCodeHelp,
    StartAddressHelp,
    OptionFileHelp,
    ExampleHelp,
};

void PrintLines(const char* const* lines)
{
    // The text goes through "%s" and not in as the format itself, so a percent sign in a help line
    // would be printed as it stands.
    for (; *lines; ++lines)
        std::printf("%s", *lines);
}

}  // namespace

void PrintHelp()
{
    PrintLines(OpeningLines);
    for (const char* const* section : Sections) {
        // Gives an empty framed line above the section; the underscores below it close the
        // section.
        std::printf("\n# ");
        PrintLines(section);
        std::printf("\n# %s", std::string(76, '_').c_str());
    }
    std::printf("\n# ");
}
