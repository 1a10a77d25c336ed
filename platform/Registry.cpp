/*
 * Keeps a tree of registry-like keys and typed values in one ini file, held in memory as a sorted
 * map from "group/name" to value. Reads are answered from that map. A write is applied to the map
 * at once and also queued; a commit then takes the file lock, reads the file afresh, applies the
 * queue again and saves, so that changes other runs made in the meantime survive. A key must be
 * open before values are read or written, and names match in any letter case while keeping their
 * stored spelling.
 */
#include "Registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AtomicFile.h"
#include "ConfigFolder.h"
#include "FileLock.h"
#include "RegistryFormat.h"
#include "RegularFile.h"

namespace {

// The key that the settings file stands for, below HKEY_CURRENT_USER.
const QStringList ToolKey = {"Software", "VAM", "MX7"};

// Throws RegistryError with name put in place of %1; callers rely on it not returning.
[[noreturn]] void Fail(const char* format, const QString& name) {
    throw RegistryError(QString(format).arg(name).toStdString());
}

// How long a write waits for another run that holds the lock file.
const int LockWaitMs = 5000;

// The first match wins and is returned in its stored spelling; an empty result means no match.
QString FindIgnoringCase(const QStringList& names, const QString& name) {
    for (const QString& candidate : names)
        if (candidate.compare(name, Qt::CaseInsensitive) == 0) return candidate;
    return QString();
}

// Whether two sets of values are equal, each value in its kind: QVariant alone takes the
// integer 1 and the text "1" for equal.
bool SameValues(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b) {
    if (a.size() != b.size()) return false;
    // Both maps are sorted and of equal size, so walking them in step compares matching entries
    // and y cannot run past its end.
    for (auto x = a.constBegin(), y = b.constBegin(); x != a.constEnd(); ++x, ++y)
        if (x.key() != y.key() || x->metaType() != y->metaType() || *x != *y) return false;
    return true;
}

}  // namespace

Registry::Registry() : path_(FilePath()) { Load(); }

// Writes nothing: changes still queued in an open transaction are dropped.
Registry::~Registry() { CloseKey(); }

QString Registry::FilePath() { return VamConfigFolder() + "/MX7.ini"; }

// The map is emptied first, so a failed read leaves no old values. Missing and Unreadable are kept
// apart because a missing file may be created, while an unreadable one blocks writes.
void Registry::Load() {
    values_.clear();
    const FileContent content = ReadRegularFile(path_, TextFileLimit);
    if (content.failure != FileFailure::None) {
        file_ = content.failure == FileFailure::Missing ? FileState::Missing : FileState::Unreadable;
        return;
    }
    QBuffer buffer;
    buffer.setData(content.bytes);
    buffer.open(QIODevice::ReadOnly);
    ReadRegistryIni(buffer, values_);
    file_ = FileState::Read;
}

// The text is built in memory first; if that fails, the file is not touched.
bool Registry::Save() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return WriteRegistryIni(buffer, values_) && WriteFileAtomically(path_, buffer.data());
}

void Registry::Reload(const QString& name) {
    // Writing after a failed read would replace the file with the changes alone.
    Load();
    if (file_ == FileState::Unreadable) Fail("Failed to set data for '%1'", name);
}

template <class F>
void Registry::Change(const QString& name, F change) {
    // A lock that ends with its process: a run killed in the middle of a write leaves no
    // stale lock that would refuse the next run's writes.
    FileLock lock;
    if (lock.Lock(LockFileFor(path_), LockWaitMs) != FileLock::Locked) Fail("Failed to set data for '%1'", name);
    // Read only once the lock is held; an earlier read could miss what the previous holder wrote.
    Reload(name);
    change();
}

