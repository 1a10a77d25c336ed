// The main window's factory test: the IPEI register factory.ini (factory mode), the Set IPEI
// group with its counter of the line's own IPEIs, and "Test && Print Label" with its result
// and time-out. In factory mode the Set IPEI edits are a view of the counter in the settings
// file, which the tools of the user share: every change of the counter is written there at
// once, under the settings lock, by the rules of IpeiCounterRules. Only what the operator has
// typed and not yet finished (Return, leaving the edit) or had taken by Set differs from it.
// The life of each handset at the station (read, accepted or refused, sent an IPEI, tested,
// labelled, logged) is UnitOnTheLine's: the window feeds it the reports, the IPEIs sent and
// the results, and carries out what it says.

#include "AtomicFile.h"
#include "Comform.h"
#include "Dialogs.h"
#include "FactoryRegister.h"
#include "FieldConversion.h"
#include "InstallationSettings.h"
#include "IpeiCounter.h"
#include "Monitor.h"
#include "Mx7.h"
#include "Registry.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>

namespace {

const char* const FactoryFileName = "factory.ini";
const char* const ProductionEmcKey = "Factory/ProductionEmc";
// The time-out box comes at the tick after this many.
constexpr int EndTestTicks = 2;
const char* const NoNumbers = "Unable to convert IPEI numbers!";
const char* const CounterAtEnd = "The IPEI counter is at its end (0xFF 0xFF). No IPEI is assigned.";

}  // namespace

QLineEdit* TMainForm::IpeiEdit(int index) const
{
    QLineEdit* const edits[5] = {ui.SetIPEIEdit1, ui.SetIPEIEdit2, ui.SetIPEIEdit3, ui.SetIPEIEdit4, ui.SetIPEIEdit5};
    return edits[index];
}

void TMainForm::ShowIpeiTexts(const QStringList& texts)
{
    storedIpeiTexts_ = texts;
    // A refresh (a report, another tool's write, an activation) leaves the operator's text
    // alone: setText would also end its modified state, so that its Return did nothing.
    for (int i = 0; i < 5; ++i) {
        if (!IpeiEdit(i)->isModified())
            IpeiEdit(i)->setText(texts[i]);
    }
}

void TMainForm::EndTypedIpei(int index)
{
    IpeiEdit(index)->setModified(false);
    IpeiEdit(index)->setText(storedIpeiTexts_.value(index));
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Guarded([this] { RefreshIpeiEdits(); });
}

void TMainForm::LoadFactoryList()
{
    FactoryMode = false;
    // A link whose file is missing still names a register: it is reported, not ignored.
    const QFileInfo registerEntry(FactoryFileName);
    const bool registerFound = registerEntry.exists() || registerEntry.isSymLink();
    // The line's manufacturer code is needed by the Factory Test page and by the register.
    if (registerFound || (FeatureBits & 2)) {
        QString problem;
        const std::optional<int> emc = InstallationSettings().Integer(ProductionEmcKey, 0, 0xFFFF, &problem);
        if (emc) {
            ProductionEmc = static_cast<uint16_t>(*emc);
            ShowIpeiTexts(FirstCounterTexts(*ProductionEmc));
        } else {
            ui.SetIPEIGroupBox->setEnabled(false);
            const QString message = problem + " Set IPEI and the IPEI register of factory.ini are off.";
            Log(message.toStdString());
            if (registerFound)
                Dialogs::Current().MessageBox(message, "Warning", Dialogs::Ok);
        }
    }
    if (!registerFound || !ProductionEmc)
        return;
    const QString registerPath = QDir::current().absoluteFilePath(FactoryFileName);
    const auto turnOff = [&](const QString& message, const char* caption) {
        FactoryList.reset();
        factoryLock_.Unlock();
        Log(message.toStdString());
        Dialogs::Current().MessageBox(message, caption, Dialogs::Ok);
    };
    const auto lockProblem = [&](const QString& place, const QString& reason) {
        return QString("Unable to lock the IPEI register %1 (%2: %3). The IPEI register is off.")
            .arg(registerPath, place, reason);
    };
    // Two tools on one register would hand out the same IPEIs and overwrite each other's
    // register lines: the first one owns the register until it ends. Tools that reach one
    // register through links from several folders share the lock beside the register itself.
    const QString lockPath = LockFileFor(registerPath);
    const FileLock::Result lock = factoryLock_.TryLock(lockPath);
    if (lock == FileLock::InUse)
        return turnOff(QString("The IPEI register %1 is in use by another program. The IPEI register is off.")
                           .arg(registerPath),
                       "Warning");
    if (lock != FileLock::Locked)
        return turnOff(lockProblem(lockPath, factoryLock_.Problem()), "Error");
    FactoryList = std::make_unique<FactoryRegister>();
    // An empty register in place of one that cannot be read would let the line hand out
    // registered IPEIs again and overwrite the file: the register stays off instead.
    if (!FactoryList->Load(FactoryFileName))
        return turnOff(QString("Unable to read the IPEI register %1. The IPEI register is off.").arg(FactoryFileName),
                       "Error");
    // Every unit would fail after its new IPEI was sent when the register cannot be rewritten.
    if (const std::optional<WriteProblem> problem = CheckWritable(registerPath))
        return turnOff(lockProblem(problem->place, problem->reason), "Error");
    FactoryMode = true;
    LoadIpeiFromRegistry();
}

