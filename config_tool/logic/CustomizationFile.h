#pragma once
// Name=value text files read as lines (wendal.ini): the file's lines and the lookup of a
// value by its name, as a string list's name=value lookup does.

#include "RegularFile.h"

#include <string>
#include <vector>

// The file's lines (CR LF, LF or CR ended); false, with the lines left as they were and the
// reason in *failure when given, when the file is missing, is no regular file of at most
// TextFileLimit bytes or cannot be read.
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, FileFailure* failure = nullptr);

// The text after the first '=' of the first line whose name (the text before that '=')
// equals name, ignoring the case of ASCII letters; empty when no line matches.
std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name);
