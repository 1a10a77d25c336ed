#pragma once
// Opening the files that the tool writes (the production log, the combined flash file, the
// audio image, the Audio window's settings file). A file is opened without blocking and judged
// on the open descriptor before anything is changed: only a regular file, or a new one, is
// written. A FIFO (with or without a reader), a device such as /dev/null, a folder, or a link
// to any of them is refused at once instead of stalling the tool or swallowing the data.

#include <QString>
#include <sys/types.h>

class QFile;

enum class OutputMode {
    Replace,  // the file is emptied once it is known to be a regular file
    Append,   // every write goes to the end of the file
};

// The descriptor (close-on-exec, blocking, the caller closes it) of the regular file at path,
// created with the permissions (less the umask) when missing; -1 when it cannot be opened or
// is no regular file.
int OpenRegularFileForWriting(const QString& path, OutputMode mode, mode_t permissions = 0666);

// The same, replacing the file's content, with file owning the descriptor; false when refused.
bool OpenRegularFileForWriting(QFile& file, const QString& path);
