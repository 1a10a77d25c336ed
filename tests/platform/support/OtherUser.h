#pragma once
// Acts as another user within the test process: while the object lives, files are created,
// read and written with that user's effective ids and none of the caller's further groups,
// as a program started by that user would. Only root may switch and come back; the tests
// that need it run where they run as root (as CI does) and are skipped elsewhere.

#include <sys/types.h>
#include <vector>

struct passwd;

// The unprivileged user "nobody" when the process runs as root; null otherwise.
const passwd* NobodyForRoot();

class OtherUser {
public:
    explicit OtherUser(const passwd& user);
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Whether the switch was made; when it was not, the caller's ids are kept.
    bool Active() const { return active_; }

private:
    void Restore();

    uid_t uid_;
    gid_t gid_;
    std::vector<gid_t> groups_;
    bool active_ = false;
};
