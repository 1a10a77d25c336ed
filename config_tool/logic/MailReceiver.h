#pragma once
// Receive state machine of the handset link. It searches the sync FF FF 4D 03 in the raw
// byte stream, collects a ReplyFrame (N, two header bytes, M, N - 3 mail bytes) and hands
// the mail on; bytes seen while searching are also collected as the handset's debug text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class MailReceiver {
public:
    using LogLine = std::function<void(const std::string&)>;
    // M from the frame and the number of mail bytes that arrived (N - 3).
    using Dispatch = std::function<void(const uint8_t* mail, uint8_t length, std::size_t received)>;

    // Ticks of silence inside a frame after which the frame is dropped.
    static constexpr int32_t CharTimeoutTicks = 25;
    static constexpr int MailOffset = 8;
    // Longest text line: a handset that streams text without a CR gets it logged in lines of
    // this many characters, so that no log entry grows without end.
    static constexpr std::size_t MaxTextLine = 4096;

    MailReceiver(LogLine log, Dispatch dispatch);

    void ReceiveByte(uint8_t b);
    // Once per poll tick, after the tick's bytes.
    void CheckCharTimeout();
    // Start-up state: state 0, buffer zero, counters 0.
    void Reset();
    // Makes the receiver search a new sync.
    void SetState(int state) { RxState = state; }

    int RxState = 0;
    uint8_t RxBuffer[256] = {};
    uint8_t RxCount = 0;
    uint8_t RxMailLength = 0;
    uint8_t RxIndex = 0;
    int32_t CharTimeoutCounter = 0;
    std::string RxTextLine;

private:
    void FrameComplete();

    LogLine log_;
    Dispatch dispatch_;
};
