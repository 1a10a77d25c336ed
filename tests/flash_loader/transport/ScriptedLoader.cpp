/*
 * Plays the loader's side on a thread of its own: Run polls the terminal, Take collects bytes into
 * a frame, and an intact request is recorded and then passed to the script. The script runs on
 * that thread, outside the lock.
 */
#include "ScriptedLoader.h"

#include "TovrelFrame.h"

namespace transport_test {

Payload Frame(const Payload& payload) { return sim::TovrelFrame(payload); }

ScriptedLoader::ScriptedLoader(sim::PseudoTerminal& terminal, Script script)
    : terminal_(terminal), script_(std::move(script)), thread_([this] { Run(); }) {}

ScriptedLoader::~ScriptedLoader() {
    stop_ = true;
    thread_.join();
}

std::vector<Payload> ScriptedLoader::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedLoader::Run() {
    while (!stop_) {
        for (uint8_t byte : terminal_.read(4096, 20)) Take(byte);
    }
}

void ScriptedLoader::Take(uint8_t byte) {
    if (pending_.empty() && byte != 'F') return;
    pending_.push_back(byte);
    if (pending_.size() < 3) return;
    const size_t length = pending_[1] | pending_[2] << 8;
    // The 5 extra bytes are the 'F', two length bytes and two CRC bytes.
    if (pending_.size() < length + 5) return;

    Payload request(pending_.begin() + 3, pending_.begin() + 3 + static_cast<long>(length));
    // Framing the payload again and comparing checks the CRC bytes too.
    const bool intact = Frame(request) == pending_;
    pending_.clear();
    if (!intact) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    if (const auto confirm = script_(request)) terminal_.write(Frame(*confirm));
}

}  // namespace transport_test
