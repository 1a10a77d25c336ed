#include "Printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

// Shuts a connection's socket down once its waits must end, from another thread: at once when
// the connection is using the socket then, or as soon as it watches one. The CUPS library also
// waits without asking its time-out callback (up to 1 s for a server's first reply to a
// request, and for each part of a reply's body); a socket that is shut down ends those too.
// It keeps a descriptor of its own for the socket it watches: a shutdown through it reaches
// that socket and no other, even once the library has closed its own descriptor and the number
// has gone to another socket.
class SocketShutdown {
public:
    SocketShutdown() = default;
    ~SocketShutdown() { Watch(-1); }
    SocketShutdown(const SocketShutdown&) = delete;
    SocketShutdown& operator=(const SocketShutdown&) = delete;

    void Trigger()
    {
        const std::lock_guard lock(mutex_);
        triggered_ = true;
        ShutDownWatched();
    }
    // The socket to shut down, while the connection uses it (-1: none). Called on the thread
    // that uses the connection, while the socket is open.
    void Watch(int socket)
    {
        const int own = socket >= 0 ? ::fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1;
        const std::lock_guard lock(mutex_);
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = own;
        if (triggered_)
            ShutDownWatched();
    }

private:
    void ShutDownWatched()
    {
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }

    std::mutex mutex_;
    bool triggered_ = false;
    int socket_ = -1;  // our own descriptor of the watched socket
};

// A query's cancel, set from another thread: it ends the connect (through the flag the CUPS
// library reads), every later wait (the connection's deadline check) and a wait going on at
// that moment (the socket's shutdown).
class QueryCancel {
public:
    void Cancel()
    {
        {
            const std::lock_guard lock(mutex_);
            std::atomic_ref<int>(flag_).store(1);
        }
        shutdown_.Trigger();
    }
    bool Cancelled() { return std::atomic_ref<int>(flag_).load() != 0; }
    // Runs f unless the query is cancelled; a cancel waits for it to end.
    template <typename F>
    void UnlessCancelled(F f)
    {
        const std::lock_guard lock(mutex_);
        if (!Cancelled())
            f();
    }
    // The flag as the library's connect reads it.
    int* Flag() { return &flag_; }
    // The socket that a cancel shuts down, while the connection uses it (-1: none).
    void Watch(int socket) { shutdown_.Watch(socket); }

private:
    std::mutex mutex_;
    alignas(std::atomic_ref<int>::required_alignment) int flag_ = 0;
    SocketShutdown shutdown_;
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex limitsMutex;
PrintTimeLimits limits;

// Ends every wait for the server on a connection at its deadline: a thread of its own shuts
// the socket down then.
class DeadlineAlarm {
public:
    explicit DeadlineAlarm(Clock::time_point deadline) : thread_([this, deadline] { Run(deadline); }) {}
    ~DeadlineAlarm()
    {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    DeadlineAlarm(const DeadlineAlarm&) = delete;
    DeadlineAlarm& operator=(const DeadlineAlarm&) = delete;

    // The socket that the deadline shuts down, while the connection uses it (-1: none).
    void Watch(int socket) { shutdown_.Watch(socket); }

private:
    void Run(Clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return ended_; }))
            shutdown_.Trigger();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    SocketShutdown shutdown_;
    std::thread thread_;  // last: it starts once the members it uses are there
};

// A connection of its own to the print server with a deadline: the connect and every wait for
// the server's answer or for room to send end by it, and past it every wait gives up. Within
// the deadline the library waits as long as a slow server needs between the parts of a reply.
// A cancel (when given) ends the connect and every wait early. The deadline and the cancel
// follow the connection from socket to socket when it connects anew.
class ServerConnection {
public:
    explicit ServerConnection(std::chrono::milliseconds limit, QueryCancel* cancel = nullptr)
        : deadline_(Clock::now() + limit), alarm_(deadline_), cancel_(cancel)
    {
        const int connectMs = std::max(1, static_cast<int>(limit.count()));
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectMs,
                             cancel ? cancel->Flag() : nullptr);
        if (!http_)
            return;
        httpSetTimeout(http_, static_cast<double>(limit.count()) / 1000.0, &ServerConnection::KeepWaiting, this);
        Follow();
    }
    ~ServerConnection()
    {
        if (!http_)
            return;
        alarm_.Watch(-1);
        if (cancel_)
            cancel_->Watch(-1);
        httpClose(http_);
    }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    http_t* Http() const { return http_; }
    bool Expired() const { return Clock::now() >= deadline_ || (cancel_ && cancel_->Cancelled()); }

    // Readies the connection for its next request; false when there is none to send it on.
    // A server whose last reply said "Connection: close" wants a new connection. The library
    // would make it inside its next call, waiting up to 30 s for it and then waiting on a socket
    // that neither the deadline nor a cancel knows; it is made here instead, within the
    // deadline, and followed.
    bool PrepareRequest()
    {
        if (!http_)
            return false;
        const char* connection = httpGetField(http_, HTTP_FIELD_CONNECTION);
        if (!connection || ::strcasecmp(connection, "close") != 0)
            return true;
        httpClearFields(http_);
        const bool connected =
            !Expired() && httpReconnect2(http_, RemainingMs(), cancel_ ? cancel_->Flag() : nullptr) == 0;
        Follow();
        return connected;
    }
    // Points the deadline and the cancel at the socket that the connection uses now; after each
    // call of the library, which may have connected anew for reasons of its own.
    void Follow()
    {
        const int socket = httpGetFd(http_);
        alarm_.Watch(socket);
        if (cancel_)
            cancel_->Watch(socket);
    }

