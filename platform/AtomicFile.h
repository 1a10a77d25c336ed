#pragma once
// Durable file replacement: a crash or a kill leaves either the old or the new content of a
// file, never a mix, and once a write has returned true the new content survives a power loss.

#include <QByteArray>
#include <QString>
#include <optional>

// Replaces the file's content: writes a temporary file in the same folder, flushes it, gives it
// the old file's mode and (as far as the user may) its group, renames it over the file and
// flushes the folder. A new file gets the mode that the umask allows. On failure the old file
// is left as it was and no temporary file stays behind.
// A symbolic link stays a link: the file that it names (LinkedFile) is the one replaced, in that
// file's folder, and a dangling link gets the file it names. Temporary files of this file that
// a killed write left in that folder are removed first; the caller holds the file's lock
// (FileLock.h, LockFileFor), so no other write of the file is under way.
bool WriteFileAtomically(const QString& path, const QByteArray& content);

// The file that a write of path replaces: path itself or, when path is a symbolic link, the
// file that the link names, following a chain of links (a relative link counts from the
// link's own folder). The file need not exist. Empty when the links loop or are too many.
QString LinkedFile(const QString& path);

// Why WriteFileAtomically could not write path with this program's rights: the file that it
// replaces (when there is one) and that file's folder, where the temporary file is created
// and renamed, must both be writable, and in a folder shared by all (sticky) the file must be
// the user's own.
struct WriteProblem {
    QString place;   // the file or folder that cannot be written
    QString reason;  // the system's text for the error
};
std::optional<WriteProblem> CheckWritable(const QString& path);

// Flushes a folder's entries (a file created or renamed in it) to the disk; file systems that
// cannot flush a folder count as flushed.
bool SyncFolder(const QString& folder);
