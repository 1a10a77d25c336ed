/*
 * Writes a loader frame in one go and reads frames byte by byte with a four-state machine.
 */
#include "LoaderFraming.h"

namespace sim {

namespace {
constexpr uint8_t Dle = 0x10, Stx = 0x02, Etx = 0x03;
}

Bytes LoaderFrame(const Bytes& payload)
{
    Bytes frame = {Dle, Stx};
    // Doubling keeps a data byte 10 from looking like the start of DLE ETX: payload 10 41 becomes
    // 10 02 10 10 41 10 03.
    for (uint8_t byte : payload) {
        frame.push_back(byte);
        if (byte == Dle)
            frame.push_back(Dle);
    }
    frame.push_back(Dle);
    frame.push_back(Etx);
    return frame;
}

bool LoaderDeframer::Take(uint8_t byte)
{
    switch (state_) {
    case State::WaitDle:
        if (byte == Dle) {
            state_ = State::WaitStx;
            lineBytes_ = 1;
        }
        return false;
    case State::WaitStx:
        ++lineBytes_;
        if (byte == Stx) {
            state_ = State::InFrame;
            payload_.clear();
        } else {
            state_ = State::WaitDle;
        }
        return false;
    case State::InFrame:
        ++lineBytes_;
        if (byte == Dle)
            state_ = State::AfterDle;
        else
            payload_.push_back(byte);
        return false;
    case State::AfterDle:
        ++lineBytes_;
        if (byte == Dle) {
            payload_.push_back(Dle);
            state_ = State::InFrame;
            return false;
        }
        if (byte == Etx) {
            // The payload and the byte count stay as they are until the next frame begins, so the
            // caller can fetch them after a true result.
            state_ = State::WaitDle;
            return !payload_.empty();
        }
        state_ = State::InFrame;
        return false;
    }
    return false;
}

}  // namespace sim
