/*
 * Checks what UnitAcceptance says about the handset read last, by replaying short lists of events
 * on a fresh object. Two answers are followed side by side: whether the unit is marked as not
 * having taken the IPEI it was sent, and whether a label may be made for it. They are independent,
 * so a marked unit can still be accepted. A second test checks that the operator is told once for
 * each mark.
 */
#include "UnitAcceptance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const UnitNumber UnitA = {0x00, 0x11, 0x22, 0x33, 0xAA};
const UnitNumber UnitB = {0x00, 0x11, 0x22, 0x33, 0xBB};
const QString Sent = "0x02 0xB6 0x70 0x00 0x05";

// What happens to the units, one step at a time.
enum class Step { ReadA, ReadB, OwnIpei, SendIpei, Refuse, Press, Label };

// Replays the steps in order on the caller's object, so a second call continues from the state
// that the first one left.
void Apply(UnitAcceptance& units, const std::vector<Step>& steps)
{
    for (const Step step : steps) {
        switch (step) {
        case Step::ReadA: units.Read(UnitA); break;
        case Step::ReadB: units.Read(UnitB); break;
        case Step::OwnIpei: units.OwnIpeiReported(); break;
        case Step::SendIpei: units.IpeiSent(Sent); break;
        case Step::Refuse: units.Refuse(); break;
        case Step::Press: units.ReleaseMark(); break;
        case Step::Label: units.LabelMade(); break;
        }
    }
}

TEST(UnitAcceptanceTest, TheUnitReadLastIsMarkedOrRefusedOnlyByItsOwnReports)
{
    using enum Step;
    using Verdict = UnitAcceptance::Verdict;
    // Sending an IPEI sets the mark and withdraws the acceptance at once; the next read accepts
    // the unit again but leaves the mark. So A read, IPEI sent gives marked and Refused, and one
    // more read of A gives marked and Accepted. The mark ends when the unit reports its own IPEI,
    // when the operator releases it or when another unit is read, and a later read of A does not
    // bring it back. A label uses up the read, which leaves NoRead.
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool marked;  // the unit read last did not take the IPEI it was sent
        Verdict verdict;
    } cases[] = {
        {"nothing read", {}, false, Verdict::NoRead},
        {"read", {ReadA}, false, Verdict::Accepted},
        {"refused", {ReadA, Refuse}, false, Verdict::Refused},
        {"refused, read again", {ReadA, Refuse, ReadA}, false, Verdict::Accepted},
        {"refused, another unit read", {ReadA, Refuse, ReadB}, false, Verdict::Accepted},
        {"sent an IPEI", {ReadA, SendIpei}, true, Verdict::Refused},
        {"sent, reported again", {ReadA, SendIpei, ReadA}, true, Verdict::Accepted},
        {"reported again and again", {ReadA, SendIpei, ReadA, Refuse, ReadA, Refuse}, true, Verdict::Refused},
        {"another unit reports", {ReadA, SendIpei, ReadB}, false, Verdict::Accepted},
        {"another unit ends the mark for good", {ReadA, SendIpei, ReadB, ReadA}, false, Verdict::Accepted},
        {"the unit took it", {ReadA, SendIpei, ReadA, OwnIpei}, false, Verdict::Accepted},
        {"took it, then foreign again", {ReadA, SendIpei, ReadA, OwnIpei, ReadA}, false, Verdict::Accepted},
        {"the operator reads it", {ReadA, SendIpei, Press, ReadA}, false, Verdict::Accepted},
        {"the second unit is marked", {ReadA, SendIpei, ReadA, OwnIpei, ReadB, SendIpei, ReadB}, true,
         Verdict::Accepted},
        {"the first unit after the second's IPEI", {ReadA, SendIpei, ReadB, SendIpei, ReadA}, false,
         Verdict::Accepted},
        {"labelled", {ReadA, Label}, false, Verdict::NoRead},
        {"labelled, read again", {ReadA, Label, ReadA}, false, Verdict::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitAcceptance units;
        Apply(units, c.steps);
        // A marked unit gives back the very text that was passed to IpeiSent; an unmarked one
        // gives no value.
        EXPECT_EQ(units.IpeiNotTaken(), c.marked ? std::optional<QString>(Sent) : std::nullopt);
        EXPECT_EQ(units.LabelVerdict(), c.verdict);
    }
}

TEST(UnitAcceptanceTest, TheOperatorHearsOnceOfAnIpeiNotTaken)
{
    UnitAcceptance units;
    // With nothing read and nothing sent there is no refusal to tell.
    EXPECT_FALSE(units.FirstRefusal());
    Apply(units, {Step::ReadA, Step::SendIpei, Step::ReadA});
    EXPECT_TRUE(units.FirstRefusal());
    // Another read of the same unit keeps the mark but does not tell the operator a second time.
    units.Read(UnitA);
    EXPECT_FALSE(units.FirstRefusal());
    EXPECT_TRUE(units.IpeiNotTaken());
    // A new IPEI after the operator's own read is a new mark, told once again.
    Apply(units, {Step::Press, Step::ReadA, Step::SendIpei, Step::ReadA});
    EXPECT_TRUE(units.FirstRefusal());
    EXPECT_FALSE(units.FirstRefusal());
}

}  // namespace