// Runs twice for a committed write: on the map in memory when recorded, then on the values just
// read from the file. The stored spelling is looked up each time, so writing "PORT" over a stored
// "Port" changes "Port" and adds no second entry.
void Registry::Apply(const PendingChange& change) {
    const QString prefix = change.group.isEmpty() ? QString() : change.group + '/';
    const QString stored = FindIgnoringCase(Children(change.group, false), change.name);
    // A stored value of another type counts as missing here and is overwritten.
    if (change.when == WriteWhen::Missing && !stored.isEmpty() &&
        values_.value(prefix + stored).metaType() == change.value.metaType())
        return;
    // An invalid variant stands for a deletion; DeleteValue queues one.
    if (!change.value.isValid()) {
        if (!stored.isEmpty()) values_.remove(prefix + stored);
        return;
    }
    values_.insert(prefix + (stored.isEmpty() ? change.name : stored), change.value);
}

void Registry::Record(const QString& name, const QVariant& value, WriteWhen when) {
    // The group is queued with the change, so opening another key before the commit does not move
    // the write.
    pending_.append({current_.group, name, value, when});
    Apply(pending_.last());
    if (!transaction_) Commit();
}

void Registry::Store(const QList<PendingChange>& changes, const QString& name) {
    const QMap<QString, QVariant> read = values_;
    for (const PendingChange& change : changes) Apply(change);
    // Nothing differs from the file, so it is not rewritten.
    if (SameValues(values_, read)) return;
    if (!Save()) Fail("Failed to set data for '%1'", name);
    file_ = FileState::Read;
}

void Registry::Commit() {
    // The queue is emptied before the lock is tried, so changes of a commit that throws are not
    // sent again by the next one.
    const QList<PendingChange> changes = std::exchange(pending_, {});
    if (changes.isEmpty()) return;
    Change(changes.front().name, [&] { Store(changes, changes.front().name); });
}

// A flag, not a count: after two calls, the first CommitTransaction already commits and ends the
// transaction.
void Registry::BeginTransaction() { transaction_ = true; }

void Registry::CommitTransaction() {
    transaction_ = false;
    Commit();
}

void Registry::Update(const std::function<void()>& update) {
    // The lock is held while update runs, so what it reads and what it then writes belong to the
    // same state of the file. The transaction flag keeps its writes from committing one by one.
    Change(CurrentPath(), [&] {
        transaction_ = true;
        try {
            update();
        } catch (...) {
            transaction_ = false;
            pending_.clear();
            // Drops the writes already applied in memory by going back to the file's values.
            Load();
            throw;
        }
        transaction_ = false;
        const QList<PendingChange> changes = std::exchange(pending_, {});
        const QString name = changes.isEmpty() ? CurrentPath() : changes.front().name;
        // The values in memory already hold the writes: compare them with the file's.
        Reload(name);
        Store(changes, name);
    });
}

// Lists the direct value names of a group, or with groups set its direct subkeys. With entries
// "A/x" and "A/B/y", Children("A", false) gives "x" and Children("A", true) gives "B".
QStringList Registry::Children(const QString& group, bool groups) const {
    const QString prefix = group.isEmpty() ? QString() : group + '/';
    QStringList names;
    // The map is sorted, so the entries of one subkey follow each other.
    for (auto it = values_.lowerBound(prefix); it != values_.constEnd() && it.key().startsWith(prefix); ++it) {
        const QString rest = it.key().mid(prefix.size());
        const qsizetype slash = rest.indexOf('/');
        if ((slash >= 0) != groups) continue;
        const QString name = groups ? rest.left(slash) : rest;
        if (names.isEmpty() || names.last() != name) names << name;
    }
    return names;
}

// parent must already be in its stored spelling, because Children compares the prefix exactly. A
// name not found is returned as given, ready for a new subkey.
QString Registry::StoredGroup(const QString& parent, const QString& name) const {
    QString stored = FindIgnoringCase(Children(parent, true), name);
    return stored.isEmpty() ? name : stored;
}

// Without a leading backslash the key is taken relative to the open one. "\Software\VAM\MX7\A\B"
// gives the group "A/B"; "\Software" is mapped but holds no values; "\Other" is not mapped.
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
        // Resolved level by level, since each lookup needs the stored spelling of the levels above
        // it.
        const QString stored = StoredGroup(place.group, parts[i]);
        place.group = place.group.isEmpty() ? stored : place.group + '/' + stored;
    }
    return place;
}

