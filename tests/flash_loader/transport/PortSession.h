#pragma once
// A session record whose port is reached through COM1 of a port map of its own: one end of a
// pseudo-terminal of its own, or a given device. Its log goes to a temporary file that the
// test can read.

#include <memory>
#include <string>

#include "PseudoTerminal.h"
#include "Session.h"

namespace transport_test {

class PortSession {
public:
    PortSession();  // a pseudo-terminal of its own, opened at 115200 baud; log on
    explicit PortSession(const std::string& devicePath, unsigned baudrate);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    Idata* session() { return session_.get(); }
    sim::PseudoTerminal& peer() { return *terminal_; }  // only with a pseudo-terminal of its own
    // Everything logged so far.
    std::string log();

private:
    void Open(const std::string& devicePath, unsigned baudrate);

    std::unique_ptr<sim::PseudoTerminal> terminal_;
    std::string portDir_;
    std::unique_ptr<Idata> session_;
};

// Log text with the time stamps "[000123 (00045)] " taken out.
std::string WithoutTimeStamps(const std::string& log);

}  // namespace transport_test
