/*
 * Moves mails between the PC and the chip over the serial line: requests go out as framed,
 * CRC-protected packets and confirms are rebuilt from received bytes. MailTransaction drives a
 * round: TxMail logs and sends the frame, RxMail polls the port and passes each byte to
 * RxMailByte, and LogMail records the confirm. Receive state, running CRC and payload buffer sit
 * in the session record, so a mail may span several reads, and the next receive overwrites the
 * last confirm. The log decoder reads payloads through MailFields, which bounds each access by the
 * mail's length.
 */
#include "Tovrel.h"

#include <cstdio>
#include <cstdlib>

#include "LoaderPrimitives.h"
#include "LogFile.h"
#include "SerialLayer.h"
#include "SessionRecord.h"
#include "Timing.h"

namespace {

// Source location printed by the transport's error entries.
constexpr const char* TOVREL_SOURCE = "..\\Components\\TOVREL\\Tovrel";

// Receive states.
enum : uint8_t {
    RX_WAIT_HEADER = 0,
    RX_LENGTH_LOW = 1,
    RX_LENGTH_HIGH = 2,
    RX_PAYLOAD = 3,
    RX_CRC_LOW = 4,
    RX_CRC_HIGH = 5,
};

// Little-endian fields of a mail; bytes beyond its length read as 0, so a short or lying
// mail never makes the log read past it.
class MailFields {
public:
    MailFields(const uint8_t* payload, size_t length) : payload_(payload), length_(length) {}
    size_t Length() const { return length_; }
    unsigned long U8(size_t i) const { return i < length_ ? payload_[i] : 0; }
    unsigned long U16(size_t i) const { return U8(i) | U8(i + 1) << 8; }
    // Built from bytes, so the result does not depend on alignment or host byte order: 78 56 34 12
    // reads as 0x12345678. A field cut off by the mail's end keeps its low bytes and has zeros
    // above.
    unsigned long U32(size_t i) const { return U16(i) | U16(i + 2) << 16; }

private:
    const uint8_t* payload_;
    size_t length_;
};

// Collects many small items of one log entry and writes them in pieces well below the
// 511 characters of one entry, so that a large mail costs a few log calls, not one per item.
class LogLine {
public:
    explicit LogLine(Idata* session) : session_(session) {}
    ~LogLine() { Flush(); }
    // A copy would write the same pending text a second time from its destructor.
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    template <typename... Values>
    void Add(const char* format, Values... values) {
        // snprintf returns the length the item needs, which equals what was written as long as the
        // item fits. Pending text is at most 384 characters here, leaving 128 bytes with the
        // terminator; the longest item in use, "%08lX,", takes 9.
        const int n = std::snprintf(text_ + used_, sizeof text_ - used_, format, values...);
        if (n > 0) used_ += static_cast<size_t>(n);
        if (used_ > FLUSH_AT) Flush();
    }

private:
    static constexpr size_t FLUSH_AT = 384;
    void Flush() {
        if (used_ == 0) return;
        LogPrintf(session_, "%s", text_);
        used_ = 0;
        text_[0] = '\0';
    }
    Idata* session_;
    char text_[512] = {};
    size_t used_ = 0;
};

// The condition under which LogPrintf writes anything; formatting is skipped otherwise.
bool MailLogActive(const Idata* session) {
    return (session->Options.MailLogSetup & LogOn) != 0 || session->Options.ScreenLogOn != 0;
}

void LogUnknownPrimitive(Idata* session, unsigned long code, unsigned line) {
    LogPrintf(session, "\n## Unknown primitive [%04lX] ## %s Line=%u", code, TOVREL_SOURCE, line);
}

// "Addr=..., Lg=..., Data=" followed by count items of itemSize bytes from byte 7.
void LogDataItems(Idata* session, const MailFields& mail, unsigned itemSize) {
    LogPrintf(session, "Addr=%08lX, Lg=%04lX, Data=", mail.U32(1), mail.U16(5));
    if (!MailLogActive(session)) return;
    const size_t count = mail.U16(5);
    // The announced count may exceed what arrived, so the loop stops at the smaller of the two. A
    // 12-byte mail of 16-bit items has (12 - 7) / 2 = 2 whole items, even if it announces 4. The
    // length test comes first because the unsigned subtraction would wrap for a mail shorter than
    // 7 bytes.
    const size_t available = mail.Length() > 7 ? (mail.Length() - 7) / itemSize : 0;
    LogLine line(session);
    for (size_t i = 0; i < count && i < available; ++i) {
        const size_t at = 7 + i * itemSize;
        if (itemSize == 1)
            line.Add("%02lX,", mail.U8(at));
        else if (itemSize == 2)
            line.Add("%04lX,", mail.U16(at));
        else
            line.Add("%08lX,", mail.U32(at));
    }
}

}  // namespace

