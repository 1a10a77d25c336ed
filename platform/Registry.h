#pragma once
// The settings key HKEY_CURRENT_USER\Software\VAM\MX7, modelled on the VCL registry class.
// The file <config>/VAM/MX7.ini holds the key's values under [General] and each subkey as a
// group. Values keep their kinds: integers are written plain (CAFE=3), texts in double quotes
// (COMPORT="COM1"), binary data as hex:0a,1b,...; a hand-written unquoted value is an integer
// when it reads as one, else a text. The file is read once when the object is made; each write
// reads it again under a lock file, changes the one value and replaces the file whole, so
// values written by another run in between are kept. A transaction collects many writes for
// one such write, and a write that changes no value leaves the file as it is. Only a regular
// file of at most TextFileLimit bytes is read; anything else in its place holds no key and
// takes none, and a write whose reading again fails leaves the file as it is.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>
#include <utility>

// Raised for a value of the wrong kind ("Invalid data type for '<name>'"), a value that
// cannot be read or a value that cannot be written.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    enum class DataType { Unknown, String, Integer, Binary };
    // When a write reaches the file. Missing: only where the file, as it is read again when
    // the write is committed, lacks the value or holds it in another kind. That is the write
    // of a value which this run has not changed: one that another run wrote meanwhile is
    // kept, and only a value that is not there yet is filled in.
    enum class WriteWhen { Always, Missing };

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens a key relative to the open key or, with a leading "\", from the root
    // (HKEY_CURRENT_USER). Only Software\VAM\MX7 and its subkeys can be held. A missing key
    // is created when canCreate is set; returns whether the key is open.
    bool OpenKey(const QString& key, bool canCreate);
    // Closes the open key and writes pending changes to the file.
    void CloseKey();
    // Path of the open key from the root, without a leading "\" ("" when none is open).
    QString CurrentPath() const;
    // Whether a key exists, by the same path rules as OpenKey; opens nothing.
    bool KeyExists(const QString& key) const;

    // Whether the open key holds a value of this name.
    bool ValueExists(const QString& name) const;
    // Names of the values of the open key.
    QStringList GetValueNames() const;
    // Kind of the value; Unknown when it does not exist.
    DataType GetDataType(const QString& name) const;

    // Reads a text value; "" when the value is missing; RegistryError for another kind.
    QString ReadString(const QString& name) const;
    // Reads an integer value; RegistryError when missing or of another kind.
    int ReadInteger(const QString& name) const;
    // Reads a boolean (an integer, true when not 0); RegistryError when missing or of another kind.
    bool ReadBool(const QString& name) const;
    // Reads a binary value; RegistryError when missing or of another kind.
    QByteArray ReadBinaryData(const QString& name) const;

    // Writers; each replaces the value with the new kind and, outside a transaction, is
    // written to the file at once: atomically (a temporary file renamed over the old one),
    // flushed to the disk with its folder. RegistryError when no key that can hold values is
    // open or the file cannot be written.
    void WriteString(const QString& name, const QString& value, WriteWhen when = WriteWhen::Always);
    void WriteInteger(const QString& name, int value, WriteWhen when = WriteWhen::Always);
    void WriteBool(const QString& name, bool value, WriteWhen when = WriteWhen::Always);  // the integer 1 or 0
    void WriteBinaryData(const QString& name, const QByteArray& value, WriteWhen when = WriteWhen::Always);
    // Several text values in one write of the file: after a crash either all of them or none
    // hold their new texts.
    void WriteStrings(const QList<std::pair<QString, QString>>& values);
    // Deletes a value; returns whether it existed.
    bool DeleteValue(const QString& name);

    // From BeginTransaction on, writes and deletions are only collected (reads see them) until
    // CommitTransaction: it reads the file again under the lock, applies them and writes the
    // file once, or not at all when no value changes. RegistryError when the file cannot be
    // read again or written; the collected changes are gone either way, and so are those of
    // an object that ends without a commit.
    void BeginTransaction();
    void CommitTransaction();
    // A read-modify-write: reads the file again under the lock and runs update with a
    // transaction open, so its reads see the values as they are on the disk now and its
    // writes reach the file in one write before any other run can write. An exception of
    // update drops its writes and is passed on. Not within a transaction.
    void Update(const std::function<void()>& update);

    // Path of the settings file: <config>/VAM/MX7.ini.
    static QString FilePath();
    // Whether something is in the file's place that cannot be read (a FIFO, a device, a
    // folder, a file too large or unreadable): no key opens and nothing can be saved.
    bool FileUnreadable() const { return file_ == FileState::Unreadable; }

private:
    enum class FileState { Missing, Read, Unreadable };

    // Where a key path lands: below the root, on the way to Software\VAM\MX7 or inside it.
    struct KeyPlace {
        QStringList components;  // the path from the root
        bool mapped = false;     // the key is the root, on the way to MX7, MX7 or a subkey of it
        bool holdsValues = false;// MX7 or one of its subkeys
        QString group;           // group of a key that holds values ("" for MX7)
    };
    KeyPlace Locate(const QString& key) const;
    bool Exists(const KeyPlace& place) const;
    // Names of the values (or of the subkeys) directly in a group.
    QStringList Children(const QString& group, bool groups) const;
    QString StoredGroup(const QString& parent, const QString& name) const;
    QString StoredName(const QString& name) const;
    QString SettingsKey(const QString& name) const;
    QVariant Value(const QString& name) const;
    void CheckWritable(const QString& name) const;
    void Load();
    bool Save() const;

    // A change of a value of the group ("" for MX7); an invalid value deletes it.
    struct PendingChange {
        QString group;
        QString name;
        QVariant value;
        WriteWhen when = WriteWhen::Always;
    };
    // Applies a change to the values in memory.
    void Apply(const PendingChange& change);
    // Collects a change of the open key and applies it in memory; outside a transaction it
    // is written at once.
    void Record(const QString& name, const QVariant& value, WriteWhen when = WriteWhen::Always);
    // Writes the collected changes in one write of the file.
    void Commit();
    // Applies the changes to the values just read and writes the file when they changed it.
    void Store(const QList<PendingChange>& changes, const QString& name);
    // Reads the file again; RegistryError ("Failed to set data for '<name>'") when it is
    // there but cannot be read.
    void Reload(const QString& name);
    // Takes the lock, reads the file again and runs change; RegistryError ("Failed to set
    // data for '<name>'") when the file cannot be locked, read or written.
    template <class F>
    void Change(const QString& name, F change);
    void Write(const QString& name, const QVariant& value, WriteWhen when);

    const QString path_;
    FileState file_ = FileState::Missing;
    // "name" for the values of MX7 itself, "Subkey/name" for those of a subkey.
    QMap<QString, QVariant> values_;
    bool open_ = false;
    KeyPlace current_;
    bool transaction_ = false;
    QList<PendingChange> pending_;
};
