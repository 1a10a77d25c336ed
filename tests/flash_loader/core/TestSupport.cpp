/*
 * Gives the tests their surroundings: scratch folders, captured output, recorded events, port
 * links and DM4 as a child process. Standard output is captured by swapping the file descriptor,
 * with the text kept in a TempDir, and the port links live in another TempDir that lasts for the
 * whole process. Events arrive on session threads and are read on the test thread, so one mutex
 * guards the list. Waits poll against a steady clock, so a change of the system time cannot
 * stretch or cut them.
 */
#include "TestSupport.h"

#include "Session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace dm4test {

ProgramOptions ConsoleDefaults()
{
    ProgramOptions options{};
    options.Baudrate = 115200;
    options.Comport = COMPORT_NOT_DEFINED;
    options.IntelHexFileName = "";
    options.TargetFreq = FREQ_AUTO_DETECT;
    return options;
}

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/dm4core-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code does not report failures by throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty text, not an error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

CapturedStdout::CapturedStdout()
{
    // Text still buffered belongs to the old output and must leave before the descriptor changes.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int file = open(dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
}

CapturedStdout::~CapturedStdout()
{
    // Restores standard output if the test has not done so; dir_ is removed only after this body.
    text();
}

// The first call flushes into the file and then puts the old descriptor back; the reverse order
// would send buffered text to the real output. Setting saved_ to -1 makes later calls only read
// the file again.
std::string CapturedStdout::text()
{
    if (saved_ >= 0) {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    return ReadFile(dir_.file("stdout"));
}

std::mutex EventRecorder::mutex_;
std::vector<RecordedEvent> EventRecorder::events_;

void EventRecorder::CallBack(ProgressMessage* m)
{
    // A null Text is stored as an empty string, since a std::string must not be built from null.
    RecordedEvent event{m->SessionId, m->Event,     m->Start,   m->Size,      m->Current, m->Percent,
                        m->TargetCrc, m->FileCrc, m->ErrorCode, m->Text ? m->Text : ""};
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
}

// Swapping under the lock empties the recorder, so each event is handed out once.
std::vector<RecordedEvent> EventRecorder::Take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedEvent> taken;
    taken.swap(events_);
    return taken;
}

void EventRecorder::Clear()
{
    Take();
}

// Counts without removing, so events already taken no longer count. The count comes before the
// time check, so even a limit of 0 looks once. The inner block releases the mutex before the
// sleep, so that CallBack can add events meanwhile.
bool EventRecorder::WaitFor(uint32_t event, size_t count, int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            size_t seen = 0;
            for (const RecordedEvent& e : events_)
                seen += e.Event == event;
            if (seen >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string WithoutTimeStamps(const std::string& log)
{
    // Needs at least six digits and then five: "[001234 (00017)] SIOClosed()" becomes "[T]
    // SIOClosed()". Static, so the pattern is compiled once.
    static const std::regex stamp(R"(\[\d{6,} \(\d{5,}\)\] )");
    return std::regex_replace(log, stamp, "[T] ");
}

const std::string& TestPortMap()
{
    // Both statics are set once, in this order, as the variable needs the folder's path. The
    // folder lasts until the process ends.
    static TempDir folder;
    static const bool exported = setenv("MX7_PORT_DIR", folder.path().c_str(), 1) == 0;
    (void)exported;
    return folder.path();
}

void LinkComPort(unsigned number, const std::string& device)
{
    const std::string link = TestPortMap() + "/COM" + std::to_string(number);
    // symlink fails if the name exists, so an older link goes first; a failure because there was
    // none does not matter.
    unlink(link.c_str());
    if (symlink(device.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
}

bool WaitForNoSessions(int timeoutMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (RunningSessionCount() > 0) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Compares whole names up to the equals sign: an override "A=1" drops an inherited "A=2" but keeps
// "AB=3". The overrides are appended last.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides)
{
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const std::string& o) { return name(o) == name(entry); });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

ProgramRun RunDm4(const std::vector<std::string>& args, const std::string& workDir,
                  const std::vector<std::string>& environment, int timeoutMs, const std::string& keyboard)
{
    int output[2];
    int input[2];
    if (pipe(output) != 0 || pipe(input) != 0)
        throw std::runtime_error("no pipe");
    std::vector<std::string> env = ChildEnvironment(environment);

    const pid_t child = fork();
    if (child == 0) {
        // With a keyboard, DM4 runs in a session of its own whose controlling terminal is the
        // keyboard, so a typed Ctrl-C reaches it as it does at a console.
        if (!keyboard.empty())
            setsid();
        // Opened after setsid because a session leader without a controlling terminal gets one by
        // opening it.
        const int terminal = keyboard.empty() ? -1 : open(keyboard.c_str(), O_RDWR);
        dup2(terminal >= 0 ? terminal : input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        // The duplicates on 0, 1 and 2 stay open. A leftover write end of the input pipe would
        // keep the child from ever seeing its end.
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
        if (chdir(workDir.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(DM4_PROGRAM_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(DM4_PROGRAM_PATH, argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    close(input[0]);
    // While the parent held this write end, read could never return 0 and the loop would not
    // notice the child's end.
    close(output[1]);

    ProgramRun run;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        pollfd p{output[0], POLLIN, 0};
        // The 50 ms limit lets the loop check the time even when the child prints nothing.
        poll(&p, 1, 50);
        if (p.revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(output[0], buffer, sizeof buffer);
            if (n > 0) {
                run.Output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0)
                break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    // Collects the child after a kill as well. The input pipe's write end stays open until then,
    // so a child reading it waits instead of meeting end of file.
    waitpid(child, &status, 0);
    close(output[0]);
    close(input[1]);
    // A child ended by a signal leaves ExitCode at -1.
    if (WIFEXITED(status))
        run.ExitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace dm4test
