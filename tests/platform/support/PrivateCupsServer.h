#pragma once
// A CUPS scheduler of the test's own: cupsd runs in a temporary folder, listens on a local
// socket and keeps every job's files, so a test can print through the real spooler and read
// back what arrived. While it runs, this process's CUPS client talks to it (CUPS_SERVER) and
// takes no default printer from LPDEST or PRINTER.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <utility>
#include <vector>

class PrivateCupsServer {
public:
    struct Job {
        QByteArray data;     // the document as the spooler received it
        QByteArray control;  // the job's attributes (IPP), to look for its name and format
    };

    PrivateCupsServer();   // starts cupsd; IsRunning tells whether that worked
    ~PrivateCupsServer();  // stops it and lets the client use the default server again
    PrivateCupsServer(const PrivateCupsServer&) = delete;
    PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

    bool IsRunning() const { return running_; }
    // The local socket that the server listens on.
    QString SocketPath() const { return socket_; }
    // Why the server did not start.
    QString Problem() const { return problem_; }
    // Adds a raw print queue that prints to /dev/null; the job files stay in the spool.
    bool AddPrinter(const QString& name);
    // Adds a queue whose device is the file outputFile: every job's data, whatever its
    // format, pass unchanged and replace what the job before wrote there.
    bool AddFilePrinter(const QString& name, const QString& outputFile);
    // Number of jobs that the scheduler holds, printed or not: a job is there as soon as the
    // call that printed it has returned.
    int SpooledJobs() const;
    // Number of jobs that the scheduler has finished printing.
    int CompletedJobs() const;
    // Waits until at least count jobs are finished; false on time-out.
    bool WaitForCompletedJobs(int count, int timeoutMs) const;
    // Stops the scheduler; the client keeps pointing at its (now dead) socket.
    void Stop();
    // Starts the scheduler again after Stop, on the same socket, with the queues and the
    // default printer it had; true once it accepts connections.
    bool Start();
    // Freezes the scheduler (SIGSTOP): it still accepts connections but answers nothing,
    // like a server that hangs. Resume (SIGCONT) lets it go on; the destructor resumes it too.
    void Pause();
    void Resume();
    bool SetDefaultPrinter(const QString& name);
    // The files of a job (numbered from 1 on a new server) once the scheduler has saved them;
    // empty on time-out.
    Job WaitForJob(int number, int timeoutMs) const;
    // Waits until the server is receiving a document; false when it is not within timeoutMs.
    bool WaitForIncomingDocument(int timeoutMs) const;

private:
    bool Run(const QString& program, const QStringList& arguments);

    QTemporaryDir dir_;
    QProcess cupsd_;
    QString socket_;
    // The client's variables as they were before the server started (null: not set).
    std::vector<std::pair<const char*, QByteArray>> oldEnvironment_;
    bool running_ = false;
    QString problem_;
};
