#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "AtomicFile.h"
#include "ConfigFolder.h"
#include "RegistryFormat.h"

namespace {

// The key that the settings file stands for, below HKEY_CURRENT_USER.
const QStringList ToolKey = {"Software", "VAM", "MX7"};

[[noreturn]] void Fail(const char* format, const QString& name) {
    throw RegistryError(QString(format).arg(name).toStdString());
}

// Runs f with the settings positioned at a group, and leaves them at the top again.
template <class F>
auto InGroup(QSettings& settings, const QString& group, F f) {
    settings.beginGroup(group);
    auto result = f();
    settings.endGroup();
    return result;
}

QString FindIgnoringCase(const QStringList& names, const QString& name) {
    for (const QString& candidate : names)
        if (candidate.compare(name, Qt::CaseInsensitive) == 0) return candidate;
    return QString();
}

}  // namespace

Registry::Registry() : settings_(std::make_unique<QSettings>(FilePath(), RegistryIniFormat())) {}

Registry::~Registry() { CloseKey(); }

QString Registry::FilePath() { return VamConfigFolder() + "/MX7.ini"; }

QString Registry::StoredGroup(const QString& parent, const QString& name) const {
    QString stored = InGroup(*settings_, parent, [&] { return FindIgnoringCase(settings_->childGroups(), name); });
    return stored.isEmpty() ? name : stored;
}

Registry::KeyPlace Registry::Locate(const QString& key) const {
    KeyPlace place;
    if (!key.startsWith('\\') && open_) place.components = current_.components;
    for (const QString& part : key.split('\\', Qt::SkipEmptyParts)) place.components << part;

    const auto& parts = place.components;
    for (qsizetype i = 0; i < parts.size() && i < ToolKey.size(); ++i)
        if (parts[i].compare(ToolKey[i], Qt::CaseInsensitive) != 0) return place;
    place.mapped = true;
    place.holdsValues = parts.size() >= ToolKey.size();
    for (qsizetype i = ToolKey.size(); i < parts.size(); ++i) {
        const QString stored = StoredGroup(place.group, parts[i]);
        place.group = place.group.isEmpty() ? stored : place.group + '/' + stored;
    }
    return place;
}

bool Registry::Exists(const KeyPlace& place) const {
    if (!place.mapped) return false;
    if (place.components.isEmpty()) return true;  // the root
    if (!QFileInfo(settings_->fileName()).isFile()) return false;
    if (place.group.isEmpty()) return true;  // Software, VAM or MX7: the file
    return InGroup(*settings_, place.group,
                   [&] { return !settings_->childKeys().isEmpty() || !settings_->childGroups().isEmpty(); });
}

bool Registry::OpenKey(const QString& key, bool canCreate) {
    KeyPlace place = Locate(key);
    if (!Exists(place)) {
        if (!canCreate || !place.mapped) return false;
        // The key exists as soon as the file does; a subkey once it holds a value.
        QDir().mkpath(QFileInfo(settings_->fileName()).path());
        // A folder or other non-file in the file's place cannot hold the key.
        QFile file(settings_->fileName());
        if (!QFileInfo(file).isFile() && !file.open(QIODevice::WriteOnly)) return false;
    }
    CloseKey();
    current_ = place;
    open_ = true;
    return true;
}

void Registry::CloseKey() {
    if (open_) settings_->sync();
    open_ = false;
    current_ = KeyPlace();
}

QString Registry::CurrentPath() const { return open_ ? current_.components.join('\\') : QString(); }

bool Registry::KeyExists(const QString& key) const { return Exists(Locate(key)); }

QString Registry::StoredName(const QString& name) const {
    if (!open_ || !current_.holdsValues) return QString();
    return InGroup(*settings_, current_.group, [&] { return FindIgnoringCase(settings_->childKeys(), name); });
}

QString Registry::SettingsKey(const QString& name) const {
    return current_.group.isEmpty() ? name : current_.group + '/' + name;
}

QVariant Registry::Value(const QString& name) const {
    const QString stored = StoredName(name);
    return stored.isEmpty() ? QVariant() : settings_->value(SettingsKey(stored));
}

bool Registry::ValueExists(const QString& name) const { return !StoredName(name).isEmpty(); }

QStringList Registry::GetValueNames() const {
    if (!open_ || !current_.holdsValues) return {};
    return InGroup(*settings_, current_.group, [&] { return settings_->childKeys(); });
}

Registry::DataType Registry::GetDataType(const QString& name) const {
    const QVariant value = Value(name);
    switch (value.metaType().id()) {
    case QMetaType::QString: return DataType::String;
    case QMetaType::Int: return DataType::Integer;
    case QMetaType::QByteArray: return DataType::Binary;
    default: return DataType::Unknown;
    }
}

QString Registry::ReadString(const QString& name) const {
    const QVariant value = Value(name);
    if (!value.isValid()) return QString();
    if (value.metaType().id() != QMetaType::QString) Fail("Invalid data type for '%1'", name);
    return value.toString();
}

int Registry::ReadInteger(const QString& name) const {
    const QVariant value = Value(name);
    if (!value.isValid()) Fail("Failed to get data for '%1'", name);
    if (value.metaType().id() != QMetaType::Int) Fail("Invalid data type for '%1'", name);
    return value.toInt();
}

bool Registry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

QByteArray Registry::ReadBinaryData(const QString& name) const {
    const QVariant value = Value(name);
    if (!value.isValid()) Fail("Failed to get data for '%1'", name);
    if (value.metaType().id() != QMetaType::QByteArray) Fail("Invalid data type for '%1'", name);
    return value.toByteArray();
}

void Registry::CheckWritable(const QString& name) const {
    if (!open_ || !current_.holdsValues || name.isEmpty() || name.contains('/'))
        Fail("Failed to set data for '%1'", name);
}

void Registry::Set(const QString& name, const QVariant& value) {
    CheckWritable(name);
    const QString stored = StoredName(name);
    settings_->setValue(SettingsKey(stored.isEmpty() ? name : stored), value);
}

// QSettings replaces the file through a flushed temporary file; the rename itself reaches
// the disk only with the folder.
void Registry::Commit(const QString& name) {
    settings_->sync();
    if (settings_->status() != QSettings::NoError || !SyncFolder(QFileInfo(settings_->fileName()).absolutePath()))
        Fail("Failed to set data for '%1'", name);
}

void Registry::Write(const QString& name, const QVariant& value) {
    Set(name, value);
    Commit(name);
}

void Registry::WriteString(const QString& name, const QString& value) { Write(name, value); }
void Registry::WriteInteger(const QString& name, int value) { Write(name, value); }
void Registry::WriteBool(const QString& name, bool value) { Write(name, value ? 1 : 0); }
void Registry::WriteBinaryData(const QString& name, const QByteArray& value) { Write(name, value); }

void Registry::WriteStrings(const QList<std::pair<QString, QString>>& values) {
    if (values.isEmpty()) return;
    for (const auto& value : values) CheckWritable(value.first);
    for (const auto& [name, value] : values) Set(name, value);
    Commit(values.front().first);
}

bool Registry::DeleteValue(const QString& name) {
    const QString stored = StoredName(name);
    if (stored.isEmpty()) return false;
    settings_->remove(SettingsKey(stored));
    settings_->sync();
    return true;
}
