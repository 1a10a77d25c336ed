#pragma once
// The frames of the tool's loader as the handset's side writes and reads them: DLE STX, the
// payload with every DLE doubled, DLE ETX; no length and no check. The tests' peers frame with
// this and never with the tool's own code, so a framing fault of the tool shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

Bytes LoaderFrame(const Bytes& payload);

class LoaderDeframer {
public:
    // Takes one byte; true when it ends a frame with a payload, which Payload() then holds.
    // DLE followed by anything but DLE or ETX drops that byte; an empty frame is ignored.
    bool Take(uint8_t byte);
    const Bytes& Payload() const { return payload_; }
    // Bytes on the line of the frame begun last, from its opening DLE (1 right after it).
    std::size_t LineBytes() const { return lineBytes_; }
    void Restart() { state_ = State::WaitDle; }

private:
    enum class State { WaitDle, WaitStx, InFrame, AfterDle };
    State state_ = State::WaitDle;
    Bytes payload_;
    std::size_t lineBytes_ = 0;
};

}  // namespace sim
