/*
 * Splits a text file into lines and looks values up in them by a linear scan. The first matching
 * name wins, so a later duplicate is never seen, and an empty result can also mean a name with
 * nothing behind its '='.
 */
#include "CustomizationFile.h"

#include <strings.h>

bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, FileFailure* failure)
{
    const FileContent file = ReadRegularFile(QString::fromStdString(path), TextFileLimit);
    if (failure)
        *failure = file.failure;
    if (file.failure != FileFailure::None)
        return false;
    const std::string text = file.bytes.toStdString();
    lines.clear();
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Takes CR LF as one line end; otherwise each pair would add an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no line end, without adding an empty one when the file ends in a
    // line end.
    if (!line.empty())
        lines.push_back(line);
    return true;
}

std::string ValueOfName(const std::vector<std::string>& lines, const std::string& name)
{
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        // Equal lengths make the comparison below cover the whole name, so "Port" does not match
        // "PortName=1".
        if (equals == std::string::npos || equals != name.size())
            continue;
        if (strncasecmp(line.c_str(), name.c_str(), equals) == 0)
            return line.substr(equals + 1);
    }
    return {};
}
