/*
 * Decides what happens to the counter when an IPEI is taken, edited or set, leaving the writing
 * and sending to the caller. Texts become bytes in IpeiOfTexts, are compared as 32-bit numbers
 * through CounterValue and go back to texts through IpeiByteTexts. TakeCounterIpei runs through
 * SetIpei and LeaveCounterEdit through EditCounter, so a change to either of those two reaches
 * both paths. No state is kept between calls: a confirmation comes back as the text of the
 * question itself.
 */
#include "IpeiCounterRules.h"

#include "FieldConversion.h"

namespace {

std::optional<uint8_t> ByteOfText(const QString& text)
{
    try {
        return static_cast<uint8_t>(StrToInt(text));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The IPEI with byte b0 and the counter value n in bytes b1-b4.
IpeiBytes IpeiWithCounter(uint8_t b0, uint32_t n)
{
    return {b0, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}

QString IpeiText(const IpeiBytes& ipei)
{
    return IpeiByteTexts(ipei).join(' ');
}

// The IPEIs from first up to the one before the counter, as the questions name them.
QString HandedOut(const IpeiBytes& first, const IpeiBytes& counter)
{
    // The counter must be above first, as both callers check, so the subtraction cannot wrap below
    // 0. With first at 5 and the counter at 8 the range runs from 5 to 7; with the counter at 6
    // only 5 is named.
    const IpeiBytes last = IpeiWithCounter(first[0], CounterValue(counter) - 1);
    const QString range = first == last ? IpeiText(first) : IpeiText(first) + " ... " + IpeiText(last);
    return "Already handed out: " + range + ".";
}

CounterDecision Decided(CounterDecision::Outcome outcome)
{
    CounterDecision decision;
    decision.outcome = outcome;
    return decision;
}

// A question goes to the operator until the one confirmed is the one that the rule asks.
CounterDecision Asked(const QString& question, const QString& confirmed)
{
    // The question holds the IPEI range, so if the stored counter has moved since the operator
    // answered, the texts differ and the new question is asked.
    CounterDecision decision = Decided(question == confirmed ? CounterDecision::Go : CounterDecision::Ask);
    decision.question = question;
    return decision;
}

}  // namespace

QString IpeiByteText(uint8_t value)
{
    return QString::asprintf("0x%02X", value);
}

QStringList IpeiByteTexts(const IpeiBytes& ipei)
{
    QStringList texts;
    for (const uint8_t byte : ipei)
        texts << IpeiByteText(byte);
    return texts;
}

QStringList FirstCounterTexts(uint16_t productionEmc)
{
    return IpeiByteTexts(FirstIpei(productionEmc));
}

std::optional<IpeiBytes> IpeiOfTexts(const QStringList& texts)
{
    IpeiBytes ipei{};
    for (std::size_t i = 0; i < ipei.size(); ++i) {
        // value() gives an empty text for a missing element, so a list shorter than five is not
        // read out of bounds.
        const std::optional<uint8_t> byte = ByteOfText(texts.value(static_cast<int>(i)));
        if (!byte)
            return std::nullopt;
        ipei[i] = *byte;
    }
    return ipei;
}

uint32_t CounterValue(const IpeiBytes& ipei)
{
    // Each byte is widened before its shift; as a plain int, a b1 of 0x80 or more would reach the
    // sign bit. Bytes 00 00 01 05 give 261.
    return uint32_t(ipei[1]) << 24 | uint32_t(ipei[2]) << 16 | uint32_t(ipei[3]) << 8 | ipei[4];
}

CounterDecision TakeCounterIpei(const QStringList& stored)
{
    // Compared with itself the IPEI is not below the counter, so no question can arise and the
    // empty confirmation is enough.
    return SetIpei(stored, stored, QString());
}

CounterDecision EditCounter(const QStringList& stored, int index, const QString& typed, const QString& confirmed)
{
    const std::optional<uint8_t> byte = ByteOfText(typed);
    if (!byte)
        return Decided(CounterDecision::NotANumber);
    QStringList next = stored;
    next[index] = IpeiByteText(*byte);
    const std::optional<IpeiBytes> counter = IpeiOfTexts(stored);
    const std::optional<IpeiBytes> wanted = IpeiOfTexts(next);
    // Bytes are compared, not texts, so typing 16 over a stored 0x10 counts as unchanged.
    if (counter && (*counter)[static_cast<std::size_t>(index)] == *byte)
        return Decided(CounterDecision::Unchanged);
    // A stored counter that does not convert names nothing: the operator's value replaces it.
    CounterDecision decision = Decided(CounterDecision::Go);
    // With the counter at 00 00 01 05, typing 3 for index 4 gives 259, below 261, and is asked;
    // typing 7 gives 263 and goes ahead.
    if (counter && wanted && CounterValue(*wanted) < CounterValue(*counter))
        decision = Asked(HandedOut(*wanted, *counter) + " Set the IPEI counter back to " + IpeiText(*wanted) + "?",
                         confirmed);
    if (decision.outcome == CounterDecision::Go)
        decision.next = next;
    return decision;
}

CounterDecision LeaveCounterEdit(const QStringList& stored, int index, const QString& typed)
{
    // The empty confirmation matches no question, so a lower counter comes back as Ask and is
    // turned into Kept below.
    const CounterDecision decision = EditCounter(stored, index, typed, QString());
    if (decision.outcome == CounterDecision::Ask || decision.outcome == CounterDecision::NotANumber)
        return Decided(CounterDecision::Kept);
    return decision;
}

CounterDecision SetIpei(const QStringList& stored, const QStringList& shown, const QString& confirmed)
{
    const std::optional<IpeiBytes> ipei = IpeiOfTexts(shown);
    if (!ipei)
        return Decided(CounterDecision::NotANumber);
    const std::optional<IpeiBytes> counter = IpeiOfTexts(stored);
    const std::optional<uint32_t> following = NextIpeiCounter(CounterValue(*ipei));
    CounterDecision decision;
    // Below the counter the IPEI has gone out before: the counter stays where it is.
    if (counter && CounterValue(*ipei) < CounterValue(*counter)) {
        // next stays unset even when the question is confirmed, so sending an old IPEI again does
        // not move the counter.
        decision = Asked(HandedOut(*ipei, *counter) + " Send the IPEI " + IpeiText(*ipei) + " again?", confirmed);
    } else if (following) {
        decision = Decided(CounterDecision::Go);
        decision.next = IpeiByteTexts(IpeiWithCounter((*ipei)[0], *following));
    } else {
        decision = Decided(CounterDecision::AtEnd);
    }
    decision.ipei = *ipei;
    return decision;
}
