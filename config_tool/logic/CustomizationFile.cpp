#include "CustomizationFile.h"

#include <cstdio>
#include <strings.h>

namespace {

// The whole file; false when it cannot be opened or read (a folder of that name, a read error).
bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    const bool complete = !std::ferror(file);
    std::fclose(file);
    return complete;
}

}  // namespace

bool LoadTextLines(const std::string& path, std::vector<std::string>& lines)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    lines.clear();
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return true;
}

std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name)
{
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals != name.size())
            continue;
        if (strncasecmp(line.c_str(), name.c_str(), equals) == 0)
            return line.substr(equals + 1);
    }
    return {};
}
