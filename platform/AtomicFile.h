#pragma once
// Durable file replacement: a crash or a kill leaves either the old or the new content of a
// file, never a mix, and once a write has returned true the new content survives a power loss.

#include <QByteArray>
#include <QString>

// Replaces the file's content: writes a temporary file in the same folder, flushes it, gives it
// the old file's mode and (as far as the user may) its group, renames it over the file and
// flushes the folder. A new file gets the mode that the umask allows. On failure the old file
// is left as it was and no temporary file stays behind.
bool WriteFileAtomically(const QString& path, const QByteArray& content);

// Flushes a folder's entries (a file created or renamed in it) to the disk; file systems that
// cannot flush a folder count as flushed.
bool SyncFolder(const QString& folder);
