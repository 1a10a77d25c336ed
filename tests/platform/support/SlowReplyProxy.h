#pragma once
// A go-between on a local socket of its own in front of a print server, as a busy server
// behaves: it passes every byte on in both directions, but holds the rest of each reply for a
// while after the reply's header. While it runs, this process's CUPS client talks to it.

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class SlowReplyProxy {
public:
    SlowReplyProxy(const QString& serverSocket, const QString& ownSocket, std::chrono::milliseconds gap);
    ~SlowReplyProxy();  // ends every connection and lets the client use the server directly
    SlowReplyProxy(const SlowReplyProxy&) = delete;
    SlowReplyProxy& operator=(const SlowReplyProxy&) = delete;

    bool IsListening() const { return listener_ >= 0; }

private:
    void AcceptConnections();
    void Serve(int client);
    // Copies from one socket to the other until either side ends; replies are held after
    // each header when holdAfterHeaders is set.
    void Pass(int from, int to, bool holdAfterHeaders);

    QString serverSocket_;
    QString ownSocket_;
    std::chrono::milliseconds gap_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};
