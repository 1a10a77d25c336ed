#include "MailReceiver.h"

#include "MailFrame.h"

#include <algorithm>
#include <utility>

MailReceiver::MailReceiver(LogLine log, Dispatch dispatch)
    : log_(std::move(log)), dispatch_(std::move(dispatch))
{
}

void MailReceiver::Reset()
{
    RxState = 0;
    std::fill(std::begin(RxBuffer), std::end(RxBuffer), uint8_t{0});
    RxCount = 0;
    RxMailLength = 0;
    RxIndex = 0;
}

void MailReceiver::ReceiveByte(uint8_t b)
{
    if (RxState == 0) {
        RxTextLine += static_cast<char>(b);
        if (b == 0x0D || RxTextLine.size() >= MaxTextLine) {
            log_(RxTextLine);
            RxTextLine.clear();
        }
    }

    switch (RxState) {
    case 0:
        RxBuffer[0] = RxBuffer[1];
        RxBuffer[1] = RxBuffer[2];
        RxBuffer[2] = RxBuffer[3];
        RxBuffer[3] = b;
        if (RxBuffer[0] == 0xFF && RxBuffer[1] == 0xFF && RxBuffer[2] == 0x4D && RxBuffer[3] == 0x03)
            RxState = 1;
        break;
    case 1:
        RxCount = b;
        RxBuffer[4] = b;
        RxState = 2;
        break;
    case 2:
        RxBuffer[5] = b;
        RxIndex = 6;
        RxState = 3;
        break;
    case 3:
        RxBuffer[6] = b;
        RxIndex = 7;
        RxState = 4;
        break;
    case 4:
        RxBuffer[7] = b;
        RxMailLength = b;
        RxIndex = 8;
        RxState = 5;
        CharTimeoutCounter = CharTimeoutTicks;
        break;
    case 5:
        RxBuffer[RxIndex] = b;
        CharTimeoutCounter = CharTimeoutTicks;
        if (RxIndex - 4 == RxCount)
            FrameComplete();
        else
            ++RxIndex;  // a byte: wraps after 255, so writes stay inside the buffer
        break;
    default:
        break;
    }
}

void MailReceiver::FrameComplete()
{
    // A frame of N = 251 spans all 256 bytes of the buffer; it is logged whole.
    log_(">" + HexDump(RxBuffer, std::size_t{RxIndex} + 1));
    // M is not checked against N; the mail handed on never reaches past the buffer.
    const uint8_t length = static_cast<uint8_t>(std::min<int>(RxMailLength, sizeof RxBuffer - MailOffset));
    // The frame ends at index N + 4, so N - 3 mail bytes arrived behind the header.
    const std::size_t received = RxCount >= 3 ? std::min<std::size_t>(RxCount - 3u, sizeof RxBuffer - MailOffset) : 0;
    dispatch_(RxBuffer + MailOffset, length, received);
    RxState = 0;
    RxTextLine.clear();
}

void MailReceiver::CheckCharTimeout()
{
    if (RxState != 5)
        return;
    if (--CharTimeoutCounter == 0) {
        log_(">Char timeout");
        RxState = 0;
        RxTextLine.clear();
    }
}
