/*
 * Relays a CUPS client's connections to the print server over Unix sockets. One thread accepts,
 * each connection gets a thread in Serve, and that one starts a second, so requests and replies
 * flow independently through Pass. Sockets are registered in sockets_ under mutex_; the destructor
 * shuts those down to wake blocked reads, joins the threads and only then closes the descriptors.
 */
#include "SlowReplyProxy.h"

#include "LocalSocket.h"

#include <QFile>
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
// into a failed send instead of a SIGPIPE, which by default ends the process. Size 0 succeeds
// without sending.
bool WriteAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(socket, data, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// cupsSetServer covers the calling thread; the variable reaches threads that set up their CUPS
// state later.
void PointClientAt(const QString& socket) {
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsSetServer(QFile::encodeName(socket).constData());
}

}  // namespace

SlowReplyProxy::SlowReplyProxy(const QString& serverSocket, const QString& ownSocket, std::chrono::milliseconds gap)
    : serverSocket_(serverSocket), ownSocket_(ownSocket), gap_(gap) {
    sockaddr_un address;
    if (!LocalAddress(ownSocket_, &address)) return;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return;
    }
    acceptor_ = std::thread([this] { AcceptConnections(); });
    PointClientAt(ownSocket_);
}

SlowReplyProxy::~SlowReplyProxy() {
    if (listener_ < 0) return;
    PointClientAt(serverSocket_);
    stopping_ = true;
    // After this join nothing adds to connections_, so it can be walked without the lock.
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
    ::unlink(QFile::encodeName(ownSocket_).constData());
}

void SlowReplyProxy::AcceptConnections() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 20 ms limit lets the loop see stopping_ even when nobody connects.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        connections_.emplace_back([this, client] { Serve(client); });
    }
}

void SlowReplyProxy::Serve(int client) {
    const int server = ConnectLocal(serverSocket_);
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        sockets_.push_back(server);
    }
    std::thread requests([this, client, server] { Pass(client, server, false); });
    Pass(server, client, true);
    requests.join();
}

// On leaving, both sockets are shut down, which also ends the Pass running the other way and lets
// Serve join it.
void SlowReplyProxy::Pass(int from, int to, bool holdAfterHeaders) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        const char* rest = buffer;
        std::size_t left = static_cast<std::size_t>(got);
        bool sent = true;
        // Each header ends in an empty line; what follows it goes on after the gap.
        while (holdAfterHeaders && sent) {
            const char* end = static_cast<const char*>(::memmem(rest, left, "\r\n\r\n", 4));
            if (!end) break;
            const std::size_t header = static_cast<std::size_t>(end + 4 - rest);
            // If 300 bytes arrive and the header takes 200, those 200 go out now and the other 100
            // after the gap.
            sent = WriteAll(to, rest, header);
            std::this_thread::sleep_for(gap_);
            rest += header;
            left -= header;
        }
        if (!sent || !WriteAll(to, rest, left)) break;
    }
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
}
