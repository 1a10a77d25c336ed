#pragma once
// A scripted stand-in for the loader in the chip: it reads request frames from the peer side
// of a pseudo-terminal, records each request payload and answers with whatever confirm
// payload the script returns for it (no answer when the script returns nothing).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PseudoTerminal.h"

namespace transport_test {

using Payload = std::vector<uint8_t>;
using Script = std::function<std::optional<Payload>(const Payload& request)>;

// Frame of a payload as the loader sends it, built by the simulated chip's framing.
Payload Frame(const Payload& payload);

class ScriptedLoader {
public:
    ScriptedLoader(sim::PseudoTerminal& terminal, Script script);
    ~ScriptedLoader();
    ScriptedLoader(const ScriptedLoader&) = delete;
    ScriptedLoader& operator=(const ScriptedLoader&) = delete;

    std::vector<Payload> requests() const;

private:
    void Run();
    void Take(uint8_t byte);

    sim::PseudoTerminal& terminal_;
    Script script_;
    mutable std::mutex mutex_;
    std::vector<Payload> requests_;
    Payload pending_;  // bytes of the frame being received
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace transport_test
