/*
 * Opens a session on a device path by way of a port folder of its own. Both constructors end in
 * Open, which links COM1 in a new temporary folder to the device, points MX7_PORT_DIR at that
 * folder and then opens port 1. The variable belongs to the whole process, so each new PortSession
 * redirects it.
 */
#include "PortSession.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <unistd.h>

#include "SerialLayer.h"

namespace transport_test {

PortSession::PortSession() : terminal_(std::make_unique<sim::PseudoTerminal>()) {
    Open(terminal_->slavePath(), 115200);
}

PortSession::PortSession(const std::string& devicePath, unsigned baudrate) { Open(devicePath, baudrate); }

void PortSession::Open(const std::string& devicePath, unsigned baudrate) {
    session_ = std::make_unique<Idata>();
    char dir[] = "/tmp/transport-ports-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("no temporary folder");
    portDir_ = dir;
    if (symlink(devicePath.c_str(), (portDir_ + "/COM1").c_str()) != 0)
        throw std::runtime_error("cannot link COM1");
    setenv("MX7_PORT_DIR", portDir_.c_str(), 1);

    session_->Options.MailLogSetup = LogOn;
    session_->LogFile = std::tmpfile();
    InitComHandle(session_.get());
    if (!OpenComPort(session_.get(), 1, baudrate, 0)) throw std::runtime_error("cannot open COM1");
}

PortSession::~PortSession() {
    CloseComPort(session_.get());
    if (session_->LogFile) std::fclose(session_->LogFile);
    // The link has to go first, because rmdir removes only an empty folder.
    unlink((portDir_ + "/COM1").c_str());
    rmdir(portDir_.c_str());
}

std::string PortSession::log() {
    FILE* file = session_->LogFile;
    std::fflush(file);
    // The position is at the end after writing, so it gives the text size.
    const long end = std::ftell(file);
    std::string text(static_cast<size_t>(end), '\0');
    std::rewind(file);
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    text.resize(got);
    // Moves back to the end so that later log lines are appended.
    std::fseek(file, 0, SEEK_END);
    return text;
}

std::string WithoutTimeStamps(const std::string& log) {
    static const std::regex stamp(R"(\[\d{6,} \(\d{5,}\)\] )");
    return std::regex_replace(log, stamp, "");
}

}  // namespace transport_test
