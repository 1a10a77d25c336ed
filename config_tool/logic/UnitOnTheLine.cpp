#include "UnitOnTheLine.h"

#include "DectIdentity.h"
#include "FactoryRegister.h"
#include "IpeiCounterRules.h"

#include <algorithm>

namespace {

QString ByteTexts(const IpeiBytes& ipei)
{
    return IpeiByteTexts(ipei).join(' ');
}

QString IpeiText(const IpeiBytes& ipei)
{
    return QString::fromStdString(IpeiToText(ipei.data()));
}

}  // namespace

QString IpeiNotTakenText(const IpeiBytes& ipei)
{
    return QString("The handset did not take the IPEI %1; reset it and try again.").arg(ByteTexts(ipei));
}

QString IpeiNotBackText(const IpeiBytes& ipei)
{
    return QString("The handset has not reported the IPEI %1 that it was sent; reset it and read it again.")
        .arg(ByteTexts(ipei));
}

QString UnitHasOtherIpeiText(const UnitReport& report)
{
    return QString("The IPEI register holds the IPEI %1 (%2) for the unit %3, which reports %4; set that IPEI to "
                   "restore it.")
        .arg(ByteTexts(report.registeredIpei), IpeiText(report.registeredIpei),
             QString::fromStdString(HexIdentity(report.unit.data())), IpeiText(report.ipei));
}

UnitReport ReportOf(const FactoryRegister& factoryRegister, const uint8_t* allInfo, uint16_t productionEmc)
{
    UnitReport report;
    std::copy(allInfo, allInfo + 5, report.ipei.begin());
    std::copy(allInfo + 36, allInfo + 41, report.unit.begin());
    report.ownEmc = HasOwnEmc(allInfo, productionEmc);
    switch (factoryRegister.Lookup(report.ipei.data(), report.unit.data())) {
    case FactoryRegister::PairRegistered: report.answer = RegisterAnswer::PairRegistered; break;
    case FactoryRegister::IpeiOfOtherUnit: report.answer = RegisterAnswer::IpeiOfOtherUnit; break;
    case FactoryRegister::NotFound: report.answer = RegisterAnswer::NotFound; break;
    case FactoryRegister::UnitInUse:
        // The unit number may stand in another unit's line (as a part of its IPEI text): only
        // the unit's own line names the IPEI that it should have.
        if (const std::optional<IpeiBytes> registered = factoryRegister.IpeiOfUnit(report.unit.data())) {
            report.answer = RegisterAnswer::UnitHasOther;
            report.registeredIpei = *registered;
        } else {
            report.answer = RegisterAnswer::UnitInUse;
        }
        break;
    }
    return report;
}

UnitOnTheLine::UnitRead& UnitOnTheLine::NewRead(const UnitNumber& unit)
{
    lastUnit_ = unit;
    read_ = UnitRead{++reads_, unit, std::nullopt};
    return *read_;
}

void UnitOnTheLine::Read(const UnitNumber& unit)
{
    NewRead(unit);
}

ReportOutcome UnitOnTheLine::Report(const UnitReport& report)
{
    UnitRead& read = NewRead(report.unit);
    ReportOutcome outcome;
    // A unit that reports an IPEI sent to another one has it now: the other may not get it again.
    std::erase_if(sent_, [&](const auto& entry) { return entry.first != report.unit && entry.second.ipei == report.ipei; });

    const auto sent = sent_.find(report.unit);
    if (sent != sent_.end() && sent->second.ipei != report.ipei) {
        // Not taken yet. The reply to the tool's own request after the set-IPEI mail says so;
        // every other report (after a reset, or asked for by the operator) is another try with
        // the same IPEI, so that no IPEI is burnt and the tool never loops on its own.
        const QString notTaken = IpeiNotTakenText(sent->second.ipei);
        read.refusal = notTaken;
        if (sent->second.replyAwaited) {
            sent->second.replyAwaited = false;
            outcome.notice = Notice{notTaken, true};
        } else {
            outcome.send = ReportOutcome::Send::SameIpei;
            outcome.ipei = sent->second.ipei;
        }
        return outcome;
    }
    if (sent != sent_.end())
        sent_.erase(sent);

    switch (report.answer) {
    case RegisterAnswer::PairRegistered:
        outcome.registerAction = ReportOutcome::Register::Save;
        break;
    case RegisterAnswer::IpeiOfOtherUnit:
        read.refusal = "!IPEI number is already assigned another unit!";
        outcome.notice = Notice{*read.refusal};
        break;
    case RegisterAnswer::UnitHasOther:
        // The unit lost the IPEI that the register holds for it: its label would carry another.
        if (report.registeredIpei != report.ipei) {
            read.refusal = UnitHasOtherIpeiText(report);
            outcome.notice = Notice{*read.refusal};
        }
        break;
    case RegisterAnswer::UnitInUse:
        break;
    case RegisterAnswer::NotFound:
        if (report.ownEmc)
            outcome.registerAction = ReportOutcome::Register::Add;
        else
            outcome.send = ReportOutcome::Send::NextIpei;
        break;
    }
    return outcome;
}

void UnitOnTheLine::AssignmentFailed(const QString& reason)
{
    if (read_)
        read_->refusal = reason;
}

void UnitOnTheLine::IpeiSent(const IpeiBytes& ipei)
{
    if (lastUnit_)
        sent_[*lastUnit_] = SentIpei{ipei, false};
}

void UnitOnTheLine::AllInfoRequested()
{
    if (!lastUnit_)
        return;
    if (const auto sent = sent_.find(*lastUnit_); sent != sent_.end())
        sent->second.replyAwaited = true;
}

void UnitOnTheLine::EndTestStarted()
{
    endTestRunning_ = true;
    endTestResultHandled_ = false;
}

ResultOutcome UnitOnTheLine::EndTestResult(bool pass)
{
    ResultOutcome outcome;
    if (!endTestRunning_) {
        outcome.kind = ResultOutcome::Kind::NotRunning;
        return outcome;
    }
    // A refused unit fails its end test, whether it was read before or after the click.
    if (read_) {
        const auto sent = sent_.find(read_->unit);
        if (read_->refusal || sent != sent_.end()) {
            outcome.kind = ResultOutcome::Kind::Refused;
            outcome.reason = read_->refusal ? *read_->refusal : IpeiNotBackText(sent->second.ipei);
            read_.reset();
            endTestResultHandled_ = true;
            return outcome;
        }
    }
    if (endTestResultHandled_)
        return outcome;
    endTestResultHandled_ = true;
    // Every result uses up the read: the next result needs a read of its own, so a handset put
    // on the line after another one never gets the other one's label.
    if (!read_) {
        outcome.kind = ResultOutcome::Kind::NoRead;
        return outcome;
    }
    const UnitRead read = *read_;
    read_.reset();
    if (!pass) {
        outcome.kind = ResultOutcome::Kind::SoundFailed;
        return outcome;
    }
    labelRead_ = read;
    outcome.kind = ResultOutcome::Kind::Label;
    outcome.read = read.number;
    return outcome;
}

void UnitOnTheLine::LabelNotPrinted(int read)
{
    if (!read_ && labelRead_ && labelRead_->number == read)
        read_ = labelRead_;
}
