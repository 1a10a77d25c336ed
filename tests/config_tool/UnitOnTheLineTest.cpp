// The life of the handsets at the factory station as a table: a state (the events so far) and
// one more event give the outcome that the window carries out.

#include "UnitOnTheLine.h"

#include "FactoryRegister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const UnitNumber UnitA = {0x00, 0x11, 0x22, 0x33, 0xAA};
const UnitNumber UnitB = {0x00, 0x11, 0x22, 0x33, 0xBB};
// Four digits and a half byte make up each part: behind a leading zero, 1234 hex is 4660 and 56789
// hex is 354185, which the notices show as 04660 0354185.
const IpeiBytes Foreign = {0x01, 0x23, 0x45, 0x67, 0x89};
// The same layout gives 2B67 hex, which is 11111, and the number 1, shown as 11111 0000001. Own1
// and Own2 differ only in that last number.
const IpeiBytes Own1 = {0x02, 0xB6, 0x70, 0x00, 0x01};
const IpeiBytes Own2 = {0x02, 0xB6, 0x70, 0x00, 0x02};
const QString NotTaken1 = "The handset did not take the IPEI 0x02 0xB6 0x70 0x00 0x01; reset it and try again.";
const QString NotBack1 =
    "The handset has not reported the IPEI 0x02 0xB6 0x70 0x00 0x01 that it was sent; reset it and read it again.";
const QString NotBack2 =
    "The handset has not reported the IPEI 0x02 0xB6 0x70 0x00 0x02 that it was sent; reset it and read it again.";
const QString OtherUnit = "!IPEI number is already assigned another unit!";
const QString HoldsOwn1 = "The IPEI register holds the IPEI 0x02 0xB6 0x70 0x00 0x01 (11111 0000001) for the unit "
                          "00112233AA, which reports 04660 0354185; set that IPEI to restore it.";

// One event in the life of a handset. Report uses all the fields, Read only the unit and Sent only
// the IPEI; the other kinds need nothing but the kind, and the defaults fill the rest.
struct Step {
    enum Kind { Report, Read, Sent, Requested, AssignFailed, Click, Pass, Fail, NotPrinted } kind;
    UnitNumber unit{};
    IpeiBytes ipei{};
    RegisterAnswer answer = RegisterAnswer::NotFound;
    IpeiBytes registered{};
};

// Builds the report directly from the step, register answer included, so these tables need no
// register. The last test checks how ReportOf finds that answer.
UnitReport ReportOfStep(const Step& step)
{
    UnitReport report;
    report.unit = step.unit;
    report.ipei = step.ipei;
    // The first byte is enough to tell the IPEIs of these tables apart: Own1 and Own2 start with
    // 02, Foreign with 01.
    report.ownEmc = step.ipei[0] == 0x02;
    report.answer = step.answer;
    report.registeredIpei = step.registered;
    return report;
}

// A new unit with a foreign IPEI, one with the line's own new IPEI, one that is registered.
Step NewForeign(const UnitNumber& unit) { return {Step::Report, unit, Foreign}; }
// Without an answer the register knows neither the unit nor the IPEI. With Own1 that means a new
// pair to add; with Foreign it means that the unit needs an IPEI.
Step Reports(const UnitNumber& unit, const IpeiBytes& ipei, RegisterAnswer answer = RegisterAnswer::NotFound)
{
    return {Step::Report, unit, ipei, answer};
}
Step Registered(const UnitNumber& unit, const IpeiBytes& ipei) { return Reports(unit, ipei, RegisterAnswer::PairRegistered); }
// Here ipei is what the handset reports and registered is what the register holds for that unit.
// The two may be equal, and then no notice is expected.
Step HoldsOther(const UnitNumber& unit, const IpeiBytes& ipei, const IpeiBytes& registered)
{
    return {Step::Report, unit, ipei, RegisterAnswer::UnitHasOther, registered};
}
Step ReadOutside(const UnitNumber& unit) { return {Step::Read, unit}; }
// The step names no unit, just as IpeiSent takes none: the line itself links the IPEI to the unit
// it read last, if there is one.
Step Sent(const IpeiBytes& ipei) { return {Step::Sent, {}, ipei}; }
const Step Requested{Step::Requested};
const Step AssignFailed{Step::AssignFailed};
const Step Click{Step::Click};
const Step Pass{Step::Pass};
const Step Fail{Step::Fail};
const Step NotPrinted{Step::NotPrinted};

