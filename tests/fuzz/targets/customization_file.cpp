// The customisation file (wendal.ini): the input's lines are read and looked up by name,
// with names taken from the file itself and names that no line has.

#include <string>
#include <vector>

#include "CustomizationFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::MemoryFile file(data, size);
    std::vector<std::string> lines;
    if (!LoadTextLines(file.path(), lines))
        return 0;
    for (const std::string& line : lines)
        ValueOfName(lines, line.substr(0, line.find('=')));
    ValueOfName(lines, "");
    ValueOfName(lines, "IMAGE");
    ValueOfName(lines, "ADDINFO");
    return 0;
}