// The byte enters at the top and is shifted out bit by bit, highest first; whenever a 1 leaves bit
// 15 the polynomial is XORed in. Byte 0x01 with crc 0 gives 0x0100, seven plain shifts make
// 0x8000, and the eighth yields 0x1021. Feed the result back in as crc for the next byte.
uint16_t CalcMailCrc16(uint8_t byte, uint16_t crc) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

// The CRC covers the payload alone, not the header or length, and goes out low byte first. The
// one-byte payload 01 becomes 46 01 00 01 21 10.
void BuildMailFrame(const uint8_t* payload, uint16_t length, uint8_t* frame) {
    frame[0] = MAIL_FRAME_HEADER;
    frame[1] = static_cast<uint8_t>(length);
    frame[2] = static_cast<uint8_t>(length >> 8);
    uint16_t crc = 0;
    for (uint16_t i = 0; i < length; ++i) {
        frame[3 + i] = payload[i];
        crc = CalcMailCrc16(payload[i], crc);
    }
    frame[3 + length] = static_cast<uint8_t>(crc);
    frame[4 + length] = static_cast<uint8_t>(crc >> 8);
}

// Returns nothing, so when memory or the port fails MailTransaction notices only by the missing
// confirm and tries again. The request is logged before it is sent, which keeps it ahead of its
// confirm in the log.
void TxMail(Idata* session, uint16_t length, const uint8_t* payload) {
    const size_t frameLength = length + MAIL_FRAME_OVERHEAD;
    auto* frame = static_cast<uint8_t*>(std::malloc(frameLength));
    if (frame == nullptr) return;
    LogMail(session, payload, length);
    BuildMailFrame(payload, length, frame);
    if (SendData(session, static_cast<uint32_t>(frameLength), frame) != 0)
        LogPrintf(session, "\n## SendData Error ## %s Line=%u", TOVREL_SOURCE, __LINE__);
    std::free(frame);
}

int RxMailByte(Idata* session, uint8_t byte, uint8_t** mail) {
    int status = MAIL_INCOMPLETE;
    if (session->MailRxState != RX_WAIT_HEADER) {
        // The 80 ms limit runs between bytes within a mail, not over the whole mail, and is
        // renewed by each byte that comes in time. A late byte drops the partial mail and is then
        // judged below as a possible header, so a new frame can start with it.
        if (DeadlineExpired(session->MailByteDeadline)) {
            session->MailRxState = RX_WAIT_HEADER;
            status = MAIL_BYTE_TIMEOUT_ERROR;
        } else {
            session->MailByteDeadline = MakeDeadline(MAIL_BYTE_TIMEOUT_MS);
        }
    }
    switch (session->MailRxState) {
    case RX_WAIT_HEADER:
        if (byte == MAIL_FRAME_HEADER) {
            session->MailRxState = RX_LENGTH_LOW;
            session->MailByteDeadline = MakeDeadline(MAIL_BYTE_TIMEOUT_MS);
        } else {
            status = MAIL_HEADER_ERROR;
        }
        break;
    case RX_LENGTH_LOW:
        session->MailRxLength = byte;
        session->MailRxState = RX_LENGTH_HIGH;
        break;
    case RX_LENGTH_HIGH:
        // Low byte first: 07 then 08 gives 0x0807 = 2055, the largest length accepted, while 08 08
        // gives 2056 and is refused. The check that follows bounds the index into MailBuffer.
        session->MailRxLength = static_cast<uint16_t>(session->MailRxLength | byte << 8);
        // An empty mail has no primitive code; it is refused like an overlong one.
        if (session->MailRxLength == 0 || session->MailRxLength > MAX_MAIL_PAYLOAD) {
            session->MailRxState = RX_WAIT_HEADER;
            status = MAIL_LENGTH_ERROR;
        } else {
            session->MailRxState = RX_PAYLOAD;
            // Count and CRC must restart for each mail, or the leftovers of the previous one would
            // shift the payload and spoil the comparison.
            session->MailRxCount = 0;
            session->MailRunningCrc = 0;
        }
        break;
    case RX_PAYLOAD:
        session->MailRunningCrc = CalcMailCrc16(byte, session->MailRunningCrc);
        session->MailBuffer[session->MailRxCount++] = byte;
        if (session->MailRxCount == session->MailRxLength) session->MailRxState = RX_CRC_LOW;
        break;
    case RX_CRC_LOW:
        session->MailRxCrc = byte;
        session->MailRxState = RX_CRC_HIGH;
        break;
    case RX_CRC_HIGH:
        session->MailRxCrc = static_cast<uint16_t>(session->MailRxCrc | byte << 8);
        session->MailRxState = RX_WAIT_HEADER;
        if (session->MailRxCrc == session->MailRunningCrc) {
            *mail = session->MailBuffer;
            status = MAIL_COMPLETE;
        } else {
            status = MAIL_CRC_ERROR;
        }
        break;
    }
    return status;
}

