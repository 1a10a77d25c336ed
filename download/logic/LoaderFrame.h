#pragma once
// The framing of the tool's loader commands and their replies: DLE STX, the payload with every
// DLE doubled, DLE ETX. No length field and no check at this level.

#include <cstdint>
#include <vector>

constexpr uint8_t LoaderDle = 0x10;
constexpr uint8_t LoaderStx = 0x02;
constexpr uint8_t LoaderEtx = 0x03;

std::vector<uint8_t> LoaderFrame(const uint8_t* payload, std::size_t length);

// The receiver of reply frames, one byte at a time. A frame longer than the buffer is
// dropped: the receiver then waits for the next DLE STX.
class LoaderDeframer {
public:
    static constexpr int WaitDle = 16;
    static constexpr int WaitStx = 17;
    static constexpr int InFrame = 18;
    static constexpr int AfterDle = 19;
    static constexpr std::size_t BufferSize = 10000;

    // Takes one byte; true when it completed a frame.
    bool DeframeByte(uint8_t byte);
    void Restart() { State = WaitDle; }

    int State = WaitDle;
    int32_t Length = 0;
    uint8_t Frame[BufferSize] = {};
    bool Overflow = false;

private:
    void Store(uint8_t byte);
};
