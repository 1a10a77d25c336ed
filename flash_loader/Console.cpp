/*
 * Takes the program from its command line to an exit code. ConsoleMain loads the defaults, applies
 * the options over them and refuses to go on without a port and a file; then it runs the RTS and
 * bus monitor aids if asked for, and finally the flash loader session. That session reports
 * through ConsoleProgressCallBack, which prints its events, while RunConsoleSession waits for its
 * end. The aids open the same port with records of their own and close it before the next step
 * opens it. The log file name and the terminal flag are shared through file-level variables.
 */
#include "Console.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "CommandLine.h"
#include "HelpText.h"
#include "Keyboard.h"
#include "ResultCodes.h"
#include "SerialLayer.h"
#include "Timing.h"

std::atomic<bool> SessionRunning{false};

namespace {

// 0 also covers the help shown without arguments and ESC in the bus monitor; 2 stands for any
// failure of ParseCommandLine, whose own number is not passed on.
constexpr int EXIT_OK = 0;
constexpr int EXIT_OPTION_ERROR = 2;
constexpr int EXIT_PORT_ERROR = 3;
constexpr int EXIT_NO_COMPORT = 4;
constexpr int EXIT_NO_INPUT = 5;

constexpr int KEY_ESC = 27;
constexpr unsigned BUSMON_BYTES_PER_LINE = 26;

// The LogFileName option points into this string, so it must outlive the session, and the pointer
// must be taken again after each assignment.
std::string LogFileNameBuffer;
bool StdoutIsTerminal = false;

// A terminal shows each text as it comes; a pipe gets it in blocks, as the system does.
void FlushIfTerminal()
{
    if (StdoutIsTerminal)
        std::fflush(stdout);
}

void PrintProgressLine(const ProgressMessage* m)
{
    std::printf("\rPROGRESS : %08X,%08X,%08X (%03d)", m->Start, m->Size, m->Current, static_cast<int>(m->Percent));
}

// Waits for a key press, checking every 50 ms; without a keyboard the wait ends after
// NO_KEYBOARD_WAIT_MS. While waiting, `idle` runs (it may wait up to 50 ms itself).
template <typename Idle> int WaitForKey(Idle idle)
{
    const uint32_t limit = MakeDeadline(NO_KEYBOARD_WAIT_MS);
    for (;;) {
        if (KeyboardPresent() ? KeyPressed() : DeadlineExpired(limit))
            return ReadKey();
        idle();
    }
}

// A session record of its own for the port primitives of the interactive aids.
std::unique_ptr<Idata> AidSession(const ProgramOptions& options)
{
    auto session = std::make_unique<Idata>();
    session->Options = options;
    InitComHandle(session.get());
    return session;
}

// RTS stays set while the user powers the target and is cleared once a key is pressed or the wait
// runs out. Keys are dropped before the wait so that an old one cannot end it, and after it so
// that none is left to end the session wait in RunConsoleSession.
bool RunRtsBootControl(const ProgramOptions& options)
{
    auto session = AidSession(options);
    if (!OpenComPort(session.get(), static_cast<uint8_t>(options.Comport), 9600, 0)) {
        std::printf("Open serial port error!");
        return false;
    }
    SetRts(session.get());
    std::printf("\nRTS boot control active:\n - Power on target\n - Press key to continue.\n");
    FlushIfTerminal();
    DropKeys();
    WaitForKey([] { SleepMs(50); });
    DropKeys();
    ClearRts(session.get());
    SleepMs(10);
    CloseComPort(session.get());
    return true;
}

// Returns false when the port does not open; *stop is set when ESC ends the program.
bool RunBusMonitor(const ProgramOptions& options, bool* stop)
{
    auto session = AidSession(options);
    uint32_t rate = 9600;
    switch (options.TargetFreq) {
    case FREQ_10_368MHZ: std::printf("\nbaudrate=9600"); break;
    case FREQ_20_736MHZ: rate = 19200; std::printf("\nbaudrate=19200"); break;
    // 19200 * 24 / 20.736 = 22222.2, cut to a whole number.
    case FREQ_24MHZ: rate = 22222; std::printf("\nbaudrate=22222  (19200 * (24.000/20.736)"); break;
    default: break;
    }
    if (!OpenComPort(session.get(), static_cast<uint8_t>(options.Comport), rate, 0)) {
        std::printf("Open serial port error!");
        return false;
    }
    std::printf("\nBusmon:\nPress key to continue.\nPress ESC to stop program\n");
    FlushIfTerminal();
    DropKeys();
    unsigned count = 0;
    const int key = WaitForKey([&] {
        uint8_t byte = 0;
        uint32_t read = 0;
        // One byte per call, so the key is checked again between bytes even on a busy line.
        ReadComPort(session.get(), &byte, 1, &read);
        if (read == 1) {
            // The line is wiped before the 26th byte, which then starts the new one with count at
            // 0; the first line thus shows 25 bytes and later ones 26, whose three characters each
            // fill the 78 columns wiped.
            if (++count == BUSMON_BYTES_PER_LINE) {
                count = 0;
                std::printf("\r%78s\r", "");
            }
            std::printf("%02X ", byte);
            FlushIfTerminal();
        } else {
            // Nothing waiting: sleep in the port until a byte comes, at most 50 ms.
            SIOWaitForInput(session.get(), MakeDeadline(50));
        }
    });
    CloseComPort(session.get());
    *stop = key == KEY_ESC;
    return true;
}

// LogFileName takes the buffer's text as it is now, so the caller fills LogFileNameBuffer first.
// ParseCommandLine must come after, since the whole record is overwritten here.
void SetDefaults(ProgramOptions* options)
{
    *options = ProgramOptions{};
    options->Baudrate = 115200;
    options->Comport = COMPORT_NOT_DEFINED;
    options->IntelHexFileName = "";
    options->ReadBackBinFileName = nullptr;
    options->TargetFreq = FREQ_AUTO_DETECT;
    options->ProgressCallBackFunc = ConsoleProgressCallBack;
    options->LogFileName = LogFileNameBuffer.c_str();
}

// Runs one session and waits for its end, a key press ending the wait at once.
void RunConsoleSession(ProgramOptions* options)
{
    // Set before the start because the worker may report THREAD_END_EVENT before
    // StartFlashLoaderSession returns; setting it afterwards could undo that.
    SessionRunning = true;
    const int result = StartFlashLoaderSession(options);
    if (result != RESULT_SUCCESS) {
        SessionRunning = false;
        std::printf("\n");
        PrintErrorCode(static_cast<uint32_t>(result));
        return;
    }
    // Wait for the worker itself, not only for THREAD_END_EVENT: it closes the log after that
    // event, and the process must not end before the log is complete. A worker that ends
    // without events (memory ran out) ends the wait too.
    while (RunningSessionCount() > 0) {
        if (KeyPressed())
            break;
        SleepMs(50);
    }
    SessionRunning = false;
    SleepMs(100);
}

}  // namespace

