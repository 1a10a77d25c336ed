#pragma once
// The life of the handsets at the factory station: a unit is read (an all-info report, asked
// for or sent on its own), accepted or refused, perhaps sent an IPEI that it has to report
// back, tested, labelled and logged. Each unit leaves the station with one verdict that its
// operator sees, and a unit done gets one label and one production-log line.
//
// A label and a line are made only for the unit read since its last end-test result (a pass
// whose label did not print aside), whose report the IPEI register accepts (its own IPEI, or a
// new one of the line's manufacturer code), to which no IPEI sent in this run is still to come
// back, and which passed its end test; the line is written only once the label printed.
// Outside factory mode the register and the IPEIs sent play no part.
//
// The window feeds the events in and carries out what the outcomes say.

#include "IpeiCounter.h"

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>

using UnitNumber = std::array<uint8_t, 5>;

// What the IPEI register holds for the IPEI and the unit number of a report.
enum class RegisterAnswer {
    PairRegistered,   // this IPEI for this unit
    IpeiOfOtherUnit,  // this IPEI for another unit
    UnitHasOther,     // the unit's own line names another IPEI (UnitReport::registeredIpei)
    UnitInUse,        // the unit number occurs in another line, not as that line's unit
    NotFound,
};

// An all-info report in factory mode, with the register's answer to it.
struct UnitReport {
    UnitNumber unit{};
    IpeiBytes ipei{};
    bool ownEmc = false;  // the IPEI carries the line's manufacturer code
    RegisterAnswer answer = RegisterAnswer::NotFound;
    IpeiBytes registeredIpei{};
};

// A text for the operator: it goes to the log window, and into a box too when the log window
// is not shown, or always when boxAlways is set.
struct Notice {
    QString text;
    bool boxAlways = false;
};

struct ReportOutcome {
    enum class Register {
        None,
        Save,  // factory.ini is written as the register holds it
        Add,   // the unit's line is added and factory.ini written
    };
    enum class Send {
        None,
        NextIpei,  // the next IPEI of the counter goes to the unit
        SameIpei,  // the IPEI that the unit was sent goes to it again (ipei)
    };
    Register registerAction = Register::None;
    Send send = Send::None;
    IpeiBytes ipei{};
    std::optional<Notice> notice;
};

struct ResultOutcome {
    enum class Kind {
        Repeated,     // the run took its result already: nothing more
        NotRunning,   // no end test was started: the result is a failure
        NoRead,       // no read since the last result: nothing is made
        Refused,      // the unit read fails its end test, for the reason given
        SoundFailed,  // the unit failed its test
        Label,        // the unit passed: its label, and its line once the label printed
    };
    Kind kind = Kind::Repeated;
    QString reason;  // Refused
    int read = 0;    // Label: the read that the label is made of
};

class UnitOnTheLine {
public:
    // An all-info report in factory mode.
    ReportOutcome Report(const UnitReport& report);
    // An all-info report outside factory mode: the unit is accepted.
    void Read(const UnitNumber& unit);
    // No IPEI could be assigned to the unit read last: it is refused for the reason given.
    void AssignmentFailed(const QString& reason);
    // An IPEI went to the handset on the line (factory mode, by an assignment or by Set): it
    // belongs to the unit read last, which is refused until it reports that IPEI back. Before
    // any read the tool does not know the unit, and the IPEI holds none back.
    void IpeiSent(const IpeiBytes& ipei);
    // The tool asked for the all-info report right after the set-IPEI mail: the reply to it
    // tells whether the unit took its IPEI, and starts no further try by itself.
    void AllInfoRequested();

    // "Test && Print Label" started a run, which takes one result; a refused unit fails at any
    // result, taken or not.
    void EndTestStarted();
    ResultOutcome EndTestResult(bool pass);
    // The label of a passed unit was not made or did not print: the unit keeps its read, so
    // that it can be tested and labelled again, unless another unit was read meanwhile.
    void LabelNotPrinted(int read);

    bool EndTestRunning() const { return endTestRunning_; }

private:
    struct UnitRead {
        int number = 0;
        UnitNumber unit{};
        std::optional<QString> refusal;
    };
    struct SentIpei {
        IpeiBytes ipei{};
        bool replyAwaited = false;  // the tool's own all-info request is still unanswered
    };
    UnitRead& NewRead(const UnitNumber& unit);

    int reads_ = 0;
    std::optional<UnitRead> read_;          // the read since the last result
    std::optional<UnitRead> labelRead_;     // the read of the label in hand
    std::optional<UnitNumber> lastUnit_;  // the unit on the line, as far as the tool knows
    std::map<UnitNumber, SentIpei> sent_;  // IPEIs sent and not yet reported back, by unit
    bool endTestRunning_ = false;
    bool endTestResultHandled_ = false;
};

class FactoryRegister;

// The report of an all-info reply (IPEI in bytes 0-4, unit number in bytes 36-40) with what
// the register holds for it.
UnitReport ReportOf(const FactoryRegister& factoryRegister, const uint8_t* allInfo, uint16_t productionEmc);

// The texts that the station tells the operator.
QString IpeiNotTakenText(const IpeiBytes& ipei);
QString IpeiNotBackText(const IpeiBytes& ipei);
QString UnitHasOtherIpeiText(const UnitReport& report);
