// The tool's mail receiver: the input's first byte sets how many bytes arrive per poll tick
// (0: no ticks), the rest is the byte stream from the handset.

#include <cstdlib>

#include "FuzzSupport.h"
#include "MailReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t bytesPerTick = data[0];
    MailReceiver receiver([](const std::string&) {},
                          [](const uint8_t* mail, uint8_t, std::size_t received) {
                              // Touch every byte that the receiver says has arrived.
                              volatile uint8_t sum = 0;
                              for (std::size_t i = 0; i < received; ++i)
                                  sum = uint8_t(sum + mail[i]);
                          });
    for (size_t i = 1; i < size; ++i) {
        receiver.ReceiveByte(data[i]);
        if (bytesPerTick != 0 && i % bytesPerTick == 0)
            receiver.CheckCharTimeout();
    }
    return 0;
}