// Runs the steps; returns the outcome of the last report and of the last result.
struct Outcomes {
    ReportOutcome report;
    ResultOutcome result;
};
// Works on the caller's line and keeps only the latest outcome of each sort, so a table row checks
// its last report or result and uses the earlier steps to reach the state. An outcome with no
// matching step keeps its initial value.
Outcomes RunSteps(UnitOnTheLine& line, const std::vector<Step>& steps)
{
    Outcomes outcomes;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Report: outcomes.report = line.Report(ReportOfStep(step)); break;
        case Step::Read: line.Read(step.unit); break;
        case Step::Sent: line.IpeiSent(step.ipei); break;
        case Step::Requested: line.AllInfoRequested(); break;
        // The text given here comes back as the reason when a later result is refused.
        case Step::AssignFailed: line.AssignmentFailed("Unable to assign new EMC number!"); break;
        case Step::Click: line.EndTestStarted(); break;
        case Step::Pass: outcomes.result = line.EndTestResult(true); break;
        case Step::Fail: outcomes.result = line.EndTestResult(false); break;
        // Hands back the read that the latest result carried, because another unit may have been
        // read before the printing failed. A NotPrinted step therefore belongs after a Pass.
        case Step::NotPrinted: line.LabelNotPrinted(outcomes.result.read); break;
        }
    }
    return outcomes;
}

// An assignment as the window carries it out: the IPEI goes out and the tool asks again.
std::vector<Step> Assigned(const UnitNumber& unit, const IpeiBytes& ipei)
{
    // The closing request matters: the next report counts as the reply to it. A foreign IPEI in
    // that reply is told to the operator and nothing is sent, while the same report without a
    // request before it makes the line send the IPEI again.
    return {NewForeign(unit), Sent(ipei), Requested};
}

