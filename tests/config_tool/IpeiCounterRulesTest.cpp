// The rules of the IPEI counter: what an assignment, a hand edit and Set decide on the texts
// of the settings file, as tables of the stored texts, the operator's input and the decision.

#include "IpeiCounterRules.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Outcome = CounterDecision::Outcome;

// Five texts written as one, "0x02 0xB6 0x70 0x00 0x08".
QStringList Texts(const char* joined)
{
    return QString(joined).split(' ');
}

// The IPEI of five texts that convert.
IpeiBytes Ipei(const char* joined)
{
    return IpeiOfTexts(Texts(joined)).value();
}

struct Expected {
    Outcome outcome;
    const char* next;      // the texts written first; nullptr: nothing is written
    const char* question;  // "": none
};

void ExpectDecision(const CounterDecision& decision, const Expected& expected)
{
    EXPECT_EQ(decision.outcome, expected.outcome);
    const std::optional<QStringList> next = expected.next ? std::optional(Texts(expected.next)) : std::nullopt;
    EXPECT_EQ(decision.next, next);
    EXPECT_EQ(decision.question.toStdString(), expected.question);
}

const char* const Counter08 = "0x02 0xB6 0x70 0x00 0x08";
const char* const BackTo03 = "Already handed out: 0x02 0xB6 0x70 0x00 0x03 ... 0x02 0xB6 0x70 0x00 0x07. "
                             "Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x03?";
const char* const Resend05 = "Already handed out: 0x02 0xB6 0x70 0x00 0x05 ... 0x02 0xB6 0x70 0x00 0x07. "
                             "Send the IPEI 0x02 0xB6 0x70 0x00 0x05 again?";

TEST(IpeiCounterRules, TextsAndConversion)
{
    EXPECT_EQ(FirstCounterTexts(0x2B67), Texts("0x02 0xB6 0x70 0x00 0x00"));
    EXPECT_EQ(IpeiByteText(0x0A), "0x0A");
    // Decimal or 0x hexadecimal, the low 8 bits of each.
    EXPECT_EQ(IpeiOfTexts(Texts("2 182 0x170 0x1FF 300")), (IpeiBytes{0x02, 0xB6, 0x70, 0xFF, 0x2C}));
    EXPECT_EQ(IpeiOfTexts(Texts("0x02 0xB6 0x70 0x00 abc")), std::nullopt);
    EXPECT_EQ(IpeiOfTexts(Texts("0x02 0xB6 0x70 0x00")), std::nullopt);
    EXPECT_EQ(CounterValue(IpeiBytes{0x02, 0xB6, 0x70, 0x01, 0x02}), 0xB6700102u);
}