bool Registry::Exists(const KeyPlace& place) const {
    if (!place.mapped) return false;
    if (place.components.isEmpty()) return true;  // the root
    if (file_ != FileState::Read) return false;
    if (place.group.isEmpty()) return true;  // Software, VAM or MX7: the file
    // Subkeys have no entry of their own, so one exists only while a value lies somewhere below
    // it.
    return !Children(place.group, false).isEmpty() || !Children(place.group, true).isEmpty();
}

bool Registry::OpenKey(const QString& key, bool canCreate) {
    KeyPlace place = Locate(key);
    if (!Exists(place)) {
        if (!canCreate || !place.mapped) return false;
        // The key exists as soon as the file does; a subkey once it holds a value. Only a
        // missing file is made (never over one that another run has just made); anything
        // else in its place cannot hold the key. A dangling link (settings kept with the
        // dotfiles) gets the file that it names and stays a link.
        if (file_ == FileState::Missing) {
            QDir().mkpath(QFileInfo(path_).path());
            QFile(LinkedFile(path_)).open(QIODevice::WriteOnly | QIODevice::NewOnly);
            Load();
        }
        if (file_ != FileState::Read) return false;
    }
    // Reached only on success: a failed open leaves the previous key open.
    CloseKey();
    current_ = place;
    open_ = true;
    return true;
}

void Registry::CloseKey() {
    open_ = false;
    current_ = KeyPlace();
}

QString Registry::CurrentPath() const { return open_ ? current_.components.join('\\') : QString(); }

bool Registry::KeyExists(const QString& key) const { return Exists(Locate(key)); }

// Empty also when no key is open or the open one lies above MX7, so reads there find nothing.
QString Registry::StoredName(const QString& name) const {
    if (!open_ || !current_.holdsValues) return QString();
    return FindIgnoringCase(Children(current_.group, false), name);
}

QString Registry::SettingsKey(const QString& name) const {
    return current_.group.isEmpty() ? name : current_.group + '/' + name;
}

// An invalid variant means that the value is missing; the typed readers below test for it.
QVariant Registry::Value(const QString& name) const {
    const QString stored = StoredName(name);
    return stored.isEmpty() ? QVariant() : values_.value(SettingsKey(stored));
}

bool Registry::ValueExists(const QString& name) const { return !StoredName(name).isEmpty(); }

QStringList Registry::GetValueNames() const {
    if (!open_ || !current_.holdsValues) return {};
    return Children(current_.group, false);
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

// A missing value reads as an empty string here, whereas ReadInteger and ReadBinaryData throw.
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
    // A slash separates groups in the map, so a value named "a/b" would turn into "b" in subkey
    // "a".
    if (!open_ || !current_.holdsValues || name.isEmpty() || name.contains('/'))
        Fail("Failed to set data for '%1'", name);
}

void Registry::Write(const QString& name, const QVariant& value, WriteWhen when) {
    CheckWritable(name);
    Record(name, value, when);
}

void Registry::WriteString(const QString& name, const QString& value, WriteWhen when) { Write(name, value, when); }
void Registry::WriteInteger(const QString& name, int value, WriteWhen when) { Write(name, value, when); }
// Stored as an integer, so GetDataType reports Integer and ReadBool accepts any nonzero number as
// true.
void Registry::WriteBool(const QString& name, bool value, WriteWhen when) { Write(name, value ? 1 : 0, when); }
void Registry::WriteBinaryData(const QString& name, const QByteArray& value, WriteWhen when) {
    Write(name, value, when);
}

void Registry::WriteStrings(const QList<std::pair<QString, QString>>& values) {
    if (values.isEmpty()) return;
    // All names are checked before the first is recorded, so a bad one throws with nothing queued.
    for (const auto& value : values) CheckWritable(value.first);
    // Inside a transaction that is already open, the commit is left to whoever began it.
    const bool alone = !transaction_;
    transaction_ = true;
    for (const auto& [name, value] : values) Record(name, value);
    if (alone) CommitTransaction();
}

bool Registry::DeleteValue(const QString& name) {
    if (StoredName(name).isEmpty()) return false;
    Record(name, QVariant());
    return true;
}
