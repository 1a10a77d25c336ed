// The main window's settings: the registry key Software\VAM\MX7 with the COM port, the
// gateway fields, the flash file, the twenty prompt rows and the feature bits CAFE.

#include "AtomicFile.h"
#include "Audio.h"
#include "Comform.h"
#include "Dialogs.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "Monitor.h"
#include "Mx7.h"
#include "ProtectedData.h"
#include "Registry.h"
#include "RegularFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QVariant>

namespace {

const char* const RowKeys[3] = {"\\Software\\VAM\\MX7\\AEnabled", "\\Software\\VAM\\MX7\\AString",
                                "\\Software\\VAM\\MX7\\APath"};
enum RowKey { EnabledKey, TypeKey, PathKey };
const char* const SettingsKey = "\\Software\\VAM\\MX7";

bool OpenSettingsKey(Registry& registry, bool canCreate)
{
    return registry.OpenKey("Software", canCreate) && registry.OpenKey("VAM", canCreate) &&
           registry.OpenKey("MX7", canCreate);
}

// The gateway password: protected binary data, or a plain text from older settings.
void LoadPassword(const Registry& registry, QLineEdit* edit)
{
    if (registry.GetDataType("PW") == Registry::DataType::Binary) {
        if (const std::optional<QString> password = UnprotectText(registry.ReadBinaryData("PW")))
            edit->setText(*password);
    } else {
        edit->setText(registry.ReadString("PW"));
    }
}

// One value of the window settings: its key, its name and what its control holds, in the kind
// in which it is stored (the password as its plain text).
struct WindowSetting {
    QString key;
    QString name;
    QVariant value;
};

// The values that a close saves, in the order in which it writes them.
QList<WindowSetting> WindowSettings(int32_t linkMode)
{
    QList<WindowSetting> settings = {
        {SettingsKey, "IP", IPQLPForm->ui.IPAddressEdit->text()},
        {SettingsKey, "PW", IPQLPForm->ui.IPPasswordEdit->text()},
        {SettingsKey, "User", IPQLPForm->ui.IPUserEdit->text()},
        {SettingsKey, "QLP-XML", IPQLPForm->TransportChoice},
        {SettingsKey, "NUMBER", IPQLPForm->ui.IPCallnumberEdit->text()},
        {SettingsKey, "PORT", IPQLPForm->ui.IPPortEdit->text()},
        {SettingsKey, "COMMUNICATION", linkMode},
        {SettingsKey, "COMPORT", ComportForm->ui.ComportComboBox->currentText()},
        {SettingsKey, "FIRMWAREFILE", FirmwareForm->ui.FlashFileEdit->text()},
    };
    for (int row = 0; row < TAudioForm::RowCount; ++row) {
        const QString name = QString::number(row);
        settings.append({RowKeys[EnabledKey], name, AudioForm->EnabledBoxes[row]->isChecked()});
        settings.append({RowKeys[TypeKey], name, AudioForm->TypeCombos[row]->currentText()});
        settings.append({RowKeys[PathKey], name, AudioForm->PathEdits[row]->text()});
    }
    return settings;
}

// The path of a value from the root ("\Software\VAM\MX7\AEnabled\3").
QString PathOf(const WindowSetting& setting)
{
    return setting.key + '\\' + setting.name;
}

QMap<QString, QVariant> ByPath(const QList<WindowSetting>& settings)
{
    QMap<QString, QVariant> values;
    for (const WindowSetting& setting : settings)
        values.insert(PathOf(setting), setting.value);
    return values;
}

// Each protection of the password differs (a new nonce), so it is compared as its text: the
// one stored is kept while this run has not changed the password, or while it holds the same
// password. Without a protection key the stored password is kept rather than replaced by
// nothing.
void SavePassword(Registry& registry, const QString& password, bool changed)
{
    if (registry.GetDataType("PW") == Registry::DataType::Binary &&
        (!changed || UnprotectText(registry.ReadBinaryData("PW")) == password))
        return;
    const QByteArray protectedPassword = ProtectText(password);
    if (!protectedPassword.isEmpty())
        registry.WriteBinaryData("PW", protectedPassword,
                                 changed ? Registry::WriteWhen::Always : Registry::WriteWhen::Missing);
}

// The value that holds the text of the Set IPEI edit of this index (0-4).
QString IpeiValueName(int index)
{
    return QString("IPEI%1").arg(index + 1);
}

// The five texts of the Set IPEI edits as IPEI1 ... IPEI5, in one write of the file.
void WriteIpeiTexts(Registry& registry, const QStringList& texts)
{
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < 5; ++i)
        values.append({IpeiValueName(i), texts[i]});
    registry.WriteStrings(values);
}

