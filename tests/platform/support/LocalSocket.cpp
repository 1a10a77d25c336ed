/*
 * Turns a path into a Unix socket address and connects a stream socket to it, closing the
 * descriptor on failure.
 */
#include "LocalSocket.h"

#include <QFile>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

bool LocalAddress(const QString& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name of exactly sizeof bytes is refused too, as it leaves no room for the terminating
    // zero.
    if (static_cast<std::size_t>(name.size()) >= sizeof address->sun_path) return false;
    std::copy(name.begin(), name.end(), address->sun_path);
    return true;
}

int ConnectLocal(const QString& path) {
    sockaddr_un address;
    if (!LocalAddress(path, &address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}
