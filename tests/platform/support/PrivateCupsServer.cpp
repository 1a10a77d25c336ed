/*
 * Runs a cupsd of its own in a temporary folder, reached over a local socket there, and points
 * this process's CUPS client at it. The constructor writes the configuration, starts the scheduler
 * and changes the environment only once it accepts connections; the destructor stops it and puts
 * the environment back. Queues are set up by running lpadmin against the socket. Jobs are watched
 * in two ways: counts and states come from the CUPS library, contents from the files in the spool
 * folder. A failed start leaves its reason in problem_, and the methods that add printers then
 * return false.
 */
#include "PrivateCupsServer.h"

#include "LocalSocket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cups/cups.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The CUPS programs live in sbin, which a normal user's PATH on Debian leaves out.
QString FindCupsProgram(const QString& name) {
    const QString inPath = QStandardPaths::findExecutable(name);
    return inPath.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin", "/sbin"}) : inPath;
}

// The sizes are compared in UTF-8 bytes, which is what write counts; a text can have more bytes
// than characters.
bool WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// Shows only that something listens: the connection is closed again without a request.
bool Accepts(const QString& socketPath) {
    const int fd = ConnectLocal(socketPath);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// A file that cannot be opened reads as empty, which lets WaitForJob poll for files that are not
// there yet.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

PrivateCupsServer::PrivateCupsServer() {
    const QString cupsd = FindCupsProgram("cupsd");
    if (cupsd.isEmpty() || FindCupsProgram("lpadmin").isEmpty()) {
        problem_ = "cupsd or lpadmin is not installed";
        return;
    }
    if (!dir_.isValid()) {
        problem_ = "cannot create a temporary folder: " + dir_.errorString();
        return;
    }
    const QString root = dir_.path();
    // The scheduler hands jobs to an unprivileged user, which must reach the folders.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"cache", "state", "spool", "spool/tmp", "log"}) QDir(root).mkpath(sub);
    socket_ = root + "/cups.sock";
    // The same limit as in LocalAddress. Checked here for a clear message: otherwise each
    // connection attempt in Start would fail and look like a scheduler that does not come up.
    if (static_cast<std::size_t>(QFile::encodeName(socket_).size()) >= sizeof(sockaddr_un::sun_path)) {
        problem_ = "the socket path " + socket_ + " is too long for a local socket; set TMPDIR to a shorter folder";
        return;
    }
    // Some settings carry the other methods: FileDevice allows the file: devices of both kinds of
    // printer, PreserveJobFiles keeps documents for WaitForJob after printing, PreserveJobHistory
    // and MaxJobs 0 keep finished jobs countable, and DirtyCleanInterval 0 has job files written
    // without delay.
    const bool configured =
        WriteFile(root + "/cups-files.conf",
                  QString("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                          "TempDir %1/spool/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                          "PageLog %1/log/page_log\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\n"
                          // Kept in the folder too: the defaults are the system's own files,
                          // shared with the machine's scheduler and with tests running beside.
                          "Printcap %1/printcap\nServerKeychain %1/ssl\nFileDevice Yes\n")
                      .arg(root)) &&
        WriteFile(root + "/cupsd.conf",
                  QString("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                          "PreserveJobFiles Yes\nPreserveJobHistory Yes\nMaxJobs 0\nDirtyCleanInterval 0\n"
                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                      .arg(socket_));
    if (!configured) {
        problem_ = "cannot write the scheduler's configuration";
        return;
    }
    cupsd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The test's queues are not announced on the machine's message bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    cupsd_.setProcessEnvironment(environment);
    // A test that crashes or is killed on time-out takes its scheduler with it.
    cupsd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    cupsd_.setProgram(cupsd);
    // With -f cupsd stays in the foreground, so the process that cupsd_ knows is the scheduler
    // itself and the signals of Pause, Resume and Stop reach it.
    cupsd_.setArguments({"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"});
    // Leaves before the environment is touched; oldEnvironment_ is then empty and the destructor
    // has no variable to restore.
    if (!Start()) return;
    // The client talks to this server alone, and a default printer chosen in the caller's
    // environment does not stand in for the one a test sets.
    for (const char* name : {"CUPS_SERVER", "LPDEST", "PRINTER"})
        oldEnvironment_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    qputenv("CUPS_SERVER", QFile::encodeName(socket_));
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    cupsSetServer(QFile::encodeName(socket_).constData());
}

PrivateCupsServer::~PrivateCupsServer() {
    Stop();
    for (const auto& [name, value] : oldEnvironment_) {
        // Null marks a variable that was not set before: it is removed again, not set to an empty
        // text.
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    // Drops the choice of this server, so that the CUPS client looks up its default again, now
    // from the restored environment.
    cupsSetServer(nullptr);
}

bool PrivateCupsServer::Start() {
    cupsd_.start();
    // Up to 100 attempts with 50 ms between them, about 5 s in all, because the socket accepts
    // connections only some time after the process has started.
    for (int i = 0; i < 100 && !running_; ++i) {
        if (cupsd_.state() == QProcess::NotRunning) break;
        running_ = Accepts(socket_);
        if (!running_) QThread::msleep(50);
    }
    // The scheduler's own reason is in the error log that cups-files.conf places in this folder.
    if (!running_) problem_ = "cupsd did not start: " + QString::fromUtf8(ReadAll(dir_.path() + "/log/error_log"));
    return running_;
}

// A stopped scheduler keeps its listening socket, and the kernel goes on queueing connections to
// it: a client can connect but gets no answer until Resume.
void PrivateCupsServer::Pause() {
    if (cupsd_.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(cupsd_.processId()), SIGSTOP);
}

void PrivateCupsServer::Resume() {
    if (cupsd_.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(cupsd_.processId()), SIGCONT);
}

void PrivateCupsServer::Stop() {
    if (cupsd_.state() != QProcess::NotRunning) {
        Resume();  // a frozen scheduler would not act on the terminate signal
        cupsd_.terminate();
        // The scheduler gets 5 s to end by itself; after that it is killed, which it cannot put
        // off.
        if (!cupsd_.waitForFinished(5000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(2000);
        }
    }
    running_ = false;
}

// True only when the program ends by itself within 10 s with exit code 0. A program that is not
// found gives an empty path, fails to start and so yields false. Its output goes to the test's
// own.
bool PrivateCupsServer::Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(FindCupsProgram(program), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PrivateCupsServer::AddPrinter(const QString& name) {
    // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept jobs,
    // before it would ask for encryption. What is printed here is discarded, but the job files
    // stay in the spool folder.
    return running_ && Run("lpadmin", {"-h", socket_, "-p", name, "-E", "-v", "file:///dev/null"});
}

bool PrivateCupsServer::SetDefaultPrinter(const QString& name) {
    return running_ && Run("lpadmin", {"-h", socket_, "-d", name});
}

bool PrivateCupsServer::AddFilePrinter(const QString& name, const QString& outputFile) {
    // A queue without a driver hands a job to no program at all, so a file device would
    // stay empty; this description passes every format through the spooler's copying filter.
    const QString ppd = dir_.path() + "/" + name + ".ppd";
    // The one page size, Label, is 288 by 144 points; at 72 points to the inch that is 4 by 2
    // inches.
    const bool described = WriteFile(ppd, "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                                          "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                                          "*PCFileName: \"LABEL.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Label)\"\n"
                                          "*ModelName: \"Label\"\n*ShortNickName: \"Label\"\n*NickName: \"Label\"\n"
                                          "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
                                          "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
                                          "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
                                          "*cupsFilter: \"application/vnd.cups-raw 0 gziptoany\"\n"
                                          "*cupsFilter: \"text/plain 0 gziptoany\"\n"
                                          "*cupsFilter: \"application/octet-stream 0 gziptoany\"\n"
                                          "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Label\n"
                                          "*PageSize Label: \"\"\n*CloseUI: *PageSize\n"
                                          "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: Label\n"
                                          "*PageRegion Label: \"\"\n*CloseUI: *PageRegion\n"
                                          "*DefaultImageableArea: Label\n*ImageableArea Label: \"0 0 288 144\"\n"
                                          "*DefaultPaperDimension: Label\n*PaperDimension Label: \"288 144\"\n");
    return running_ && described &&
           Run("lpadmin", {"-h", socket_, "-p", name, "-E", "-v", "file://" + outputFile, "-P", ppd});
}

// Counts the jobs of all users and queues in any state, finished ones included. When the server
// cannot be asked the result is -1, and cupsFreeJobs then has nothing to free.
int PrivateCupsServer::SpooledJobs() const {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

int PrivateCupsServer::CompletedJobs() const {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_COMPLETED);
    int completed = 0;
    // CUPS also lists cancelled and aborted jobs as completed, so the state is checked for each
    // one. A failed query gives -1, the loop does not run and the result is 0.
    for (int i = 0; i < count; ++i)
        if (jobs[i].state == IPP_JSTATE_COMPLETED) ++completed;
    cupsFreeJobs(count, jobs);
    return completed;
}

// Looks before it checks the time, so a timeout of 0 still gives one look. Only the sleeps are
// counted, not the queries: with 50 ms it looks at 0, 20, 40 and 60 and then gives up.
bool PrivateCupsServer::WaitForCompletedJobs(int count, int timeoutMs) const {
    for (int waited = 0;; waited += 20) {
        if (CompletedJobs() >= count) return true;
        if (waited >= timeoutMs) return false;
        QThread::msleep(20);
    }
}

PrivateCupsServer::Job PrivateCupsServer::WaitForJob(int number, int timeoutMs) const {
    const QString spool = dir_.path() + "/spool/";
    // Job numbers are padded to five digits in the spool: job 7 has the document d00007-001 and
    // the control file c00007.
    const QString id = QString("%1").arg(number, 5, 10, QChar('0'));
    for (int waited = 0;; waited += 20) {
        Job job{ReadAll(spool + "d" + id + "-001"), ReadAll(spool + "c" + id)};
        // The control file decides when the wait ends. On time-out the job is returned as found,
        // possibly with both parts empty. As only files are read, this works while the scheduler
        // is paused too.
        if (!job.control.isEmpty() || waited >= timeoutMs) return job;
        QThread::msleep(20);
    }
}

bool PrivateCupsServer::WaitForIncomingDocument(int timeoutMs) const {
    // The scheduler spools the data of a request under a number of eight hex digits until the
    // request is complete, and only then files it as the job's document.
    static const QRegularExpression numbered("^[0-9a-f]{8}$");
    const QDir spool(dir_.path() + "/spool");
    QElapsedTimer waited;
    // Uses a real clock and short sleeps of 2 ms, since such a file exists only while its request
    // is under way.
    waited.start();
    for (;;) {
        // The full match on eight digits keeps filed jobs out: c00007 consists of hex digits too
        // but has only six, and d00007-001 has a dash. An empty file does not count, as none of
        // the document has arrived in it.
        for (const QFileInfo& file : spool.entryInfoList(QDir::Files))
            if (numbered.match(file.fileName()).hasMatch() && file.size() > 0) return true;
        if (waited.elapsed() >= timeoutMs) return false;
        QThread::msleep(2);
    }
}
