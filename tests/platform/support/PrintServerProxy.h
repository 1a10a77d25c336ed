#pragma once
// A go-between on a local socket of its own in front of a print server, to make the server
// behave as a busy, a hanging or a differently set up server does: it passes every byte on in
// both directions, held back, changed or swallowed as its behaviour says. While it runs, this
// process's CUPS client talks to it.

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PrintServerProxy {
public:
    struct Behaviour {
        // A busy server: each reply's header goes on at once, the rest of the reply after this gap.
        std::chrono::milliseconds gapAfterHeader{0};
        // A server that hangs after this many requests in all (-1: never): every later request
        // is swallowed, so it never reaches the server and nothing comes back to it.
        int answeredRequests = -1;
        // A server that keeps no connection open: every reply says "Connection: close", so the
        // client has to connect anew for its next request.
        bool closeAfterReply = false;
        // Called with the number of each new connection (from 1) before it is served, on a
        // thread of the go-between; the connection waits until it returns.
        std::function<void(int)> connected{};
    };

    PrintServerProxy(const QString& serverSocket, const QString& ownSocket, Behaviour behaviour);
    ~PrintServerProxy();  // ends every connection and lets the client use the server directly
    PrintServerProxy(const PrintServerProxy&) = delete;
    PrintServerProxy& operator=(const PrintServerProxy&) = delete;

    bool IsListening() const { return listener_ >= 0; }

private:
    // What the two directions of one connection share.
    struct Exchange {
        bool requestOpen = false;  // a request has begun whose final reply has not come
        bool silent = false;       // it was swallowed: nothing more passes either way
    };

    void AcceptConnections();
    void Serve(int client, int number);
    // Copies the client's requests to the server until either side ends.
    void PassRequests(Exchange& exchange, int client, int server);
    // Copies the server's replies to the client until either side ends.
    void PassReplies(Exchange& exchange, int server, int client);
    // Keeps a socket of the go-between, so that it takes no number that the client would get.
    void Keep(int socket);

    QString serverSocket_;
    QString ownSocket_;
    Behaviour behaviour_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    int requests_ = 0;  // requests begun on all connections
    std::vector<int> sockets_;
    std::vector<std::unique_ptr<Exchange>> exchanges_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};
