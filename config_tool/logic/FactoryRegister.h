#pragma once
// The production line's IPEI register, factory.ini: one line per unit, the IPEI and the unit
// number as ten upper-case hexadecimal digits each, joined by '=' (0123456789=00112233AA). The
// lines are kept sorted without regard to case; a line equal to one already held is refused,
// while duplicates that the file itself holds stay. The file is written whole and atomically
// (a temporary file in the same folder, flushed, then renamed over the old one, keeping the
// old file's mode and group), so a crash leaves either the old or the new register, never a
// mix, and the other operators of a shared folder keep their access.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The five bytes as ten upper-case hexadecimal digits.
std::string HexIdentity(const uint8_t* bytes);

class FactoryRegister {
public:
    enum LookupResult {
        IpeiOfOtherUnit = 0,  // the IPEI is registered with another unit number
        PairRegistered = 1,   // the IPEI is registered with this unit number
        UnitInUse = 2,        // the unit number occurs in a line of another IPEI
        NotFound = 3,
    };

    // Reads the file; false when it does not exist or cannot be read (the register is then
    // empty). A line ends at CR, LF or CR LF.
    bool Load(const QString& path);
    // Writes every line, each ended by CR LF, replacing the file atomically and durably;
    // false on failure (the old file is then left as it was).
    bool Save(const QString& path) const;

    // Adds a line at its sorted place; false when a line equal to it (without regard to case)
    // is already held.
    bool Add(const std::string& line);
    const std::vector<std::string>& Lines() const { return lines_; }

    // Searches the lines in order: the first line whose name (before its first '=') equals the
    // IPEI text decides between IpeiOfOtherUnit and PairRegistered; before that, a line that
    // holds the unit text anywhere gives UnitInUse. Comparisons are case-sensitive.
    LookupResult Lookup(const uint8_t* ipei, const uint8_t* unit) const;
    // The IPEI of the first line whose unit number (after its first '=') is the unit's, as
    // five bytes; none when no such line names an IPEI of ten hexadecimal digits.
    std::optional<std::array<uint8_t, 5>> IpeiOfUnit(const uint8_t* unit) const;

    // The register line of an IPEI and a unit number.
    static std::string Line(const uint8_t* ipei, const uint8_t* unit);

private:
    std::vector<std::string> lines_;
};
