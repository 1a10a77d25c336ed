/*
 * Holds the register as whole text lines in one sorted vector. Load fills and sorts it, Add keeps
 * the order that its own binary search relies on, and Save writes the lines in that order. Lookup
 * and IpeiOfUnit scan from the front instead, because they compare with case or search by the part
 * behind the '='.
 */
#include "FactoryRegister.h"

#include "AtomicFile.h"
#include "RegularFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Ascending order of texts with letters compared without regard to case.
bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts matter because toupper is undefined for negative char values.
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    // Built on the sort order itself, so that equality in Add agrees with the position that the
    // binary search finds.
    return !LessIgnoringCase(a, b) && !LessIgnoringCase(b, a);
}

}  // namespace

std::string HexIdentity(const uint8_t* bytes)
{
    // Ten digits and the terminating zero.
    char text[11];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    return text;
}

std::string FactoryRegister::Line(const uint8_t* ipei, const uint8_t* unit)
{
    return HexIdentity(ipei) + "=" + HexIdentity(unit);
}

bool FactoryRegister::Load(const QString& path)
{
    // Cleared before reading, so a failed load does not leave the former lines behind.
    lines_.clear();
    const FileContent file = ReadRegularFile(path, FactoryRegisterLimit);
    if (file.failure != FileFailure::None)
        return false;
    const QByteArray& content = file.bytes;
    std::string line;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
            ++i;
        lines_.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines_.push_back(line);
    // Add needs this order. A stable sort keeps lines that differ only in case in the order of the
    // file.
    std::stable_sort(lines_.begin(), lines_.end(), LessIgnoringCase);
    return true;
}

bool FactoryRegister::Save(const QString& path) const
{
    QByteArray content;
    for (const std::string& line : lines_)
        content += QByteArray::fromStdString(line) + "\r\n";
    return WriteFileAtomically(path, content);
}

bool FactoryRegister::Add(const std::string& line)
{
    // Finds the first line that does not sort before the new one: either its equal or the place to
    // insert it.
    const auto place = std::lower_bound(lines_.begin(), lines_.end(), line, LessIgnoringCase);
    if (place != lines_.end() && EqualIgnoringCase(*place, line))
        return false;
    lines_.insert(place, line);
    return true;
}

FactoryRegister::LookupResult FactoryRegister::Lookup(const uint8_t* ipei, const uint8_t* unit) const
{
    const std::string ipeiText = HexIdentity(ipei);
    const std::string unitText = HexIdentity(unit);
    for (const std::string& line : lines_) {
        const std::size_t equals = line.find('=');
        const std::string name = equals == std::string::npos ? std::string() : line.substr(0, equals);
        // A line without '=' has an empty name, which cannot equal ten digits, so equals + 1 below
        // is always a real position.
        if (name == ipeiText) {
            const std::string value = line.substr(equals + 1);
            return value == unitText ? PairRegistered : IpeiOfOtherUnit;
        }
        // Reached only for lines of another name. As the lines are taken in order, a hit here ends
        // the search even if the IPEI's own line would follow.
        if (line.find(unitText) != std::string::npos)
            return UnitInUse;
    }
    return NotFound;
}

std::optional<std::array<uint8_t, 5>> FactoryRegister::IpeiOfUnit(const uint8_t* unit) const
{
    const std::string unitText = HexIdentity(unit);
    for (const std::string& line : lines_) {
        const std::size_t equals = line.find('=');
        // Requiring the '=' at position 10 also rules out lines without one and gives the digit
        // check below ten characters to read.
        if (equals != 10 || line.compare(equals + 1, std::string::npos, unitText) != 0)
            continue;
        // std::stoul would throw on a pair without hexadecimal digits, so such a line is passed
        // over and a later one may still match.
        const bool hex = std::all_of(line.begin(), line.begin() + 10,
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!hex)
            continue;
        std::array<uint8_t, 5> ipei{};
        // Two digits make a byte: in "0123456789" characters 2 and 3 give byte 1 = 0x23.
        for (std::size_t i = 0; i < ipei.size(); ++i)
            ipei[i] = static_cast<uint8_t>(std::stoul(line.substr(2 * i, 2), nullptr, 16));
        return ipei;
    }
    return std::nullopt;
}