private:
    int RemainingMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return std::max(1, static_cast<int>(left.count()));
    }
    // Called by the CUPS library when a wait has lasted its whole time-out; 0 gives up.
    static int KeepWaiting(http_t*, void* connection)
    {
        return static_cast<const ServerConnection*>(connection)->Expired() ? 0 : 1;
    }

    Clock::time_point deadline_;
    DeadlineAlarm alarm_;
    QueryCancel* cancel_;
    http_t* http_ = nullptr;
};

// The server's answer to a request of its own; nullptr when it did not answer in time.
ipp_t* Ask(ServerConnection& server, ipp_t* request, const char* resource) {
    if (!server.PrepareRequest()) {
        ippDelete(request);
        return nullptr;
    }
    ipp_t* response = cupsDoRequest(server.Http(), request, resource);
    server.Follow();
    return response;
}

// Whether the server accepted a document whose data have all been sent. Only its reply counts:
// the library's own finish gives the thread's last status, which after a reply that never
// came is still that of the job's creation.
bool DocumentAccepted(ServerConnection& server, const char* resource) {
    ipp_t* response = cupsGetResponse(server.Http(), resource);
    server.Follow();
    const bool accepted = response && ippGetStatusCode(response) == IPP_STATUS_OK;
    ippDelete(response);
    return accepted;
}

// The URI of a queue on the server, as CUPS names its queues.
QByteArray QueueUri(const QByteArray& name) {
    char escaped[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, escaped, sizeof escaped, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.constData());
    return escaped;
}

const char* DocumentFormat(const QString& dataType) {
    if (dataType == "TEXT") return CUPS_FORMAT_TEXT;
    if (dataType == "RAW") return CUPS_FORMAT_RAW;
    return CUPS_FORMAT_AUTO;
}

QStringList QueryPrinters(QueryCancel* cancel) {
    ServerConnection server(CurrentPrintTimeLimits().list, cancel);
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = Ask(server, request, "/");
    QStringList names;
    for (ipp_attribute_t* attribute = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); attribute;
         attribute = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(attribute, 0, nullptr));
    ippDelete(response);
    return names;
}

QString QueryDefaultPrinter(QueryCancel* cancel) {
    // The user's choice (LPDEST, PRINTER, lpoptions) or else the server's default.
    const ServerConnection server(CurrentPrintTimeLimits().list, cancel);
    if (!server.Http()) return {};
    cups_dest_t* dest = cupsGetNamedDest(server.Http(), nullptr, nullptr);
    const QString name = dest ? QString::fromUtf8(dest->name) : QString();
    cupsFreeDests(dest ? 1 : 0, dest);
    return name;
}

}  // namespace

PrintTimeLimits CurrentPrintTimeLimits() {
    const std::lock_guard lock(limitsMutex);
    return limits;
}

void SetPrintTimeLimits(const PrintTimeLimits& newLimits) {
    const std::lock_guard lock(limitsMutex);
    limits = newLimits;
}

QStringList InstalledPrinters() {
    return QueryPrinters(nullptr);
}

QString DefaultPrinter() {
    return QueryDefaultPrinter(nullptr);
}

PrinterQuery::PrinterQuery(std::function<void(const PrinterSelection&)> done)
    : cancel_(std::make_unique<QueryCancel>()),
      thread_([cancel = cancel_.get(), done = std::move(done)] {
          PrinterSelection selection;
          selection.printers = QueryPrinters(cancel);
          if (cancel->Cancelled()) return;
          selection.defaultPrinter = QueryDefaultPrinter(cancel);
          cancel->UnlessCancelled([&] { done(selection); });
      })
{
}

PrinterQuery::~PrinterQuery() {
    cancel_->Cancel();
    thread_.join();
}

PrintResult PrintDocument(const QString& printer, const QString& documentName, const QString& dataType,
                          const QByteArray& data) {
    // An empty name would reach the default printer; no printer chosen prints nothing.
    if (printer.isEmpty()) return PrintResult::PrinterNotFound;
    const QByteArray name = printer.toUtf8();
    const QByteArray title = documentName.toUtf8();
    ServerConnection server(CurrentPrintTimeLimits().job);
    http_t* http = server.Http();
    if (!http) return PrintResult::PrinterNotFound;
    // The job is created by a request of our own: the library's helper looks the queue up first
    // and, when that fails, searches the network on a connection without our deadline.
    const QByteArray resource = "/printers/" + name;
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, QueueUri(name).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    ipp_t* response = Ask(server, request, resource.constData());
    const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(response);
    if (job <= 0)
        return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? PrintResult::PrinterNotFound : PrintResult::NotStarted;
    if (!server.PrepareRequest()) return PrintResult::NotStarted;
    const http_status_t started =
        cupsStartDocument(http, name.constData(), job, title.constData(), DocumentFormat(dataType), 1);
    server.Follow();
    if (started != HTTP_STATUS_CONTINUE) {
        if (!server.Expired() && server.PrepareRequest()) cupsCancelJob2(http, name.constData(), job, 0);
        return PrintResult::NotStarted;
    }
    // A document whose data did not all go out is never ended: the server drops it with the
    // connection instead of printing part of a label.
    if (cupsWriteRequestData(http, data.constData(), data.size()) != HTTP_STATUS_CONTINUE)
        return PrintResult::WriteFailed;
    return DocumentAccepted(server, resource.constData()) ? PrintResult::Printed : PrintResult::NotFinished;
}
