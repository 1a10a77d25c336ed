#pragma once
// Command line and option files: /NAME=value options gathered from "@" option files and the
// command line, applied to a ProgramOptions record and to three console flags.

#include <string>

#include "SessionRecord.h"

// Console flags set by /BUSMON, /RTSBOOTCTRL and /DEBUG bit 1.
extern bool BusMonOn;
extern bool RtsBootCtrlOn;
extern bool AutoLogName;

// Results of ParseCommandLine and ReadOptionFile.
constexpr int PARSE_OPTION_FILE_FAILED = 1;
constexpr int PARSE_COMMAND_LINE_FAILED = 820;
constexpr int PARSE_PATCH_LIST_FAILED = 100;
constexpr int OPTION_FILE_LINE_FAILED = 772;

// 0; 1 an option file failed; 820 the command line failed; 100 the patch list cannot be built.
// Option files are applied in the order of their arguments, the rest of the command line after
// all of them. The record points into buffers that live until the program ends.
int ParseCommandLine(int argc, char** argv, ProgramOptions* options);

// Longest option-file line, in characters without its line end.
constexpr size_t OPTION_FILE_MAX_LINE = 1024 * 1024;

// 0; 1 the file cannot be opened or is not a regular file; 772 a line failed or is longer
// than OPTION_FILE_MAX_LINE.
int ReadOptionFile(const char* fileName, ProgramOptions* options);

// Applies the options in `text` (normalised in place); 0 or the failing option's number.
int ParseOptions(std::string& text, ProgramOptions* options);

// Upper case, blanks (0x20) removed; other white space stays.
void UpperCaseNoBlanks(std::string& text);

// Ends the line at its first ';', '#', '*', CR or LF.
void StripComment(std::string& line);

// Finds the first register patch in `text` (WR16(a,v), WR32(a,v), RD16(a), RD32(a), hexadecimal);
// returns the position of its keyword and fills *entry, or null when there is none.
const char* ParsePatchCode(const char* text, PatchCodeCmd* entry);
