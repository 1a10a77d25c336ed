// sim_chip: a simulated SC144xx chip on a pseudo-terminal, for trying DM4 by hand.
// Prints the device path on its first line, then runs until it is killed; on SIGINT or
// SIGTERM it prints the protocol notes it gathered to standard error.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "SimChip.h"

namespace {

// The handler only sets this flag, because printing is not allowed inside a signal handler. The
// loop at the end of main polls it every 50 ms, and the shutdown then runs in normal context.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// Writes to standard error so that standard output carries nothing but the device path. It only
// prints; the callers end the program with status 2.
void Usage() {
    std::fprintf(stderr,
                 "usage: sim_chip [options]\n"
                 "  --target N          target type 0..10 as DM4's /T (default 0)\n"
                 "  --crystal RATE      boot ROM rate: 9600 (10.368 MHz), 19200 (20.736 MHz), 22222 (24 MHz)\n"
                 "  --pacing            send and take bytes at the line rate\n"
                 "  --ram               the target memory is RAM\n"
                 "  --base ADDR --size BYTES   target memory\n"
                 "  --manufacturer ID --device ID --size-byte N   parallel flash identity\n"
                 "  --cfi with-and-without|with-unlock|without-unlock|none\n"
                 "  --sector BYTES      serial flash sector size\n"
                 "  --stuck-bits MASK   control-register bits that never clear\n"
                 "  --unerasable ADDR   the sector holding ADDR does not erase (repeatable)\n"
                 "  --fault KIND[:CODE[:SKIP[:COUNT]]]   repeatable; KIND one of silent-boot, no-ack,\n"
                 "      wrong-check, preloader-no-stx, preloader-no-eot, second-stage-wrong-check,\n"
                 "      no-answer, bad-crc, wrong-code, cfm-zero, gap, garbage\n");
}

// Reads KIND[:CODE[:SKIP[:COUNT]]] into fault; returns false and leaves fault untouched when KIND
// is not in the table. For example no-answer:13 gives NoAnswer with requestCode 13, skip 0 and
// count -1, so every request 13 goes unanswered.
bool ParseFault(const std::string& text, sim::Fault& fault) {
    static const std::pair<const char*, sim::FaultKind> kinds[] = {
        {"silent-boot", sim::FaultKind::SilentBootRom},
        {"no-ack", sim::FaultKind::NoAck},
        {"wrong-check", sim::FaultKind::WrongCheck},
        {"preloader-no-stx", sim::FaultKind::PreloaderNoStx},
        {"preloader-no-eot", sim::FaultKind::PreloaderNoEot},
        {"second-stage-wrong-check", sim::FaultKind::SecondStageWrongCheck},
        {"no-answer", sim::FaultKind::NoAnswer},
        {"bad-crc", sim::FaultKind::BadCrc},
        {"wrong-code", sim::FaultKind::WrongConfirmCode},
        {"cfm-zero", sim::FaultKind::CfmZero},
        {"gap", sim::FaultKind::GapInFrame},
        {"garbage", sim::FaultKind::GarbageBeforeFrame},
    };
    std::string name = text.substr(0, text.find(':'));
    bool known = false;
    for (const auto& [kindName, kind] : kinds)
        if (name == kindName) fault.kind = kind, known = true;
    if (!known) return false;
    // Values for fields that are left out: any request, none skipped, no limit on hits. They match
    // the defaults of sim::Fault.
    int values[3] = {0, 0, -1};
    std::size_t at = text.find(':');
    // Each pass reads the number after one colon, where strtol stops by itself at the next. Base 0
    // takes 0x0D as well as 13. An empty field counts as 0, so gap::2 means any request, with the
    // first two passed unharmed.
    for (int i = 0; i < 3 && at != std::string::npos; ++i) {
        values[i] = static_cast<int>(std::strtol(text.c_str() + at + 1, nullptr, 0));
        at = text.find(':', at + 1);
    }
    fault.requestCode = static_cast<uint8_t>(values[0]);
    fault.skip = values[1];
    fault.count = values[2];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimChipConfig config;
    std::vector<sim::Fault> faults;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the option's argument and, through the captured i, moves the loop past it. A
        // lambda cannot return from main, so a missing argument ends the program with exit.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // A negative argument wraps and comes back in a signed cast: --size-byte -1 becomes
        // 0xFFFFFFFF and then -1, which derives the size byte from memorySize.
        auto number = [&]() { return static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 0)); };
        if (option == "--target") config.target = static_cast<int>(number());
        else if (option == "--crystal") config.crystalBootRate = number();
        else if (option == "--pacing") config.pacing = true;
        else if (option == "--ram") config.memory = sim::MemoryKind::Ram;
        else if (option == "--base") config.memoryBase = number();
        else if (option == "--size") config.memorySize = number();
        else if (option == "--manufacturer") config.manufacturerId = static_cast<uint16_t>(number());
        else if (option == "--device") config.deviceId = static_cast<uint16_t>(number());
        else if (option == "--size-byte") config.deviceSizeByte = static_cast<int>(number());
        else if (option == "--sector") config.serialSectorSize = number();
        else if (option == "--stuck-bits") config.stuckStatusBits = static_cast<uint16_t>(number());
        else if (option == "--unerasable") config.unerasableAddresses.push_back(number());
        else if (option == "--cfi") {
            std::string style = value();
            if (style == "with-and-without") config.cfiQuery = sim::CfiQuery::WithAndWithoutUnlock;
            else if (style == "with-unlock") config.cfiQuery = sim::CfiQuery::OnlyWithUnlock;
            else if (style == "without-unlock") config.cfiQuery = sim::CfiQuery::OnlyWithoutUnlock;
            else if (style == "none") config.cfiQuery = sim::CfiQuery::None;
            else { Usage(); return 2; }
        } else if (option == "--fault") {
            // The kind is only a placeholder; ParseFault replaces it or the program ends.
            sim::Fault fault{sim::FaultKind::NoAnswer};
            if (!ParseFault(value(), fault)) { Usage(); return 2; }
            faults.push_back(fault);
        } else {
            Usage();
            return 2;
        }
    }

    sim::SimChip chip(config);
    // The rules go in before Start, so that boot faults such as silent-boot hold from the first
    // announcement.
    for (const auto& fault : faults) chip.AddFault(fault);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    chip.Start();
    std::printf("%s\n", chip.PortPath().c_str());
    // Standard output to a pipe is fully buffered; without the flush a program waiting for the
    // path would not get it while the chip runs.
    std::fflush(stdout);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The thread is stopped first, so that no note can be added while they are printed.
    chip.Stop();
    for (const auto& note : chip.Notes()) std::fprintf(stderr, "%s\n", note.c_str());
    return 0;
}
