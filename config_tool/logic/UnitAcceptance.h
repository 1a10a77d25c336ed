#pragma once
// The units that the factory test reads, one all-info report at a time, told apart by their
// unit numbers. A unit that was sent a new IPEI is marked until it shows that it took it: while
// it still reports a foreign IPEI it gets no second one (that one would only be burnt as well),
// and the operator is told once. The mark is that unit's own: a report of another unit ends it,
// so one handset that needs a reset never stops the next one on the line.
//
// The label data are those of the last report, so a label belongs to the unit read last, once:
// only when that read was accepted, and only until a label is made from it.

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
    // A new IPEI was sent to the unit read last; ipei is its text for the operator. The read
    // is refused too: its label would carry the IPEI that the unit is losing. The unit's next
    // report, with its new IPEI, is a read of its own.
    void IpeiSent(const QString& ipei);
    // The unit read last is refused (its IPEI is another unit's, it gets no new IPEI): its end
    // test fails and it gets no label until it is read again and accepted.
    void Refuse();
    // The IPEI that the unit read last was sent and has not taken, if any.
    std::optional<QString> IpeiNotTaken() const;
    // True the first time it is asked while a unit is marked: the operator hears once of an
    // IPEI that was not taken, however often the unit reports its foreign IPEI again.
    bool FirstRefusal();
    // The operator asked for the read: the unit that it reads may get one more IPEI.
    void ReleaseMark();

    enum class Verdict {
        NoRead,    // no report since the last label
        Accepted,  // the unit read last may get its label
        Refused,   // the unit read last fails its end test
    };
    Verdict LabelVerdict() const { return verdict_; }
    // A label was made from the last read: the next label needs a new one.
    void LabelMade();

private:
    struct Mark {
        UnitNumber unit;
        QString ipei;
        bool told = false;
    };
    std::optional<UnitNumber> lastRead_;
    std::optional<Mark> mark_;
    Verdict verdict_ = Verdict::NoRead;
};
