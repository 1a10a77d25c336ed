#include "ScriptedLoader.h"

#include "Tovrel.h"

namespace transport_test {

Payload Frame(const Payload& payload) {
    Payload frame(payload.size() + MAIL_FRAME_OVERHEAD);
    BuildMailFrame(payload.data(), static_cast<uint16_t>(payload.size()), frame.data());
    return frame;
}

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
    if (pending_.empty() && byte != MAIL_FRAME_HEADER) return;
    pending_.push_back(byte);
    if (pending_.size() < 3) return;
    const size_t length = pending_[1] | pending_[2] << 8;
    if (pending_.size() < length + MAIL_FRAME_OVERHEAD) return;

    Payload request(pending_.begin() + 3, pending_.begin() + 3 + static_cast<long>(length));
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
