#pragma once
// The units that the factory test reads, one all-info report at a time, told apart by their
// unit numbers. A unit that was sent a new IPEI is marked until it shows that it took it: while
// it still reports a foreign IPEI it gets no second one (that one would only be burnt as well),
// and the operator is told once. The mark is that unit's own: a report of another unit ends it,
// so one handset that needs a reset never stops the next one on the line.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

using UnitNumber = std::array<uint8_t, 5>;

class UnitAcceptance {
public:
    // An all-info report of a unit. The mark of another unit ends.
    void Read(const UnitNumber& unit);
    // The unit read last reports an IPEI of the line's own manufacturer code: it took its IPEI.
    void OwnIpeiReported();
    // A new IPEI was sent to the unit read last; ipei is its text for the operator.
    void IpeiSent(const QString& ipei);
    // The IPEI that the unit read last was sent and has not taken, if any.
    std::optional<QString> IpeiNotTaken() const;
    // True the first time it is asked while a unit is marked: the operator hears once of an
    // IPEI that was not taken, however often the unit reports its foreign IPEI again.
    bool FirstRefusal();
    // The operator asked for the read: the unit that it reads may get one more IPEI.
    void ReleaseMark();

private:
    struct Mark {
        UnitNumber unit;
        QString ipei;
        bool told = false;
    };
    std::optional<UnitNumber> lastRead_;
    std::optional<Mark> mark_;
};