int RxMail(Idata* session, uint32_t timeoutMs, uint8_t** mail) {
    uint8_t received[MAIL_RX_READ_SIZE];
    int status = MAIL_INCOMPLETE;
    // Set once for the whole receive, so bytes that trickle in do not extend it.
    const uint32_t deadline = MakeDeadline(timeoutMs);
    while (!DeadlineExpired(deadline) && status == MAIL_INCOMPLETE) {
        SIOWaitForInput(session, deadline);
        uint32_t count = 0;
        ReceiveData(session, sizeof received, &count, received);
        for (uint32_t i = 0; i < count; ++i) status = RxMailByte(session, received[i], mail);
    }
    switch (status) {
    case MAIL_HEADER_ERROR:
        LogPrintf(session, "\n## RxMail error : MAIL_HEADER_ERROR ## %s Line=%u", TOVREL_SOURCE, __LINE__);
        break;
    case MAIL_LENGTH_ERROR:
        LogPrintf(session, "\n## RxMail error : MAIL_LENGTH_ERROR ## %s Line=%u", TOVREL_SOURCE, __LINE__);
        break;
    case MAIL_CRC_ERROR:
        LogPrintf(session, "\n## RxMail error : MAIL_CRC_ERROR ## %s Line=%u", TOVREL_SOURCE, __LINE__);
        break;
    case MAIL_BYTE_TIMEOUT_ERROR:
        LogPrintf(session, "\n## RxMail error : MAIL_BYTE_TIMEOUT_ERROR ## %s Line=%u", TOVREL_SOURCE, __LINE__);
        break;
    default:
        break;
    }
    return status;
}

// The first complete mail ends the transaction; its code is not compared with the request's. With
// timeoutMs 1000 and no answer, the call takes about 3 * (1000 + 30) = 3090 ms plus the sending
// time, as the pause also follows the last try.
int MailTransaction(Idata* session, const uint8_t* request, uint32_t length, uint8_t** confirm,
                    uint32_t timeoutMs) {
    if (length == 0 || length > MAX_MAIL_PAYLOAD) return 1;
    for (int attempt = 0; attempt < MAIL_TRANSACTION_TRIES; ++attempt) {
        TxMail(session, static_cast<uint16_t>(length), request);
        uint8_t* mail = nullptr;
        if (RxMail(session, timeoutMs, &mail) == MAIL_COMPLETE) {
            LogMail(session, mail, session->MailRxLength);
            *confirm = mail;
            return 0;
        }
        LogPrintf(session, "\n## Retransmit Request ## %s Line=%u", TOVREL_SOURCE, __LINE__);
        SleepMs(MAIL_RETRY_PAUSE_MS);
    }
    return 1;
}