// Takes the first list by value, so the caller's list stays as it is and the joined copy is
// returned.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Follows one report at a time from the register's answer to three decisions: what is written to
// the register, which IPEI goes out and what the operator reads. An IPEI sent to a unit stays
// reserved for it while other units come and go, until another unit reports that IPEI as its own.
TEST(UnitOnTheLineTest, EachReportSaysWhatTheRegisterAndTheWireGetAndWhatTheOperatorIsTold)
{
    using Register = ReportOutcome::Register;
    using Send = ReportOutcome::Send;
    const struct {
        const char* name;
        // For example, A is assigned Own1 and replies with Foreign, which gives the notice. A
        // second Foreign from A asks for Own1 again with no notice. After Sent and Requested, a
        // third Foreign is once more a reply, so the notice returns.
        std::vector<Step> steps;  // the last one is the report
        // Save goes with a pair that the register already has and Add with a new pair of the
        // line's own IPEI. Wherever the IPEI or the unit conflicts with another line, the register
        // is left alone.
        Register registerAction;
        // NextIpei is expected for a foreign unit that has no IPEI reserved, SameIpei for one
        // whose IPEI did not come back. Assigning Own1 to A does not affect B: B's first foreign
        // report still asks for the next IPEI.
        Send send;
        IpeiBytes ipei;
        QString notice;
        // True just for the notice that an IPEI was not taken, which has to come again at each
        // failed try.
        bool boxAlways;
    } cases[] = {
        {"registered pair", {Registered(UnitA, Own1)}, Register::Save, Send::None, {}, {}, false},
        {"new IPEI of the line", {Reports(UnitA, Own1)}, Register::Add, Send::None, {}, {}, false},
        {"foreign IPEI", {NewForeign(UnitA)}, Register::None, Send::NextIpei, {}, {}, false},
        {"IPEI of another unit", {Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit)}, Register::None, Send::None,
         {}, OtherUnit, false},
        {"unit whose line names another IPEI", {HoldsOther(UnitA, Foreign, Own1)}, Register::None, Send::None, {},
         HoldsOwn1, false},
        {"unit whose line names its IPEI further on", {HoldsOther(UnitA, Own1, Own1)}, Register::None, Send::None, {},
         {}, false},
        {"unit number inside another line", {Reports(UnitA, Foreign, RegisterAnswer::UnitInUse)}, Register::None,
         Send::None, {}, {}, false},
        // The reply to the tool's own request tells the operator; it never sends by itself.
        {"reply that the IPEI was not taken", Then(Assigned(UnitA, Own1), {NewForeign(UnitA)}), Register::None,
         Send::None, {}, NotTaken1, true},
        // Every further report is another try with the same IPEI, and the box comes again.
        {"report after a reset tries the same IPEI again",
         Then(Assigned(UnitA, Own1), {NewForeign(UnitA), NewForeign(UnitA)}), Register::None, Send::SameIpei, Own1,
         {}, false},
        {"its reply says so again",
         Then(Assigned(UnitA, Own1), {NewForeign(UnitA), NewForeign(UnitA), Sent(Own1), Requested, NewForeign(UnitA)}),
         Register::None, Send::None, {}, NotTaken1, true},
        {"the same IPEI after another unit came and went",
         Then(Assigned(UnitA, Own1), {NewForeign(UnitA), Reports(UnitB, Own2), NewForeign(UnitA)}), Register::None,
         Send::SameIpei, Own1, {}, false},
        {"the IPEI sent comes back and is registered", Then(Assigned(UnitA, Own1), {Reports(UnitA, Own1)}),
         Register::Add, Send::None, {}, {}, false},
        // Set sent another IPEI to a registered unit: it comes back to a register that holds
        // the old one for that unit.
        {"IPEI of Set that came back to a unit registered with another",
         {Registered(UnitA, Own1), Sent(Own2), HoldsOther(UnitA, Own2, Own1)}, Register::None, Send::None, {},
         "The IPEI register holds the IPEI 0x02 0xB6 0x70 0x00 0x01 (11111 0000001) for the unit 00112233AA, which "
         "reports 11111 0000002; set that IPEI to restore it.",
         false},
        // The tool does not know the unit that a Set before any read went to.
        {"Set before any unit was read", {Sent(Own1), Registered(UnitA, Own2)}, Register::Save, Send::None, {}, {},
         false},
        // Another unit that reports an IPEI sent to a unit has it: the first never gets it again.
        {"IPEI sent to one unit that another reports",
         Then(Assigned(UnitA, Own1), {Reports(UnitB, Own1), NewForeign(UnitA)}), Register::None, Send::NextIpei, {}, {},
         false},
        {"a unit with nothing sent to it is not held by another's IPEI",
         Then(Assigned(UnitA, Own1), {NewForeign(UnitB)}), Register::None, Send::NextIpei, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh line for each row, since reserved IPEIs and open requests would otherwise reach
        // the next row.
        UnitOnTheLine line;
        const ReportOutcome outcome = RunSteps(line, c.steps).report;
        EXPECT_EQ(outcome.registerAction, c.registerAction);
        EXPECT_EQ(outcome.send, c.send);
        // With NextIpei the outcome does not settle the number, so the IPEI is compared only when
        // the same one is to be sent again.
        if (c.send == Send::SameIpei) {
            EXPECT_EQ(outcome.ipei, c.ipei);
        }
        // An empty text in the row means that no notice may come at all, not a notice without
        // words.
        EXPECT_EQ(outcome.notice.has_value(), !c.notice.isEmpty());
        if (outcome.notice) {
            EXPECT_EQ(outcome.notice->text, c.notice);
            EXPECT_EQ(outcome.notice->boxAlways, c.boxAlways);
        }
    }
}

