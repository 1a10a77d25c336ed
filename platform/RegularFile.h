#pragma once
// Reading the files that the tool takes from the user, the installation or the current folder.
// A file is opened without blocking and judged on the open descriptor: only a regular file of
// at most a given size is read. A FIFO without a writer, a device such as /dev/zero, a folder
// or a runaway file is refused at once instead of stalling the tool or filling its memory.

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class FileFailure {
    None,
    Missing,      // no file of that name
    CannotOpen,   // it cannot be opened, is no regular file or is larger than allowed
    SizeUnknown,  // the size of the open file cannot be found
    ReadError,    // reading it failed
};

// Size bounds of the files the tool reads, each far above the file's real use.
constexpr std::int64_t MiB = 1 << 20;
// MX7.ini, installation.ini, wendal.ini, the Audio window's settings file and the label
// templates: texts of a few lines to some kilobytes.
constexpr std::int64_t TextFileLimit = 4 * MiB;
// factory.ini: 23 bytes a unit; a manufacturer code has 2^20 unit numbers (about 23 MiB).
constexpr std::int64_t FactoryRegisterLimit = 64 * MiB;
// The About picture: a logo of some kilobytes.
constexpr std::int64_t PictureFileLimit = 16 * MiB;
// Flash files: the largest combined file is 16 + 393215 + 262144 bytes (640 KiB).
constexpr std::int64_t FlashFileLimit = 16 * MiB;
// WAV files: the largest RIFF file (its size field is 32 bits). They are read as a stream, so
// this costs no memory; only the header and at most 256 KiB of samples are held.
constexpr std::int64_t WavFileLimit = 0x100000008;

// Opens the file for reading; the descriptor (close-on-exec, the caller closes it) of a regular
// file of at most maxBytes bytes, else -1 with the reason in failure.
int OpenRegularFile(const QString& path, std::int64_t maxBytes, FileFailure& failure);

struct FileContent {
    FileFailure failure = FileFailure::None;
    QByteArray bytes;  // the whole file when failure is None
};

// The whole of a regular file of at most maxBytes bytes. A file that grows past the bound
// while it is read counts as too large (CannotOpen).
FileContent ReadRegularFile(const QString& path, std::int64_t maxBytes);
