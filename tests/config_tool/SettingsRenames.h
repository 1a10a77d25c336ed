#pragma once
// Counts the tool's writes of its settings file: the renames onto MX7.ini that the kernel
// reports for the settings folder.

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

// Counts the files renamed onto MX7.ini in the settings folder since the last call. The
// kernel queues each event when the rename happens, so a count taken after the tool's call
// has returned is complete.
class SettingsRenames {
public:
    explicit SettingsRenames(const QString& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            // The kernel merges an event with an identical one queued just before it: the
            // temporary file's leaving in between keeps every rename apart.
            watch_ = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~SettingsRenames()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SettingsRenames(const SettingsRenames&) = delete;
    SettingsRenames& operator=(const SettingsRenames&) = delete;

    bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
    int Take()
    {
        int renames = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                return renames;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::strcmp(event->name, "MX7.ini") == 0)
                    ++renames;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};
