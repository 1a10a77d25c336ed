// The Tovrel byte receiver: the input is the byte stream from the loader, fed to one session's
// receive state machine; a completed mail must lie inside the session's mail buffer.

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "Session.h"
#include "Tovrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto session = std::make_unique<Idata>();
    for (size_t i = 0; i < size; ++i) {
        uint8_t* mail = nullptr;
        if (RxMailByte(session.get(), data[i], &mail) != MAIL_COMPLETE)
            continue;
        const uint8_t* buffer = session->MailBuffer;
        if (mail < buffer || session->MailRxLength == 0 || session->MailRxLength > MAX_MAIL_PAYLOAD ||
            mail + session->MailRxLength > buffer + sizeof session->MailBuffer)
            std::abort();
        LogMail(session.get(), mail, session->MailRxLength);
    }
    return 0;
}
