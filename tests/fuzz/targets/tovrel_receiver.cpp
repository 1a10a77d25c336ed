// The Tovrel byte receiver: the input is the byte stream from the loader, fed to one session's
// receive state machine. A completed mail must lie inside the session's mail buffer, and the
// mail log (on, into /dev/null) must read no byte past the mail: it gets a copy of exactly
// the mail's length.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "SessionRecord.h"
#include "Tovrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* const log = std::fopen("/dev/null", "w");
    auto session = std::make_unique<Idata>();
    session->LogFile = log;
    session->Options.MailLogSetup = LogOn;
    for (size_t i = 0; i < size; ++i) {
        uint8_t* mail = nullptr;
        if (RxMailByte(session.get(), data[i], &mail) != MAIL_COMPLETE)
            continue;
        const uint8_t* buffer = session->MailBuffer;
        const size_t length = session->MailRxLength;
        if (mail < buffer || length == 0 || length > MAX_MAIL_PAYLOAD || mail + length > buffer + sizeof session->MailBuffer)
            std::abort();
        const std::vector<uint8_t> copy(mail, mail + length);
        LogMail(session.get(), copy.data(), copy.size());
    }
    return 0;
}