void PrintBanner()
{
    const VersionInfo* version = nullptr;
    GetVersionInfo(&version);
    std::string rule;
    // 76 is the inner width of the box: the title line below has 25 characters of text, 43 blanks
    // and 8 more. The rule is counted in characters, since each takes several bytes in UTF-8.
    for (int i = 0; i < 76; ++i)
        rule += "─";
    std::printf("\n");
    std::printf("┌%s┐\n", rule.c_str());
    std::printf("│ DM4.exe Flashloader tool%43sYLM Lab │\n", "");
    std::printf("└%s┘\n", rule.c_str());
    std::printf(" Version %d.%d", static_cast<int>(version->VersionMajor), static_cast<int>(version->VersionMinor));
    std::printf("\n Build %02d %02d-%02d %02d:%02d:%02d", static_cast<int>(version->BuildYear),
                static_cast<int>(version->BuildMonth), static_cast<int>(version->BuildDay),
                static_cast<int>(version->BuildHour), static_cast<int>(version->BuildMinute),
                static_cast<int>(version->BuildSecond));
    std::printf("\n %s", version->VersionName);
    std::printf("\n ");
}

// Events open with a line feed, while progress lines open with a carriage return and rewrite one
// line; the BEGIN texts that precede progress end in a line feed to give it a line of its own. An
// unknown event prints nothing.
void ConsoleProgressCallBack(ProgressMessage* message)
{
    switch (message->Event) {
    case BEGIN_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT: std::printf("\nBEGIN DOWNLOAD FLASHLOADER"); break;
    case DOWNLOAD_FLASHLOADER_PROGRSS_EVENT: std::printf("\nDOWNLOAD FLASHLOADER PROGRSS"); break;
    case END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT: std::printf("\nEND DOWNLOAD FLASHLOADER"); break;
    case BEGIN_PROGRAMMING_PROGRSS_EVENT: std::printf("\nBEGIN PROGRAMMING\n"); break;
    case PROGRAMMING_PROGRSS_EVENT: PrintProgressLine(message); break;
    case END_PROGRAMMING_PROGRSS_EVENT: std::printf("\nEND PROGRAMMING"); break;
    case BEGIN_READ_BACK_PROGRSS_EVENT: std::printf("\nBEGIN READ BACK\n"); break;
    case READ_BACK_PROGRSS_EVENT: PrintProgressLine(message); break;
    case END_READ_BACK_PROGRSS_EVENT: std::printf("\nEND READ BACK"); break;
    case BEGIN_ERASE_PROGRESS_EVENT: std::printf("\nBEGIN ERASE\n"); break;
    case ERASE_CHIP_PROGRESS_EVENT: std::printf("\nERASE CHIP"); break;
    case ERASE_SECTOR_PROGRESS_EVENT: PrintProgressLine(message); break;
    case END_ERASE_PROGRESS_EVENT: std::printf("\nEND ERASE"); break;
    case BEGIN_CALC_CRC32_PROGRESS_EVENT: std::printf("\nBEGIN CALC CRC32\n"); break;
    case CALC_CRC32_PROGRESS_EVENT: PrintProgressLine(message); break;
    case CRC32_RESULT_PROGRESS_EVENT:
        std::printf("\rCRC32 RESULT TgCrc32=%08X FileCrc32=%08X", message->TargetCrc, message->FileCrc);
        break;
    case CRC32_OK_PROGRESS_EVENT: std::printf("\nCRC32 OK"); break;
    case CRC32_ERROR_PROGRESS_EVENT: std::printf("\nCRC32 ERROR"); break;
    case END_CALC_CRC32_PROGRESS_EVENT: std::printf("\nEND CALC CRC32"); break;
    case TEXT_STRING_PROGRESS_EVENT: std::printf("\n%s", message->Text); break;
    case ERROR_CODE_PROGRESS_EVENT:
        std::printf("\nERROR CODE : ");
        PrintErrorCode(message->ErrorCode);
        break;
    case THREAD_BEGIN_EVENT:
        std::printf("\nTHREAD BEGIN");
        SessionRunning = true;
        break;
    case THREAD_END_EVENT:
        std::printf("\nTHREAD END");
        SessionRunning = false;
        break;
    case TARGET_NOT_BOOT_MODE_PROGRESS_EVENT: std::printf("\nTARGET NOT BOOT MODE"); break;
    case TARGET_IN_BOOT_MODE_PROGRESS_EVENT: std::printf("\nTARGET IN BOOT MODE"); break;
    default: break;
    }
    FlushIfTerminal();
}

