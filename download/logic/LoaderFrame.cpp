#include "LoaderFrame.h"

#include <algorithm>

std::vector<uint8_t> LoaderFrame(const uint8_t* payload, std::size_t length)
{
    std::vector<uint8_t> frame;
    frame.reserve(2 * length + 5);
    frame.push_back(LoaderDle);
    frame.push_back(LoaderStx);
    for (std::size_t i = 0; i < length; ++i) {
        frame.push_back(payload[i]);
        if (payload[i] == LoaderDle)
            frame.push_back(LoaderDle);
    }
    frame.push_back(LoaderDle);
    frame.push_back(LoaderEtx);
    return frame;
}

void LoaderDeframer::Store(uint8_t byte)
{
    if (static_cast<std::size_t>(Length) < BufferSize)
        Frame[Length++] = byte;
    else
        Overflow = true;
}

bool LoaderDeframer::DeframeByte(uint8_t byte)
{
    switch (State) {
    case WaitDle:
        if (byte == LoaderDle)
            State = WaitStx;
        return false;
    case WaitStx:
        if (byte == LoaderStx) {
            State = InFrame;
            // Nothing of the previous reply may be judged as part of this one, however short it is.
            std::fill(Frame, Frame + Length, 0);
            Length = 0;
            Overflow = false;
        }
        return false;
    case InFrame:
        if (byte == LoaderDle)
            State = AfterDle;
        else
            Store(byte);
        return false;
    default:  // AfterDle
        if (byte == LoaderDle) {
            Store(byte);
            State = InFrame;
            return false;
        }
        if (byte == LoaderEtx) {
            if (Overflow) {
                // Too long for the buffer: not a reply the loader sends; wait for the next one.
                State = WaitDle;
                return false;
            }
            return true;  // the state stays AfterDle until the next command restarts it
        }
        return false;
    }
}