void LogMail(Idata* session, const uint8_t* payload, size_t length) {
    const MailFields mail(payload, length);
    const unsigned long code = mail.U8(0);
    LogPrintf(session, "\n");
    LogTimeStamp(session);
    // Checked before the name lookup, so neither FIRST_PRIMITIVE nor a code from LAST_PRIMITIVE up
    // reaches PrimitiveLogName.
    if (code == FIRST_PRIMITIVE || code >= LAST_PRIMITIVE) {
        LogUnknownPrimitive(session, code, __LINE__);
        return;
    }
    LogPrintf(session, "%s ", PrimitiveLogName(static_cast<uint8_t>(code)));
    switch (code) {
    case READ_MEM8_REQ:
    case READ_MEM16_REQ:
    case READ_MEM32_REQ:
    case READ_PROG_MEM16_REQ:
        LogPrintf(session, "Addr=%08lX, Lg=%04lX ", mail.U32(1), mail.U16(5));
        break;
    case READ_MEM8_CFM:
    case WRITE_MEM8_REQ:
        LogDataItems(session, mail, 1);
        break;
    case PROG_FLASH_REQ:
        if (session->Options.MailLogSetup & DontLogLargeData) {
            LogPrintf(session, "Addr=%08lX, Lg=%04lX, Data= .....", mail.U32(1), mail.U16(5));
            break;
        }
        [[fallthrough]];
    case READ_MEM16_CFM:
    case WRITE_MEM16_REQ:
    case READ_PROG_MEM16_CFM:
        LogDataItems(session, mail, 2);
        break;
    case FILL_MEM16_REQ:
        LogPrintf(session, "Addr=%08lX, Lg=%04lX, Data=%04lX,", mail.U32(1), mail.U16(5), mail.U16(7));
        break;
    case READ_MEM32_CFM:
    case WRITE_MEM32_REQ:
        LogDataItems(session, mail, 4);
        break;
    case WRITE_MEM8_CFM:
    case WRITE_MEM16_CFM:
    case WRITE_MEM32_CFM:
    case PROG_FLASH_CFM:
    case FILL_MEM16_CFM:
        LogPrintf(session, "Addr=%08lX, Lg=%04lX, Data=Cfm=%02lX ", mail.U32(1), mail.U16(5), mail.U8(7));
        break;
    case READ_SW_VERSION_REQ:
        break;
    case READ_SW_VERSION_CFM:
        LogPrintf(session, "Version=%lu Revision=%lu FlashLoaderId=%lu ", mail.U8(1), mail.U8(2), mail.U8(3));
        break;
    case WRITE_CONFIG_REQ:
        LogPrintf(session, "Config=%08lX, FirstProgWord=%08lX, SecondProgWord=%08lX, OffsetAddr=%08lX ",
                  mail.U8(13), mail.U32(1), mail.U32(5), mail.U32(9));
        break;
    case WRITE_CONFIG_CFM:
        LogPrintf(session, "Cfm=%02lX ", mail.U8(1));
        break;
    // Lg has 32 bits in the CRC mails, unlike the 16 bits of the memory mails, which puts the CRC
    // of the confirm at byte 9.
    case CALC_CRC32_REQ:
        LogPrintf(session, "Addr=%08lX, Lg=%04lX, ", mail.U32(1), mail.U32(5));
        break;
    case CALC_CRC32_CFM:
        LogPrintf(session, "Addr=%08lX, Lg=%04lX, Crc32=%08lX", mail.U32(1), mail.U32(5), mail.U32(9));
        break;
    case FLASH_ERASE_REQ:
        LogPrintf(session, "Addr=%08lX, EraseCommand=%04lX", mail.U32(1), mail.U16(5));
        break;
    case FLASH_ERASE_CFM:
        LogPrintf(session, "Addr=%08lX, Cfm=%02lX", mail.U32(1), mail.U8(5));
        break;
    case SET_BAUDRATE_REQ:
        LogPrintf(session, "Baudrate=%lu ", mail.U32(1));
        break;
    case SET_BAUDRATE_CFM:
    case WRITE_BMC_REG_CFM:
    case JUMP_TO_ADDR_CFM:
        LogPrintf(session, "Cfm=%02lX ", mail.U8(1));
        break;
    case WRITE_BMC_REG_REQ:
        LogPrintf(session, "Register[%08lX]=%04lX ", mail.U32(1), mail.U16(5));
        break;
    case JUMP_TO_ADDR_REQ:
        LogPrintf(session, "JumpToAddress[%08lX]", mail.U32(1));
        break;
    case READ_PROPRIETARY_DATA_REQ:
        LogPrintf(session, "RequestID=%02lX ", mail.U8(1));
        break;
    case READ_PROPRIETARY_DATA_CFM:
        LogPrintf(session, "RequestID=%02lX ", mail.U8(1));
        // The fields below are decoded for request 0 only; another ID is logged as unknown after
        // its number.
        if (mail.U8(1) != 0) {
            LogUnknownPrimitive(session, code, __LINE__);
            break;
        }
        LogPrintf(session, "MaxFreqSingle=%02lX ", mail.U8(2));
        LogPrintf(session, "MaxFreqQuad=%02lX ", mail.U8(3));
        LogPrintf(session, "Manufacturer=%02lX ", mail.U8(4));
        LogPrintf(session, "DeviceId=%04lX ", mail.U16(5));
        LogPrintf(session, "TotalSize=%08lX ", mail.U32(7));
        LogPrintf(session, "SectorSize=%08lX ", mail.U32(11));
        break;
    default:
        break;
    }
}
