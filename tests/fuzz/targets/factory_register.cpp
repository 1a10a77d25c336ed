// The IPEI register (factory.ini): the input is the file. It is loaded, looked up with
// identities taken from its own first bytes and with fixed ones, a pair is added and must
// then be found, and the register must come back unchanged through Save and Load.

#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "FactoryRegister.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const fuzz::MemoryFile file(data, size);
    FactoryRegister reg;
    fuzz::Check(reg.Load(QString::fromStdString(file.path())));
    fuzz::Check(std::is_sorted(reg.Lines().begin(), reg.Lines().end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::toupper(uint8_t(x)) < std::toupper(uint8_t(y)); });
    }));

    uint8_t ipei[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
    uint8_t unit[5] = {0x00, 0x11, 0x22, 0x33, 0xAA};
    std::memcpy(ipei, data, std::min<size_t>(size, 5));
    if (size > 5)
        std::memcpy(unit, data + 5, std::min<size_t>(size - 5, 5));
    reg.Lookup(ipei, unit);
    reg.Lookup(unit, ipei);
    // Every line held is refused a second time.
    const std::vector<std::string> lines = reg.Lines();
    for (const std::string& line : lines)
        fuzz::Check(!reg.Add(line));
    fuzz::Check(reg.Lines() == lines);

    // A pair just added is found: as itself or through a line met before it.
    const bool added = reg.Add(FactoryRegister::Line(ipei, unit));
    const auto found = reg.Lookup(ipei, unit);
    fuzz::Check(found != FactoryRegister::NotFound);
    if (added)
        fuzz::Check(std::count(reg.Lines().begin(), reg.Lines().end(), FactoryRegister::Line(ipei, unit)) >= 1);

    const QString path = folder.path() + "/factory.ini";
    fuzz::Check(reg.Save(path));
    FactoryRegister again;
    fuzz::Check(again.Load(path));
    fuzz::Check(again.Lines() == reg.Lines());
    return 0;
}