// A result needs a run, a read that is not used up, and a unit that is neither refused nor waiting
// for an IPEI. Click and read may come in either order. The order of the checks shows where
// several apply: a second Pass with no read in between is Repeated even for a refused unit, but a
// refused unit read after the first result makes the next one Refused.
TEST(UnitOnTheLineTest, AnEndTestResultMakesALabelOnlyForTheUnitReadAcceptedAndNotWaitingForItsIpei)
{
    using Kind = ResultOutcome::Kind;
    const struct {
        const char* name;
        // For example, A registered, Click, Pass gives a label and uses up the read, so another
        // Click and Pass gives NoRead. With NotPrinted between the two runs the read is kept, and
        // the second Pass gives a label again; a third run then finds no read.
        std::vector<Step> steps;  // the last one is the result
        Kind kind;
        // The reason tells how far the unit got. After an IPEI was sent and before any new report
        // it is the text that the IPEI has not been reported; after a report that still shows the
        // foreign IPEI it is the text that it was not taken. Reporting the IPEI that was sent
        // clears both. The wait belongs to the unit: B gets its label while A waits, and A is
        // still refused when it returns.
        QString reason;
    } cases[] = {
        {"a result without a run", {Registered(UnitA, Own1), Pass}, Kind::NotRunning, {}},
        {"accepted and passed", {Registered(UnitA, Own1), Click, Pass}, Kind::Label, {}},
        {"read after the click", {Click, Registered(UnitA, Own1), Pass}, Kind::Label, {}},
        {"accepted outside factory mode", {ReadOutside(UnitA), Click, Pass}, Kind::Label, {}},
        {"accepted and failed", {Registered(UnitA, Own1), Click, Fail}, Kind::SoundFailed, {}},
        {"no read", {Click, Pass}, Kind::NoRead, {}},
        {"a second result of one run", {Registered(UnitA, Own1), Click, Pass, Pass}, Kind::Repeated, {}},
        {"a refused unit read after the run's result", {Click, Pass, Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit), Pass},
         Kind::Refused, OtherUnit},
        {"a second result of a refused unit's run", {Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit), Click, Pass, Pass},
         Kind::Repeated, {}},
        // Every result uses up the read: the next handset on the line is read first.
        {"after a pass", {Registered(UnitA, Own1), Click, Pass, Click, Pass}, Kind::NoRead, {}},
        {"after a failed sound test", {Registered(UnitA, Own1), Click, Fail, Click, Pass}, Kind::NoRead, {}},
        {"after a refusal", {Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit), Click, Pass, Click, Pass},
         Kind::NoRead, {}},
        {"outside factory mode after a pass", {ReadOutside(UnitA), Click, Pass, Click, Pass}, Kind::NoRead, {}},
        // ... but a label that did not print keeps it, until another unit is read.
        {"a label that did not print", {Registered(UnitA, Own1), Click, Pass, NotPrinted, Click, Pass}, Kind::Label, {}},
        {"another unit read after the label that did not print",
         {Registered(UnitA, Own1), Click, Pass, Registered(UnitB, Own2), NotPrinted, Click, Fail}, Kind::SoundFailed, {}},
        {"the kept read is used up by its next result",
         {Registered(UnitA, Own1), Click, Pass, NotPrinted, Click, Pass, Click, Pass}, Kind::NoRead, {}},
        {"IPEI of another unit", {Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit), Click, Pass}, Kind::Refused,
         OtherUnit},
        {"refused whatever the order", {Click, Reports(UnitA, Own1, RegisterAnswer::IpeiOfOtherUnit), Pass},
         Kind::Refused, OtherUnit},
        {"unit whose line names another IPEI", {HoldsOther(UnitA, Foreign, Own1), Click, Pass}, Kind::Refused, HoldsOwn1},
        {"no IPEI could be assigned", {NewForeign(UnitA), AssignFailed, Click, Pass}, Kind::Refused,
         "Unable to assign new EMC number!"},
        {"its IPEI not reported back yet", Then(Assigned(UnitA, Own1), {Click, Pass}), Kind::Refused, NotBack1},
        {"its IPEI not taken", Then(Assigned(UnitA, Own1), {NewForeign(UnitA), Click, Pass}), Kind::Refused, NotTaken1},
        {"its IPEI came back", Then(Assigned(UnitA, Own1), {Reports(UnitA, Own1), Click, Pass}), Kind::Label, {}},
        // Set holds the label back as an assignment does: the read before it no longer counts.
        {"Set after an accepted read", {Registered(UnitA, Own1), Sent(Own2), Click, Pass}, Kind::Refused, NotBack2},
        {"Set of its own IPEI, not read since", {Registered(UnitA, Own1), Sent(Own1), Click, Pass}, Kind::Refused, NotBack1},
        {"Set that came back", {Registered(UnitA, Own1), Sent(Own1), Registered(UnitA, Own1), Click, Pass}, Kind::Label,
         {}},
        // A unit that waits for its IPEI does not hold back the next one on the line.
        {"another unit after one that waits", Then(Assigned(UnitA, Own1), {Registered(UnitB, Own2), Click, Pass}),
         Kind::Label, {}},
        {"the waiting unit again after another", Then(Assigned(UnitA, Own1), {Registered(UnitB, Own2), Click, Pass,
                                                                             NewForeign(UnitA), Click, Pass}),
         Kind::Refused, NotTaken1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitOnTheLine line;
        const ResultOutcome outcome = RunSteps(line, c.steps).result;
        EXPECT_EQ(outcome.kind, c.kind);
        // The reason is compared in each row, so outcomes other than Refused must leave it empty.
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// A result does not close the run. That is why a second result counts as Repeated, while a result
// before the first click counts as NotRunning.
TEST(UnitOnTheLineTest, TheRunIsOpenFromTheFirstClick)
{
    UnitOnTheLine line;
    EXPECT_FALSE(line.EndTestRunning());
    line.EndTestStarted();
    line.EndTestResult(true);
    EXPECT_TRUE(line.EndTestRunning());
}

// Checks ReportOf against a real register: the answer has to depend on both numbers of the pair
// and on which side of a register line a number stands.
TEST(UnitOnTheLineTest, ReportsCarryTheRegistersAnswerForTheUnit)
{
    FactoryRegister reg;
    // A unit registered with 02B6700001, and a line whose IPEI text is the number of unit B.
    ASSERT_TRUE(reg.Add("02B6700001=00112233AA"));
    // The digits of unit B stand on the IPEI side here. A search for B finds them without finding
    // a unit that has an IPEI, so the answer is UnitInUse and not UnitHasOther.
    ASSERT_TRUE(reg.Add("00112233BB=0000000001"));
    const struct {
        const char* name;
        IpeiBytes ipei;
        // The units ending in 02 and 03 are in neither line. With Own1 the first still meets the
        // IPEI of unit A, while the second with Own2 meets nothing.
        UnitNumber unit;
        RegisterAnswer answer;
        IpeiBytes registered;
    } cases[] = {
        {"the pair", Own1, UnitA, RegisterAnswer::PairRegistered, {}},
        {"its IPEI for another unit", Own1, {0, 0, 0, 0, 0x02}, RegisterAnswer::IpeiOfOtherUnit, {}},
        {"the unit with a foreign IPEI", Foreign, UnitA, RegisterAnswer::UnitHasOther, Own1},
        {"the unit with another IPEI of the line", Own2, UnitA, RegisterAnswer::UnitHasOther, Own1},
        {"the unit number inside another line's IPEI", Foreign, UnitB, RegisterAnswer::UnitInUse, {}},
        {"nothing", Own2, {0, 0, 0, 0, 0x03}, RegisterAnswer::NotFound, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply starts with the five bytes of the IPEI and ends with the five of the unit
        // number, at offsets 36 to 40. The bytes between stay zero.
        uint8_t allInfo[41] = {};
        std::copy(c.ipei.begin(), c.ipei.end(), allInfo);
        std::copy(c.unit.begin(), c.unit.end(), allInfo + 36);
        // 2B67 hex is the line's own number, 11111. Own1, 02 B6 70 00 01, carries it right after
        // the leading zero half byte; Foreign carries 1234 hex there and so is not the line's own.
        const UnitReport report = ReportOf(reg, allInfo, 0x2B67);
        EXPECT_EQ(report.answer, c.answer);
        EXPECT_EQ(report.unit, c.unit);
        EXPECT_EQ(report.ipei, c.ipei);
        EXPECT_EQ(report.ownEmc, c.ipei[0] == 0x02);
        // Only this answer comes with an IPEI from the register, so the other rows leave that
        // field unchecked.
        if (c.answer == RegisterAnswer::UnitHasOther) {
            EXPECT_EQ(report.registeredIpei, c.registered);
        }
    }
}

}  // namespace
