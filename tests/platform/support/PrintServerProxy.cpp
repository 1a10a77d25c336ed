/*
 * Relays connections between the CUPS client and the real server. An acceptor thread starts a
 * Serve thread for each connection, which opens a server connection of its own and copies requests
 * and replies on separate threads. The two directions share an Exchange under mutex_: the first
 * bytes of a request open it and the final reply header closes it, so requests are counted without
 * being parsed. A direction that ends shuts both sockets down, which wakes the other one.
 */
#include "PrintServerProxy.h"

#include "LocalSocket.h"

#include <QFile>
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The go-between's own sockets sit at or above this number: the client under test, in the same
// process, then gets the numbers that it would get without the go-between.
constexpr int OwnSocketsFrom = 400;

// Duplicates the socket to the lowest free number from 400 up and closes the original. A failed
// call's -1 passes through, and when no such number is to be had the socket keeps its old one and
// still works.
int MoveAside(int socket) {
    if (socket < 0) return socket;
    const int moved = ::fcntl(socket, F_DUPFD_CLOEXEC, OwnSocketsFrom);
    if (moved < 0) return socket;
    ::close(socket);
    return moved;
}

// send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// peer that has gone into a false result instead of a SIGPIPE that would end the test program.
bool WriteAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::send(socket, data, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteAll(int socket, const std::string& data) { return WriteAll(socket, data.data(), data.size()); }

// cupsSetServer holds for the calling thread only; the variable serves threads and child programs
// that look up their server later.
void PointClientAt(const QString& socket) {
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    cupsSetServer(QFile::encodeName(socket).constData());
}

// An interim reply ("HTTP/1.1 100 Continue") comes before the request's final one.
bool IsInterim(const std::string& header) {
    // The first digit of the status decides: the 1 of "HTTP/1.1 100" is interim, the 2 of
    // "HTTP/1.1 200" is final.
    const std::size_t space = header.find(' ');
    return space != std::string::npos && space + 1 < header.size() && header[space + 1] == '1';
}

// The header with "Connection: close" in place of whatever it said about keeping the connection.
std::string Closing(const std::string& header) {
    std::string result;
    std::size_t at = 0;
    // Ends at the empty line, where end equals at. The kept lines bring their own line ends, so
    // the text added after the loop completes the header.
    for (std::size_t end; (end = header.find("\r\n", at)) != std::string::npos && end > at; at = end + 2) {
        const std::string line = header.substr(at, end + 2 - at);
        if (::strncasecmp(line.c_str(), "Connection:", 11) != 0 && ::strncasecmp(line.c_str(), "Keep-Alive:", 11) != 0)
            result += line;
    }
    return result + "Connection: close\r\n\r\n";
}

}  // namespace

// On failure listener_ stays or becomes -1, which the destructor takes as nothing to undo. The
// client is pointed here only once the socket listens.
PrintServerProxy::PrintServerProxy(const QString& serverSocket, const QString& ownSocket, Behaviour behaviour)
    : serverSocket_(serverSocket), ownSocket_(ownSocket), behaviour_(std::move(behaviour)) {
    sockaddr_un address;
    if (!LocalAddress(ownSocket_, &address)) return;
    listener_ = MoveAside(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return;
    }
    acceptor_ = std::thread([this] { AcceptConnections(); });
    PointClientAt(ownSocket_);
}

PrintServerProxy::~PrintServerProxy() {
    if (listener_ < 0) return;
    PointClientAt(serverSocket_);
    stopping_ = true;
    // Joined first, so that no new entry reaches connections_ while it is walked below.
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        // Wakes threads blocked in recv. The lock is given up before they are joined, since they
        // take it too.
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
    // Closed only after all threads have ended: an earlier close would free the number for another
    // file while a thread still uses it.
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
    ::unlink(QFile::encodeName(ownSocket_).constData());
}

void PrintServerProxy::Keep(int socket) {
    const std::lock_guard lock(mutex_);
    sockets_.push_back(socket);
}

void PrintServerProxy::AcceptConnections() {
    int number = 0;
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The limit of 20 ms lets the loop notice stopping_ when no client comes.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int client = MoveAside(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (client < 0) continue;
        Keep(client);
        // Taken after Keep, which locks the same mutex: one thread cannot hold it twice.
        const std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client, number = ++number] { Serve(client, number); });
    }
}

void PrintServerProxy::Serve(int client, int number) {
    if (behaviour_.connected) behaviour_.connected(number);
    const int server = MoveAside(ConnectLocal(serverSocket_));
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    Keep(server);
    Exchange* exchange = nullptr;
    {
        const std::lock_guard lock(mutex_);
        // Held by pointer, so its address stays valid when other connections make the vector grow.
        exchange = exchanges_.emplace_back(std::make_unique<Exchange>()).get();
    }
    std::thread requests([this, exchange, client, server] { PassRequests(*exchange, client, server); });
    PassReplies(*exchange, server, client);
    requests.join();
}

void PrintServerProxy::PassRequests(Exchange& exchange, int client, int server) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bool silent = false;
        {
            const std::lock_guard lock(mutex_);
            // The client sends its next request only once it has the reply to the one before.
            if (!exchange.requestOpen) {
                exchange.requestOpen = true;
                // requests_ counts over all connections. With answeredRequests 2, the first two
                // requests find 0 and 1 and pass; the third finds 2 and is swallowed. silent is
                // not reset, so that connection stays mute.
                if (behaviour_.answeredRequests >= 0 && requests_ >= behaviour_.answeredRequests)
                    exchange.silent = true;
                ++requests_;
            }
            silent = exchange.silent;
        }
        if (!silent && !WriteAll(server, buffer, static_cast<std::size_t>(got))) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
}

void PrintServerProxy::PassReplies(Exchange& exchange, int server, int client) {
    char buffer[65536];
    std::string pending;  // received from the server, not passed on yet
    bool passing = true;
    while (passing) {
        const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        while (!pending.empty()) {
            bool header = false;
            {
                const std::lock_guard lock(mutex_);
                if (exchange.silent) pending.clear();
                header = exchange.requestOpen;
            }
            if (pending.empty()) break;
            // No request is open, so these bytes belong to the body of a reply whose final header
            // has gone through.
            if (!header) {
                passing = WriteAll(client, pending);
                pending.clear();
                break;
            }
            // Each header ends in an empty line; the reply goes on after it.
            const std::size_t end = pending.find("\r\n\r\n");
            // The header is incomplete; it waits in pending for the next recv.
            if (end == std::string::npos) break;
            std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            const bool final = !IsInterim(head);
            if (final && behaviour_.closeAfterReply) head = Closing(head);
            if (final) {
                const std::lock_guard lock(mutex_);
                // Cleared before the header is sent: a client may answer a reply without a body
                // with its next request at once, which must count as a new one.
                exchange.requestOpen = false;
            }
            passing = WriteAll(client, head);
            if (!passing) break;
            std::this_thread::sleep_for(behaviour_.gapAfterHeader);
        }
    }
    ::shutdown(server, SHUT_RDWR);
    ::shutdown(client, SHUT_RDWR);
}