// tm_year counts from 1900 and tm_mon from 0, so year 125 becomes 25 and month 0 becomes 01.
std::string AutoLogFileName(const std::tm& t)
{
    char name[64];
    std::snprintf(name, sizeof name, "DM4_%02u%02u%02u_%02u%02u_%02u.log", static_cast<unsigned>(t.tm_year + 1900 - 2000),
                  static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday),
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
    return name;
}

int ConsoleMain(int argc, char** argv)
{
    StdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    PrintBanner();
    if (argc <= 1) {
        PrintHelp();
        return EXIT_OK;
    }
    LogFileNameBuffer = "Dm4.log";
    ProgramOptions options;
    SetDefaults(&options);
    if (ParseCommandLine(argc, argv, &options) != 0)
        return EXIT_OPTION_ERROR;
    // Tested after parsing, which sets the flag; the generated name replaces one given as an
    // option.
    if (AutoLogName) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        LogFileNameBuffer = AutoLogFileName(local);
        options.LogFileName = LogFileNameBuffer.c_str();
    }
    if (options.Comport == COMPORT_NOT_DEFINED) {
        std::printf("\nOpen serial port error:");
        std::printf("\n  Comport setting: /c=<comport> is not defined!!\n");
        return EXIT_NO_COMPORT;
    }
    // One of the two is enough: a read-back run needs no hex file. Null and empty both count as
    // not given for the hex name.
    if ((!options.IntelHexFileName || !*options.IntelHexFileName) && !options.ReadBackBinFileName) {
        std::printf("\nInput file error:");
        std::printf("\n  Input file setting: /i=<filename> not defined!!\n");
        return EXIT_NO_INPUT;
    }
    // Comes before the aids and the session because each of them polls the keyboard.
    PrepareKeyboard();
    if (RtsBootCtrlOn && !RunRtsBootControl(options))
        return EXIT_PORT_ERROR;
    if (BusMonOn) {
        bool stop = false;
        if (!RunBusMonitor(options, &stop))
            return EXIT_PORT_ERROR;
        if (stop)
            return EXIT_OK;
    }
    const uint32_t started = GetTickCount32();
    RunConsoleSession(&options);
    // Unsigned subtraction stays right across one wrap of the tick counter: from 0xFFFFFF00 to
    // 0x00000700 is 0x800 = 2048 ms, printed as 2.
    std::printf("\nTime :%u Sec", (GetTickCount32() - started) / 1000);
    return EXIT_OK;
}
