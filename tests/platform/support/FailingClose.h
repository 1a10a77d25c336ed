#pragma once
// Makes the close of one file fail while the object lives: the descriptor is closed as always,
// but close() answers EIO, as a network file system answers when the server refused data that
// it had taken into its cache. Every other close goes through unchanged.
// The failing close() is this program's own: only a program built with FailingClose.cpp among
// its sources has it (the Qt libraries' closes reach it too).

#include <QString>

class FailingClose {
public:
    // The file at path, which must exist: it is known by its device and inode, so a file that
    // the tool empties and writes again stays the same file. One such object at a time.
    explicit FailingClose(const QString& path);
    ~FailingClose();
    FailingClose(const FailingClose&) = delete;
    FailingClose& operator=(const FailingClose&) = delete;

    // False when the file could not be looked at: then no close fails.
    bool Armed() const { return armed_; }
    // How many closes of the file have failed so far.
    static int Failures();

private:
    bool armed_ = false;
};
