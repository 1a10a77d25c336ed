/*
 * Keeps the unit read last, its verdict and the mark of an IPEI it was sent. Read has to come
 * first for each report, because it sets the verdict to Accepted and would undo an earlier Refuse
 * or IpeiSent.
 */
#include "UnitAcceptance.h"

void UnitAcceptance::Read(const UnitNumber& unit)
{
    lastRead_ = unit;
    verdict_ = Verdict::Accepted;
    if (mark_ && mark_->unit != unit)
        mark_.reset();
}

void UnitAcceptance::OwnIpeiReported()
{
    mark_.reset();
}

void UnitAcceptance::IpeiSent(const QString& ipei)
{
    if (!lastRead_)
        return;
    // The new mark starts untold, so FirstRefusal answers true once more after each IPEI sent.
    mark_ = Mark{*lastRead_, ipei};
    verdict_ = Verdict::Refused;
}

void UnitAcceptance::Refuse()
{
    verdict_ = Verdict::Refused;
}

std::optional<QString> UnitAcceptance::IpeiNotTaken() const
{
    if (!mark_)
        return std::nullopt;
    return mark_->ipei;
}

bool UnitAcceptance::FirstRefusal()
{
    if (!mark_ || mark_->told)
        return false;
    mark_->told = true;
    return true;
}

void UnitAcceptance::ReleaseMark()
{
    mark_.reset();
}

void UnitAcceptance::LabelMade()
{
    verdict_ = Verdict::NoRead;
}