// The counter's texts IPEI1 ... IPEI5 in the open key, the line's first IPEI for missing values.
QStringList StoredIpeiTexts(const Registry& registry, uint16_t productionEmc)
{
    QStringList texts = FirstCounterTexts(productionEmc);
    for (int i = 0; i < 5; ++i) {
        if (registry.ValueExists(IpeiValueName(i)))
            texts[i] = registry.ReadString(IpeiValueName(i));
    }
    return texts;
}

}  // namespace

void TMainForm::LoadSettings()
{
    LoadWindowSettings();
    // What the controls hold now is what this run read: a close writes what differs from it.
    savedSettings_ = ByPath(WindowSettings(LinkMode));
}

void TMainForm::LoadWindowSettings()
{
    LinkMode = 1;
    Registry registry;
    if (!OpenSettingsKey(registry, false)) {
        // Something in the settings file's place that cannot be read: the tool runs on its
        // defaults and cannot save; the user must know why the settings are gone.
        if (registry.FileUnreadable()) {
            const QString message = "Unable to open file " + Registry::FilePath();
            MonitorForm->AddLine(message);
            Dialogs::Current().MessageBox(message, "Warning", Dialogs::Ok);
        }
        return;
    }

    if (!registry.ValueExists("COMPORT"))
        registry.WriteString("COMPORT", "COM1");
    ComportForm->ui.ComportComboBox->setEditText(registry.ReadString("COMPORT"));

    const struct {
        const char* name;
        QLineEdit* edit;
    } gatewayFields[] = {{"IP", IPQLPForm->ui.IPAddressEdit},
                         {"User", IPQLPForm->ui.IPUserEdit},
                         {"PW", IPQLPForm->ui.IPPasswordEdit},
                         {"NUMBER", IPQLPForm->ui.IPCallnumberEdit},
                         {"PORT", IPQLPForm->ui.IPPortEdit}};
    for (const auto& field : gatewayFields) {
        if (!registry.ValueExists(field.name))
            continue;
        if (field.edit == IPQLPForm->ui.IPPasswordEdit)
            LoadPassword(registry, field.edit);
        else
            field.edit->setText(registry.ReadString(field.name));
    }
    if (registry.ValueExists("QLP-XML"))
        IPQLPForm->SetTransport(registry.ReadInteger("QLP-XML"));
    if (registry.ValueExists("CAFE"))
        FeatureBits = static_cast<uint32_t>(registry.ReadInteger("CAFE"));
    if (registry.ValueExists("FIRMWAREFILE"))
        FirmwareForm->ui.FlashFileEdit->setText(registry.ReadString("FIRMWAREFILE"));

    for (int key = EnabledKey; key <= PathKey; ++key) {
        if (!registry.OpenKey(RowKeys[key], false))
            continue;
        for (int row = 0; row < TAudioForm::RowCount; ++row) {
            const QString name = QString::number(row);
            if (!registry.ValueExists(name))
                continue;
            if (key == EnabledKey)
                AudioForm->EnabledBoxes[row]->setChecked(registry.ReadBool(name));
            else if (key == TypeKey)
                AudioForm->TypeCombos[row]->setEditText(registry.ReadString(name));
            else
                AudioForm->PathEdits[row]->setText(registry.ReadString(name));
        }
        registry.CloseKey();
    }
}

void TMainForm::SaveSettings()
{
    Registry registry;
    if (!OpenSettingsKey(registry, true))
        return;
    // One write of the file at the end, and none when no value changed.
    registry.BeginTransaction();
    // The IPEI counter is not among the values: each of its changes is on the disk already.
    const QMap<QString, QVariant> saved = SaveWindowSettings(registry);
    registry.CommitTransaction();
    savedSettings_ = saved;
}

