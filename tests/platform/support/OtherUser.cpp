#include "OtherUser.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

const passwd* NobodyForRoot()
{
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

OtherUser::OtherUser(const passwd& user) : uid_(geteuid()), gid_(getegid())
{
    const int count = getgroups(0, nullptr);
    groups_.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    const int read = getgroups(static_cast<int>(groups_.size()), groups_.data());
    groups_.resize(static_cast<std::size_t>(read > 0 ? read : 0));
    // The user id goes last: after it the process may no longer change its groups. The
    // saved user id stays root's, so the destructor can switch back.
    active_ = setgroups(0, nullptr) == 0 && setegid(user.pw_gid) == 0 && seteuid(user.pw_uid) == 0;
    if (!active_)
        Restore();
}

OtherUser::~OtherUser()
{
    Restore();
}

void OtherUser::Restore()
{
    // A test process left with another user's rights would make every later test meaningless.
    if (seteuid(uid_) != 0 || setegid(gid_) != 0 || setgroups(groups_.size(), groups_.data()) != 0)
        std::abort();
}
