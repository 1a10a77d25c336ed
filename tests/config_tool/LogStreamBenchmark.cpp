// Benchmark of the log window under a chatty handset, run by hand (not a test). A handset on a
// pseudo-terminal streams short text lines ('x' CR) into the real main window while its log
// window is open and already holds its bound of entries:
//  1. as fast as the tool takes them: the lines per second;
//  2. at the rate of a 115200-baud line (5 760 such lines a second): the lines per second taken
//     and the tool's share of a core (the process's processor time less the handset thread's,
//     over the wall time).

#include "Comform.h"
#include "Monitor.h"
#include "Mx7.h"
#include "ScratchHome.h"
#include "PseudoTerminal.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTextBlock>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Lines of a 115200-baud line: 11 520 characters a second, two a line.
constexpr int LineRate = 5760;

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct StreamRun {
    double linesPerSecond = 0;
    double coreShare = 0;
};

// Streams `lines` lines of 'x' CR and a last line "end <run>" CR, at `rate` lines a second or,
// with rate 0, as fast as the tool reads them, and runs the tool until that last line is its
// newest entry.
StreamRun Stream(sim::PseudoTerminal& pty, int lines, int rate)
{
    static int run = 0;
    const std::string last = "end " + std::to_string(++run);
    double handsetCpu = 0;
    const auto start = Clock::now();
    const double processCpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    std::thread handset([&] {
        const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const std::vector<uint8_t> chunk = [] {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 512; ++i)
                bytes.insert(bytes.end(), {'x', '\r'});
            return bytes;
        }();
        int sent = 0;
        while (sent < lines) {
            int due = lines;
            if (rate > 0) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                due = std::min(lines, static_cast<int>(elapsed * rate));
                if (due <= sent) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
            }
            const int now = std::min(due - sent, static_cast<int>(chunk.size() / 2));
            pty.write(chunk.data(), static_cast<std::size_t>(now) * 2);
            sent += now;
        }
        const std::string end = last + '\r';
        pty.write(reinterpret_cast<const uint8_t*>(end.data()), end.size());
        handsetCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
    });

    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (MonitorForm->ui.Memo1->document()->lastBlock().text() == QString::fromStdString(last))
            loop.quit();
    });
    check.start(5);
    loop.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
    handset.join();
    return {(lines + 1) / wall, (processCpu - handsetCpu) / wall};
}

}  // namespace

int main(int argc, char* argv[])
{
    const ScratchHome home;
    if (!home.IsValid())
        return 1;
    const QString portDir = home.PortDir();
    QApplication application(argc, argv);

    sim::PseudoTerminal pty;
    if (!QFile::link(QString::fromStdString(pty.slavePath()), portDir + "/COM1"))
        return 1;
    auto main = std::make_unique<TMainForm>();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    main->show();
    MonitorForm->show();

    // The log at its bound, each further line dropping the oldest.
    for (int i = 0; i < LogEntryLimit; ++i)
        MonitorForm->AddLine(QString("entry %1").arg(i));
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    if (MonitorForm->ui.Memo1->document()->blockCount() != LogEntryLimit) {
        std::fprintf(stderr, "The log does not hold its bound of entries\n");
        return 1;
    }

    std::printf("Log window at its bound of %d entries, a handset streaming 'x' CR lines\n", LogEntryLimit);
    const StreamRun fast = Stream(pty, 100000, 0);
    std::printf("  as fast as the tool reads    %8.0f lines/s   (goal: at least %d)\n", fast.linesPerSecond, 3 * LineRate);
    const StreamRun paced = Stream(pty, 5 * LineRate, LineRate);
    std::printf("  at %d lines/s             %8.0f lines/s, %3.0f %% of a core   (goal: below 25 %%)\n", LineRate,
                paced.linesPerSecond, 100 * paced.coreShare);
    return 0;
}