TEST(IpeiCounterRules, AssignmentTakesTheStoredCounterAndWritesTheNextFirst)
{
    const struct {
        const char* stored;
        const char* sent;  // nullptr: nothing is sent
        Expected expected;
    } cases[] = {
        {"0x02 0xB6 0x70 0x00 0x05", "0x02 0xB6 0x70 0x00 0x05", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x06", ""}},
        {"0x02 0xB6 0x70 0x00 0xFF", "0x02 0xB6 0x70 0x00 0xFF", {Outcome::Go, "0x02 0xB6 0x70 0x01 0x00", ""}},
        {"0x02 0xB6 0x70 0xFF 0xFE", "0x02 0xB6 0x70 0xFF 0xFE", {Outcome::Go, "0x02 0xB6 0x70 0xFF 0xFF", ""}},
        // The counter counts in the last two bytes and ends there instead of wrapping.
        {"0x02 0xB6 0x70 0xFF 0xFF", nullptr, {Outcome::AtEnd, nullptr, ""}},
        // Texts written by hand are taken as they convert and written back in the file's form.
        {"2 182 112 0 300", "0x02 0xB6 0x70 0x00 0x2C", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x2D", ""}},
        {"0x02 0xB6 0x70 0x00 abc", nullptr, {Outcome::NotANumber, nullptr, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const CounterDecision decision = TakeCounterIpei(Texts(c.stored));
        ExpectDecision(decision, c.expected);
        if (c.sent) {
            EXPECT_EQ(decision.ipei, Ipei(c.sent));
        }
    }
}

TEST(IpeiCounterRules, HandEditMovesTheCounterForwardAtOnceAndBackOnlyWhenConfirmed)
{
    const struct {
        const char* stored;
        int index;
        const char* typed;
        const char* confirmed;
        Expected expected;
    } cases[] = {
        // Retyping the value that the file holds, in any spelling, changes nothing.
        {Counter08, 4, "0x08", "", {Outcome::Unchanged, nullptr, ""}},
        {Counter08, 4, "8", "", {Outcome::Unchanged, nullptr, ""}},
        {Counter08, 4, "0x20", "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x20", ""}},
        {Counter08, 3, "0x01", "", {Outcome::Go, "0x02 0xB6 0x70 0x01 0x08", ""}},
        {Counter08, 4, "0x1FF", "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0xFF", ""}},
        {Counter08, 4, "abc", "", {Outcome::NotANumber, nullptr, ""}},
        // Back: the question names every IPEI that would go out again.
        {Counter08, 4, "0x03", "", {Outcome::Ask, nullptr, BackTo03}},
        {Counter08, 4, "0x03", BackTo03, {Outcome::Go, "0x02 0xB6 0x70 0x00 0x03", BackTo03}},
        {Counter08, 4, "0x07", "",
         {Outcome::Ask, nullptr,
          "Already handed out: 0x02 0xB6 0x70 0x00 0x07. Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x07?"}},
        {"0x02 0xB6 0x70 0x01 0x02", 3, "0x00", "",
         {Outcome::Ask, nullptr,
          "Already handed out: 0x02 0xB6 0x70 0x00 0x02 ... 0x02 0xB6 0x70 0x01 0x01. "
          "Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x02?"}},
        // The file moved on after the operator confirmed: what is handed out now is asked anew.
        {"0x02 0xB6 0x70 0x00 0x09", 4, "0x03", BackTo03,
         {Outcome::Ask, nullptr,
          "Already handed out: 0x02 0xB6 0x70 0x00 0x03 ... 0x02 0xB6 0x70 0x00 0x08. "
          "Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x03?"}},
        // A stored counter that does not convert names nothing: the operator's value mends it.
        {"0x02 0xB6 0x70 0x00 zz", 4, "0x03", "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x03", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " edit " + std::to_string(c.index + 1) + " " + c.typed);
        ExpectDecision(EditCounter(Texts(c.stored), c.index, c.typed, c.confirmed), c.expected);
    }
}

TEST(IpeiCounterRules, LeavingAnEditWritesOnlyACounterThatMovesForward)
{
    const struct {
        const char* stored;
        int index;
        const char* typed;
        Expected expected;
    } cases[] = {
        {Counter08, 4, "0x20", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x20", ""}},
        {Counter08, 3, "1", {Outcome::Go, "0x02 0xB6 0x70 0x01 0x08", ""}},
        {Counter08, 4, "8", {Outcome::Unchanged, nullptr, ""}},
        // Lower: perhaps a repair that Set is about to send; neither written nor asked.
        {Counter08, 4, "0x03", {Outcome::Kept, nullptr, ""}},
        {Counter08, 4, "0x07", {Outcome::Kept, nullptr, ""}},
        {"0x02 0xB6 0x70 0x01 0x02", 3, "0x00", {Outcome::Kept, nullptr, ""}},
        {Counter08, 4, "abc", {Outcome::Kept, nullptr, ""}},
        // Another tool moved the counter past what the operator typed as forward.
        {"0x02 0xB6 0x70 0x00 0x21", 4, "0x20", {Outcome::Kept, nullptr, ""}},
        {"0x02 0xB6 0x70 0x00 zz", 4, "0x03", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x03", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " edit " + std::to_string(c.index + 1) + " " + c.typed);
        ExpectDecision(LeaveCounterEdit(Texts(c.stored), c.index, c.typed), c.expected);
    }
}

TEST(IpeiCounterRules, SetMovesTheCounterPastItsIpeiAndSendsOneBelowOnlyWhenConfirmed)
{
    const struct {
        const char* stored;
        const char* shown;
        const char* confirmed;
        Expected expected;
    } cases[] = {
        {Counter08, Counter08, "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x09", ""}},
        {Counter08, "0x02 0xB6 0x70 0x00 0x20", "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x21", ""}},
        // Below the counter: a repair, asked first; the counter stays where it is.
        {Counter08, "0x02 0xB6 0x70 0x00 0x05", "", {Outcome::Ask, nullptr, Resend05}},
        {Counter08, "0x02 0xB6 0x70 0x00 0x05", Resend05, {Outcome::Go, nullptr, Resend05}},
        // The file moved on after the operator confirmed: the new range is asked anew.
        {"0x02 0xB6 0x70 0x00 0x0A", "0x02 0xB6 0x70 0x00 0x05", Resend05,
         {Outcome::Ask, nullptr,
          "Already handed out: 0x02 0xB6 0x70 0x00 0x05 ... 0x02 0xB6 0x70 0x00 0x09. "
          "Send the IPEI 0x02 0xB6 0x70 0x00 0x05 again?"}},
        {"0x02 0xB6 0x70 0xFF 0xFF", "0x02 0xB6 0x70 0xFF 0xFE", "",
         {Outcome::Ask, nullptr,
          "Already handed out: 0x02 0xB6 0x70 0xFF 0xFE. Send the IPEI 0x02 0xB6 0x70 0xFF 0xFE again?"}},
        // The counter cannot move past the last IPEI: it does not go out.
        {Counter08, "0x02 0xB6 0x70 0xFF 0xFF", "", {Outcome::AtEnd, nullptr, ""}},
        {Counter08, "0x02 0xB6 0x70 0x00 abc", "", {Outcome::NotANumber, nullptr, ""}},
        // A stored counter that does not convert is written past the IPEI sent.
        {"0x02 0xB6 0x70 0x00 zz", "0x02 0xB6 0x70 0x00 0x05", "", {Outcome::Go, "0x02 0xB6 0x70 0x00 0x06", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.shown);
        const CounterDecision decision = SetIpei(Texts(c.stored), Texts(c.shown), c.confirmed);
        ExpectDecision(decision, c.expected);
        if (c.expected.outcome == Outcome::Go || c.expected.outcome == Outcome::Ask) {
            EXPECT_EQ(decision.ipei, Ipei(c.shown));
        }
    }
}

}  // namespace