void TMainForm::SaveFactoryList()
{
    if (!FactoryMode)
        return;
    // Losing the register would let the line hand out an IPEI twice: the operator must know.
    if (!FactoryList->Save(FactoryFileName))
        Dialogs::Current().MessageBox(QString("Unable to write the IPEI register %1").arg(FactoryFileName), "Error",
                                      Dialogs::Ok);
}

int TMainForm::LookupFactoryEntry(const uint8_t* ipei, const uint8_t* unit) const
{
    return FactoryList->Lookup(ipei, unit);
}

void TMainForm::CheckFactoryIpei()
{
    const ReportOutcome outcome = line_.Report(ReportOf(*FactoryList, AllInfo, *ProductionEmc));
    if (outcome.notice)
        Tell(outcome.notice->text, "Error", outcome.notice->boxAlways);
    switch (outcome.registerAction) {
    case ReportOutcome::Register::None: break;
    case ReportOutcome::Register::Save: SaveFactoryList(); break;
    case ReportOutcome::Register::Add:
        // Written at once, so that no unit registered in this run is lost.
        if (FactoryList->Add(FactoryRegister::Line(AllInfo, AllInfo + 36)))
            SaveFactoryList();
        break;
    }
    switch (outcome.send) {
    case ReportOutcome::Send::None: break;
    case ReportOutcome::Send::NextIpei: AssignNextIpei(); break;
    case ReportOutcome::Send::SameIpei: SendIpeiAndRead(outcome.ipei); break;
    }
}