QMap<QString, QVariant> TMainForm::SaveWindowSettings(Registry& registry)
{
    const QList<WindowSetting> settings = WindowSettings(LinkMode);
    for (const WindowSetting& setting : settings) {
        if (!registry.OpenKey(setting.key, true))
            continue;
        // Only a value that this run changed replaces the file's, which another run may have
        // written meanwhile. A value that the file lacks, or holds in another kind, is written
        // all the same: the first close writes every value.
        const bool changed = setting.value != savedSettings_.value(PathOf(setting));
        const Registry::WriteWhen when = changed ? Registry::WriteWhen::Always : Registry::WriteWhen::Missing;
        if (setting.name == "PW" && setting.key == SettingsKey)
            SavePassword(registry, setting.value.toString(), changed);
        else if (setting.value.metaType().id() == QMetaType::Bool)
            registry.WriteBool(setting.name, setting.value.toBool(), when);
        else if (setting.value.metaType().id() == QMetaType::Int)
            registry.WriteInteger(setting.name, setting.value.toInt(), when);
        else
            registry.WriteString(setting.name, setting.value.toString(), when);
    }
    registry.CloseKey();
    return ByPath(settings);
}

void TMainForm::LoadIpeiFromRegistry()
{
    Registry registry;
    if (!OpenSettingsKey(registry, false))
        return;
    ShowIpeiTexts(StoredIpeiTexts(registry, *ProductionEmc));
}

void TMainForm::RefreshIpeiEdits()
{
    if (!FactoryMode || ui.PageControl1->currentWidget() != ui.FactoryTestTabSheet)
        return;
    try {
        LoadIpeiFromRegistry();
        failedIpeiRead_.reset();
    } catch (const RegistryError& error) {
        const QByteArray content = ReadRegularFile(Registry::FilePath(), TextFileLimit).bytes;
        if (failedIpeiRead_ == content)
            return;
        failedIpeiRead_ = content;
        ShowApplicationError(QString::fromStdString(error.what()));
    }
}

void TMainForm::WatchSettingsFile()
{
    // Other tools of the user replace the file with each write, which ends a watch on the file
    // itself, and the file may not exist yet: the folders show it replaced or created, the
    // file a change in place (a hand edit). For a link, the link's folder shows it turned
    // elsewhere, the folder of the file that it names the file replaced. Called again after
    // each change, to watch what is there now.
    const QString path = Registry::FilePath();
    QStringList paths = {path, QFileInfo(path).absolutePath()};
    if (const QString linked = LinkedFile(path); !linked.isEmpty())
        paths << QFileInfo(linked).absolutePath();
    const QStringList watched = settingsWatch_->files() + settingsWatch_->directories();
    for (const QString& entry : paths) {
        if (!watched.contains(entry) && QFileInfo::exists(entry))
            settingsWatch_->addPath(entry);
    }
}

QStringList TMainForm::IpeiEditTexts() const
{
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << IpeiEdit(i)->text();
    return texts;
}

std::optional<CounterDecision> TMainForm::UpdateIpeiCounter(
    const std::function<CounterDecision(const QStringList&)>& rule)
{
    counterProblem_ = QString("Unable to write the IPEI counter to %1.").arg(Registry::FilePath());
    Registry registry;
    if (!OpenSettingsKey(registry, true))
        return std::nullopt;
    CounterDecision decision;
    QStringList texts;
    std::optional<QString> wrongKind;
    try {
        registry.Update([&] {
            // A value of the wrong kind is no write problem: the operator is told which it is.
            try {
                texts = StoredIpeiTexts(registry, *ProductionEmc);
            } catch (const RegistryError& error) {
                wrongKind = QString::fromStdString(error.what());
                return;
            }
            decision = rule(texts);
            if (decision.next) {
                WriteIpeiTexts(registry, *decision.next);
                texts = *decision.next;
            }
        });
    } catch (const RegistryError&) {
        return std::nullopt;
    }
    if (wrongKind) {
        counterProblem_ = *wrongKind + ".";
        return std::nullopt;
    }
    ShowIpeiTexts(texts);
    return decision;
}
