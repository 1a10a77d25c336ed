#pragma once
// Tovrel transport: the frame that carries a mail between the PC and the loader in the chip,
// its CRC-16, the byte receiver, the receive loop, the request-confirm transaction with its
// three tries, and the mail log.
//
// Frame (both directions, little-endian): 'F', payload length N (2 bytes), N payload bytes,
// CRC-16/XMODEM of the payload (2 bytes).

#include <cstddef>
#include <cstdint>

struct Idata;

// Largest request or confirm: code, 32-bit address, 16-bit count and 2048 data bytes.
constexpr uint16_t MAX_MAIL_PAYLOAD = 2055;
constexpr uint8_t MAIL_FRAME_HEADER = 0x46;  // 'F'
constexpr size_t MAIL_FRAME_OVERHEAD = 5;    // 'F', length, CRC
constexpr size_t MAIL_RX_READ_SIZE = 2060;   // bytes taken from the port per poll
constexpr uint32_t MAIL_BYTE_TIMEOUT_MS = 80;
constexpr uint32_t MAIL_RETRY_PAUSE_MS = 30;
constexpr int MAIL_TRANSACTION_TRIES = 3;

// Result of one received byte and of a receive.
enum MailStatus : int {
    MAIL_INCOMPLETE = 0,  // more bytes needed; for a receive: nothing decisive before the time-out
    MAIL_COMPLETE = 1,
    MAIL_HEADER_ERROR = 2,
    MAIL_LENGTH_ERROR = 3,
    MAIL_CRC_ERROR = 4,
    MAIL_BYTE_TIMEOUT_ERROR = 5,
};

// CRC-16/XMODEM, one byte at a time: polynomial 0x1021, start 0, no reflection, no final XOR.
uint16_t CalcMailCrc16(uint8_t byte, uint16_t crc);

// Writes the frame of a payload into frame (length + MAIL_FRAME_OVERHEAD bytes).
void BuildMailFrame(const uint8_t* payload, uint16_t length, uint8_t* frame);

// Frames, logs and sends one mail. A failed write is logged, not returned.
void TxMail(Idata* session, uint16_t length, const uint8_t* payload);

// Feeds one received byte to the session's receive state machine. On MAIL_COMPLETE *mail
// points to the payload in the session's MailBuffer; MailRxLength holds its length.
int RxMailByte(Idata* session, uint8_t byte, uint8_t** mail);

// Receives until a mail is complete, a receive error occurs or timeoutMs passes; returns the
// MailStatus after the last byte of the last read.
int RxMail(Idata* session, uint32_t timeoutMs, uint8_t** mail);

// Sends the request and waits up to timeoutMs for a confirm, three tries in all. 0 with
// *confirm pointing into MailBuffer (valid until the next receive), or 1 when every try failed.
// A request that cannot be framed (length 0 or above MAX_MAIL_PAYLOAD) fails at once with 1.
int MailTransaction(Idata* session, const uint8_t* request, uint32_t length, uint8_t** confirm,
                    uint32_t timeoutMs);

// Writes one mail log entry: the primitive's name and its fields. Only the given length
// bytes of the payload are read.
void LogMail(Idata* session, const uint8_t* payload, size_t length);