bool TMainForm::AssignNextIpei()
{
    // The next IPEI comes from the disk, where the tools of this user in other folders take
    // theirs too; the advanced counter is written before the candidate goes out, so that a run
    // that ends right after the send never hands the same IPEI out again.
    const std::optional<CounterDecision> take = UpdateIpeiCounter(TakeCounterIpei);
    if (!take) {
        RefuseAssignment(counterProblem_ + " No IPEI is assigned.", true);
        return false;
    }
    if (take->outcome == CounterDecision::NotANumber) {
        RefuseAssignment(NoNumbers, false);
        return false;
    }
    if (take->outcome == CounterDecision::AtEnd) {
        RefuseAssignment(CounterAtEnd, true);
        return false;
    }
    const IpeiBytes candidate = PackIpei(CounterValue(take->ipei), *ProductionEmc);
    static const uint8_t noUnit[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (LookupFactoryEntry(candidate.data(), noUnit) != FactoryRegister::NotFound) {
        RefuseAssignment("Unable to assign new EMC number!", false);
        return false;
    }
    SendIpeiAndRead(take->ipei);
    return true;
}

void TMainForm::RefuseAssignment(const QString& reason, bool boxAlways)
{
    line_.AssignmentFailed(reason);
    Tell(reason, "Error", boxAlways);
}

void TMainForm::SendIpeiAndRead(const IpeiBytes& ipei)
{
    SendIpei(ipei);
    GetAllInfoButtonClick();
    line_.AllInfoRequested();
}

void TMainForm::Tell(const QString& text, const char* caption, bool boxAlways)
{
    Log(text.toStdString());
    // Where the log window is not shown (the line's CAFE=2), the operator sees only boxes.
    if (boxAlways || !MonitorForm->isVisible())
        Dialogs::Current().MessageBox(text, caption, Dialogs::Ok);
}

void TMainForm::FailEndTest(const QString& text, const QString& reason)
{
    if (!reason.isEmpty())
        Log(reason.toStdString());
    Log(text.toStdString());
    if (!MonitorForm->isVisible())
        Dialogs::Current().MessageBox(reason.isEmpty() ? text : reason + "\n" + text, "Test Failure", Dialogs::Ok);
}

void TMainForm::RefuseIpei(const QString& message)
{
    Tell(message, "Error", true);
}

std::optional<CounterDecision> TMainForm::DecideOnIpeiCounter(
    const std::function<CounterDecision(const QStringList& stored, const QString& confirmed)>& rule)
{
    // The question is asked outside the settings lock, which the other tools need meanwhile;
    // the rule runs again on the disk as it is then, and asks again when it names other IPEIs.
    QString confirmed;
    for (;;) {
        const std::optional<CounterDecision> decision =
            UpdateIpeiCounter([&](const QStringList& stored) { return rule(stored, confirmed); });
        if (!decision || decision->outcome != CounterDecision::Ask ||
            Dialogs::Current().MessageBox(decision->question, "Warning", Dialogs::YesNoDefaultNo) != Dialogs::IdYes)
            return decision;
        confirmed = decision->question;
    }
}

void TMainForm::IpeiEditReturned(int index)
{
    // Return without typing changes nothing, and neither does the focus that a question below
    // takes from the edit. Whatever the answer, the edit shows the counter afterwards.
    QLineEdit* const edit = IpeiEdit(index);
    if (!FactoryMode || !edit->isModified())
        return;
    edit->setModified(false);
    const QString typed = edit->text();
    const std::optional<CounterDecision> edited = DecideOnIpeiCounter(
        [&](const QStringList& stored, const QString& confirmed) { return EditCounter(stored, index, typed, confirmed); });
    if (!edited) {
        RefuseIpei(counterProblem_);
        EndTypedIpei(index);
    } else if (edited->outcome == CounterDecision::NotANumber) {
        Dialogs::Current().MessageBox(NoNumbers, "Test Failure", Dialogs::Ok);
    }
}

void TMainForm::IpeiEditLeft(int index)
{
    // The operator may be on the way to Set with a repair: a box here would take Set's click,
    // so nothing is asked. What is not written stays typed for Set or Return. A focus that
    // goes with the window (to another program, to a box, at the close) is no leaving: the
    // operator comes back to the text as typed, and a close never writes the counter.
    QLineEdit* const edit = IpeiEdit(index);
    if (!FactoryMode || !edit->isModified() || !isActiveWindow())
        return;
    const QString typed = edit->text();
    const std::optional<CounterDecision> left =
        UpdateIpeiCounter([&](const QStringList& stored) { return LeaveCounterEdit(stored, index, typed); });
    if (!left || left->outcome != CounterDecision::Kept)
        EndTypedIpei(index);
    // The typed text has gone first: the box's own focus change finds nothing left to finish.
    if (!left)
        RefuseIpei(counterProblem_);
}

void TMainForm::SetIDButtonClick()
{
    const QStringList shown = IpeiEditTexts();
    // Outside factory mode the edits are the operator's own: sent as they stand, never stored.
    if (!FactoryMode) {
        if (const std::optional<IpeiBytes> ipei = IpeiOfTexts(shown))
            SendIpei(*ipei);
        else
            Dialogs::Current().MessageBox(NoNumbers, "Test Failure", Dialogs::Ok);
        return;
    }
    const std::optional<CounterDecision> set = DecideOnIpeiCounter(
        [&](const QStringList& stored, const QString& confirmed) { return SetIpei(stored, shown, confirmed); });
    if (!set) {
        RefuseIpei(counterProblem_ + " No IPEI is assigned.");
    } else if (set->outcome == CounterDecision::Go) {
        SendIpei(set->ipei);
        // Taken: the edits show the counter again. A declined or refused IPEI stays typed,
        // so that a second click asks again rather than sending the counter's IPEI.
        for (int i = 0; i < 5; ++i)
            EndTypedIpei(i);
    } else if (set->outcome == CounterDecision::NotANumber) {
        Dialogs::Current().MessageBox(NoNumbers, "Test Failure", Dialogs::Ok);
    } else if (set->outcome == CounterDecision::AtEnd) {
        RefuseIpei(CounterAtEnd);
    }
}

void TMainForm::SendIpei(const IpeiBytes& ipei)
{
    const uint8_t own = ui.SetIPEIEdit1->isEnabled() ? 1 : 0;
    SendMail({0xBB, 0x12, ipei[0], ipei[1], ipei[2], ipei[3], ipei[4], own});
    // Whatever sent it, the unit on the line gets no label until it reports this IPEI back.
    if (FactoryMode)
        line_.IpeiSent(ipei);
}

void TMainForm::EndTestButtonClick()
{
    // A port that does not open leaves the sends below to log "Comport not started".
    ComportForm->OpenHandsetPort();
    ui.TestModeCheckBox->setChecked(true);
    EnableHardwareTestButtonClick();
    ProductionInfoButtonClick();
    SendMail({0xBB, 0x20});
    GetAllInfoTimerTag = 0;
    GetAllInfoTimer->start(1500);
    line_.EndTestStarted();
}

void TMainForm::GetAllInfoTimerTimer()
{
    if (GetAllInfoTimerTag < EndTestTicks) {
        ++GetAllInfoTimerTag;
        return;
    }
    GetAllInfoTimer->stop();
    Dialogs::Current().MessageBox("Timeout on reply from device", "GetAllInfoTimer", Dialogs::Ok);
}

void TMainForm::HandleEndTestResult(const uint8_t* mail, std::size_t received)
{
    Log("Test ended");
    // A reply without its result byte is no pass.
    const ResultOutcome result = line_.EndTestResult(received > 2 && mail[2] == 1);
    if (result.kind == ResultOutcome::Kind::Repeated)
        return;
    GetAllInfoTimer->stop();
    switch (result.kind) {
    case ResultOutcome::Kind::Repeated:
        break;
    case ResultOutcome::Kind::NotRunning:
        FailEndTest("Test failed - see monitor window! - Test Failure");
        break;
    case ResultOutcome::Kind::Refused:
        FailEndTest("Test failed - see monitor window! - Test Failure", result.reason);
        break;
    case ResultOutcome::Kind::NoRead: {
        // The label data are the last all-info reply: without a new one the label and the log
        // line would be those of the unit tested before.
        const QString message = "No all-info reply since the last label: read the handset first.";
        Log(message.toStdString());
        Dialogs::Current().MessageBox(message, "Warning", Dialogs::Ok);
        break;
    }
    case ResultOutcome::Kind::SoundFailed:
        if (PrepareLabelData(ui.ProductionNrInputEdit->text()))
            FailEndTest("Returned error message, sound doesn't work correct! - Test Failure");
        break;
    case ResultOutcome::Kind::Label:
        // A label that was not made or did not print gets no line: the unit keeps its read,
        // and Test & Print again labels it once the fault is mended.
        if (!PrepareLabelData(ui.ProductionNrInputEdit->text()) || !PrintLabelButtonClick()) {
            line_.LabelNotPrinted(result.read);
            break;
        }
        if (ui.InfoLogOnComboBox->currentIndex() == 0)
            AppendProductionLog();
        break;
    }
}
