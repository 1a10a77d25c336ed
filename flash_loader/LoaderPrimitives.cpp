/*
 * Builds the request mails for the loader on the chip, sends each through MailTransaction and
 * judges the confirm that comes back. A sender fills a Request, which owns the outgoing bytes; its
 * Exchange then notes where the confirm lies and how long it is, for the checks that follow.
 * Memory reads go through ReadItems and are copied to the caller's buffer, while writes, fills,
 * settings and jumps go through AcknowledgedExchange, which also demands a positive Cfm byte.
 * Confirm data has to be used before the session receives another mail. Programming, erase and CRC
 * requests also run the session's accumulated timers.
 */
#include "LoaderPrimitives.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

#include "LogFile.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "Tovrel.h"

namespace {

// The primitive code is the index, so the entries must stay in the order of PrimitiveCode. Two
// swapped names would still compile and only mislabel the log.
constexpr const char* PrimitiveLogNames[] = {
    "FIRST_PRIMITIVE",            // 0
    "READ_MEM8_REQ  ",            // 1
    "READ_MEM8_CFM  ",            // 2
    "READ_MEM16_REQ ",            // 3
    "READ_MEM16_CFM ",            // 4
    "READ_MEM32_REQ ",            // 5
    "READ_MEM32_CFM ",            // 6
    "WRITE_MEM8_REQ ",            // 7
    "WRITE_MEM8_CFM ",            // 8
    "WRITE_MEM16_REQ",            // 9
    "WRITE_MEM16_CFM",            // 10
    "WRITE_MEM32_REQ",            // 11
    "WRITE_MEM32_CFM",            // 12
    "READ_SW_VERSION_REQ",        // 13
    "READ_SW_VERSION_CFM",        // 14
    "WRITE_CONFIG_REQ",           // 15
    "WRITE_CONFIG_CFM",           // 16
    "PROG_FLASH_REQ ",            // 17
    "PROG_FLASH_CFM ",            // 18
    "CALC_CRC32_REQ ",            // 19
    "CALC_CRC32_CFM ",            // 20
    "FLASH_ERASE_REQ",            // 21
    "FLASH_ERASE_CFM",            // 22
    "SET_BAUDRATE_REQ",           // 23
    "SET_BAUDRATE_CFM",           // 24
    "WRITE_BMC_REG_REQ",          // 25
    "WRITE_BMC_REG_CFM",          // 26
    "JUMP_TO_ADDR_REQ",           // 27
    "JUMP_TO_ADDR_CFM",           // 28
    "FILL_MEM16_REQ",             // 29
    "FILL_MEM16_CFM",             // 30
    "READ_PROPRIETARY_DATA_REQ",  // 31
    "READ_PROPRIETARY_DATA_CFM",  // 32
    "READ_PROG_MEM16_REQ ",       // 33
    "READ_PROG_MEM16_CFM ",       // 34
    "LAST_PRIMITIVE",             // 35
};
// LAST_PRIMITIVE has an entry of its own, hence 35 + 1 = 36 names. Raising it without adding names
// here stops the build.
static_assert(std::size(PrimitiveLogNames) == LAST_PRIMITIVE + 1);

// Head of the address layouts: code, 32-bit address, 16-bit count.
constexpr uint32_t MEM_HEAD_SIZE = 7;

// Stores single bytes, so neither the host's byte order nor alignment matters. The mail fields
// need that, since they start at odd offsets such as 1 and 5.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The low half goes first: 0x12345678 is stored as 78 56 34 12.
void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, static_cast<uint16_t>(value));
    PutU16(at + 2, static_cast<uint16_t>(value >> 16));
}

// The bytes are promoted to int before the shift, so the high byte is not lost: 34 12 gives
// 0x1234.
uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// The upper half is widened to uint32_t before the shift. Left as an int, a half of 0x8000 or more
// would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) { return GetU16(at) | uint32_t{GetU16(at + 2)} << 16; }

// One request mail, allocated for the time of its exchange.
class Request {
public:
    // The nothrow form gives null instead of an exception, so a sender must check Allocated()
    // before it touches the bytes. The array is not zeroed; all size bytes have to be written
    // before Exchange, or leftover memory contents go out.
    explicit Request(uint32_t size) : bytes_(new (std::nothrow) uint8_t[size]), size_(size) {}
    bool Allocated() const { return bytes_ != nullptr; }
    uint8_t* Bytes() { return bytes_.get(); }

    // Code, address and count of the memory layouts.
    void PutMemHead(uint8_t code, uint32_t address, uint16_t count) {
        // The head takes bytes 0 to 6, so the request must have been created with at least
        // MEM_HEAD_SIZE bytes.
        bytes_[0] = code;
        PutU32(&bytes_[1], address);
        PutU16(&bytes_[5], count);
    }

    // Sends the request; 0 with the confirm, or 1 when no confirm came in three tries.
    int Exchange(Idata* session, uint32_t timeoutMs) {
        uint8_t* mail = nullptr;
        // Any nonzero result becomes RESULT_COMMUNICATION_FAILED. The confirm fields are then left
        // as they were, which for a first exchange means null and length 0.
        if (MailTransaction(session, bytes_.get(), size_, &mail, timeoutMs) != 0)
            return RESULT_COMMUNICATION_FAILED;
        // The length is kept in the session rather than returned, so it is taken together with the
        // pointer to keep both describing the same mail.
        confirm_ = mail;
        confirmLength_ = session->MailRxLength;
        return RESULT_SUCCESS;
    }

    // The confirm carries the request's code + 1 and at least minimumLength bytes.
    bool ConfirmIs(uint8_t code, uint32_t minimumLength) const {
        // The length test must come first: it keeps confirm_[0] from being read while confirm_ is
        // null or the mail is empty.
        return confirmLength_ >= minimumLength && confirm_[0] == code;
    }
    // ... and, at cfmIndex, a Cfm byte of 1.
    bool ConfirmAcknowledges(uint8_t code, uint32_t cfmIndex) const {
        // Asking for cfmIndex + 1 bytes makes the indexed byte part of this confirm; a Cfm byte at
        // index 7 needs at least 8 bytes. Values other than 1 count as a refusal.
        return ConfirmIs(code, cfmIndex + 1) && confirm_[cfmIndex] == 1;
    }
    const uint8_t* Confirm() const { return confirm_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_;
    // Points into a receive buffer that this class neither owns nor frees.
    const uint8_t* confirm_ = nullptr;
    uint32_t confirmLength_ = 0;
};

// Sends a request that is acknowledged by a Cfm byte at cfmIndex of its confirm.
int AcknowledgedExchange(Idata* session, Request& request, uint32_t timeoutMs, uint32_t cfmIndex) {
    // The expected confirm code is derived from the request itself, so the code byte must be in
    // place before the call: WRITE_MEM8_REQ (7) has to be answered by 8.
    const uint8_t code = request.Bytes()[0];
    const int result = request.Exchange(session, timeoutMs);
    if (result != RESULT_SUCCESS) return result;
    return request.ConfirmAcknowledges(static_cast<uint8_t>(code + 1), cfmIndex) ? RESULT_SUCCESS
                                                                                 : RESULT_NO_ACKNOWLEDGE;
}

// Reads count items of itemSize bytes; on success *items points to them in the confirm
// (little-endian, valid until the next receive).
int ReadItems(Idata* session, uint8_t code, uint32_t address, uint16_t count, uint32_t itemSize,
              uint32_t timeoutMs, const uint8_t** items) {
    // A read request is the bare head; the items come back behind a head of the same length. Four
    // 32-bit items therefore need a confirm of at least 7 + 4 * 4 = 23 bytes.
    Request request(MEM_HEAD_SIZE);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.PutMemHead(code, address, count);
    const int result = request.Exchange(session, timeoutMs);
    if (result != RESULT_SUCCESS) return result;
    // A confirm shorter than the items asked for would deliver stale buffer contents.
    if (!request.ConfirmIs(static_cast<uint8_t>(code + 1), MEM_HEAD_SIZE + count * itemSize))
        return RESULT_NO_ACKNOWLEDGE;
    *items = request.Confirm() + MEM_HEAD_SIZE;
    // Leaving the function frees only the outgoing bytes. The items lie in the receive buffer, so
    // the pointer outlives the local Request.
    return RESULT_SUCCESS;
}

// Shared by the data and program memory reads, which differ only in request code and time-out.
int ReadWords16(Idata* session, uint8_t code, uint32_t address, uint16_t count, uint32_t timeoutMs,
                uint16_t* buffer) {
    const uint8_t* items = nullptr;
    const int result = ReadItems(session, code, address, count, 2, timeoutMs, &items);
    if (result != RESULT_SUCCESS) return result;
    // The items start at odd offset 7 of the confirm, so each word is put together from bytes
    // rather than read through a uint16_t pointer.
    for (uint16_t i = 0; i < count; ++i) buffer[i] = GetU16(items + 2 * i);
    return RESULT_SUCCESS;
}

// recordSize counts the confirm's code byte too, because the copy starts at byte 0 of the confirm.
int ReadProprietaryData(Idata* session, uint8_t* record, uint32_t recordSize) {
    Request request(2);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = READ_PROPRIETARY_DATA_REQ;
    request.Bytes()[1] = 0;  // RequestID
    const int result = request.Exchange(session, DEFAULT_CFM_TIMEOUT_MS);
    if (result != RESULT_SUCCESS) return result;
    // recordSize is also the minimum length. A longer confirm is accepted and its remaining bytes
    // are ignored.
    if (!request.ConfirmIs(READ_PROPRIETARY_DATA_CFM, recordSize)) return RESULT_NO_ACKNOWLEDGE;
    std::copy_n(request.Confirm(), recordSize, record);
    return RESULT_SUCCESS;
}

}  // namespace

// The comparison bounds the lookup: codes 36 to 255 give null, which a caller has to handle before
// printing.
const char* PrimitiveLogName(uint8_t code) {
    return code <= LAST_PRIMITIVE ? PrimitiveLogNames[code] : nullptr;
}

// The shift drops a partial block: a length of 0x28000 gives 2 whole blocks and 7000 ms, and a
// length below 0x10000 gives 5000 ms.
uint32_t CalcCrc32TimeoutMs(uint32_t length) { return 5000 + 1000 * (length >> 16); }

int ReadMem8Req(Idata* session, uint32_t address, uint16_t count, uint8_t* buffer) {
    const uint8_t* items = nullptr;
    const int result = ReadItems(session, READ_MEM8_REQ, address, count, 1, DEFAULT_CFM_TIMEOUT_MS, &items);
    if (result != RESULT_SUCCESS) return result;
    // Reached only after the confirm has passed its checks, so a failed read leaves the caller's
    // buffer unchanged.
    std::copy_n(items, count, buffer);
    return RESULT_SUCCESS;
}

int ReadMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t* buffer) {
    return ReadWords16(session, READ_MEM16_REQ, address, count, DEFAULT_CFM_TIMEOUT_MS, buffer);
}

int ReadProgMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t* buffer) {
    return ReadWords16(session, READ_PROG_MEM16_REQ, address, count, SLOW_CFM_TIMEOUT_MS, buffer);
}

int ReadMem32Req(Idata* session, uint32_t address, uint16_t count, uint32_t* buffer) {
    const uint8_t* items = nullptr;
    const int result = ReadItems(session, READ_MEM32_REQ, address, count, 4, DEFAULT_CFM_TIMEOUT_MS, &items);
    if (result != RESULT_SUCCESS) return result;
    // Item i lies 4 * i bytes behind the head, so item 2 starts at byte 15 of the confirm.
    for (uint16_t i = 0; i < count; ++i) buffer[i] = GetU32(items + 4 * i);
    return RESULT_SUCCESS;
}

// The data follows the head directly. The Cfm byte is expected at index 7, after a head's length
// of bytes in the confirm.
int WriteMem8Req(Idata* session, uint32_t address, uint16_t count, const uint8_t* bytes) {
    Request request(MEM_HEAD_SIZE + count);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.PutMemHead(WRITE_MEM8_REQ, address, count);
    std::copy_n(bytes, count, request.Bytes() + MEM_HEAD_SIZE);
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, MEM_HEAD_SIZE);
}

// Only the code tells the two uses apart: 9 must be confirmed by 10, and 17 by 18.
int WriteWordsReq(Idata* session, uint8_t requestCode, uint32_t address, uint16_t count,
                  const uint16_t* words) {
    // A count of MAX_MAIL_WORDS16 gives 7 + 2 * 1024 = 2055 bytes.
    Request request(MEM_HEAD_SIZE + 2u * count);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.PutMemHead(requestCode, address, count);
    for (uint16_t i = 0; i < count; ++i) PutU16(request.Bytes() + MEM_HEAD_SIZE + 2 * i, words[i]);
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, MEM_HEAD_SIZE);
}

int WriteMem16Req(Idata* session, uint32_t address, uint16_t count, const uint16_t* words) {
    return WriteWordsReq(session, WRITE_MEM16_REQ, address, count, words);
}

int ProgFlashReq(Idata* session, uint32_t address, uint16_t count, const uint16_t* words) {
    StartAccumulatedTime(session, ACCUMULATED_WRITE_TIME);
    const int result = WriteWordsReq(session, PROG_FLASH_REQ, address, count, words);
    // Stopped before the result is returned, so the time spent on a failed exchange counts as
    // well.
    StopAccumulatedTime(session, ACCUMULATED_WRITE_TIME);
    return result;
}

int WriteMem32Req(Idata* session, uint32_t address, uint16_t count, const uint32_t* words) {
    // 512 words of four bytes give the same largest request as 1024 words of two, 2055 bytes.
    Request request(MEM_HEAD_SIZE + 4u * count);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.PutMemHead(WRITE_MEM32_REQ, address, count);
    for (uint16_t i = 0; i < count; ++i) PutU32(request.Bytes() + MEM_HEAD_SIZE + 4 * i, words[i]);
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, MEM_HEAD_SIZE);
}

// The mail carries the value once and count tells how often to store it, so the request is 9 bytes
// long for any count.
int FillMem16Req(Idata* session, uint32_t address, uint16_t count, uint16_t value) {
    Request request(MEM_HEAD_SIZE + 2);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.PutMemHead(FILL_MEM16_REQ, address, count);
    PutU16(request.Bytes() + MEM_HEAD_SIZE, value);
    return AcknowledgedExchange(session, request, SLOW_CFM_TIMEOUT_MS, MEM_HEAD_SIZE);
}

// Stops at the first failing request; chunks already confirmed stay filled. A count of 0 sends
// nothing and succeeds.
int FillMem16(Idata* session, uint32_t address, uint32_t count, uint16_t value) {
    while (count > 0) {
        // The limit of 0x800 also makes the narrowing to uint16_t below lossless.
        const uint32_t chunk = std::min(count, FILL_MEM16_CHUNK_WORDS);
        const int result = FillMem16Req(session, address, static_cast<uint16_t>(chunk), value);
        if (result != RESULT_SUCCESS) return result;
        // The address counts bytes while count counts words. Filling 0x900 words from 0x1000 sends
        // 0x800 words at 0x1000, then 0x100 words at 0x2000.
        address += 2 * chunk;
        count -= chunk;
    }
    return RESULT_SUCCESS;
}

// Success alone does not prove that the outputs were written, so a caller that must know presets
// them and compares afterwards.
int ReadSwVersionReq(Idata* session, uint8_t* Version, uint8_t* Revision, uint8_t* FlashLoaderId) {
    Request request(1);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = READ_SW_VERSION_REQ;
    const int result = request.Exchange(session, DEFAULT_CFM_TIMEOUT_MS);
    if (result != RESULT_SUCCESS) return result;
    // Four bytes cover the code and the three values read below.
    if (request.ConfirmIs(READ_SW_VERSION_CFM, 4)) {
        *Version = request.Confirm()[1];
        *Revision = request.Confirm()[2];
        *FlashLoaderId = request.Confirm()[3];
    }
    return RESULT_SUCCESS;
}

// The order in the mail differs from the parameter order: both program words come first, then the
// offset, then the config byte, 1 + 4 + 4 + 4 + 1 = 14 bytes.
int WriteConfigReq(Idata* session, uint8_t Config, uint32_t OffsetAddr, uint32_t FirstProgWord,
                   uint32_t SecondProgWord) {
    Request request(14);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    uint8_t* bytes = request.Bytes();
    bytes[0] = WRITE_CONFIG_REQ;
    PutU32(bytes + 1, FirstProgWord);
    PutU32(bytes + 5, SecondProgWord);
    PutU32(bytes + 9, OffsetAddr);
    bytes[13] = Config;
    // This confirm has no head; the Cfm byte directly follows the code.
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, 1);
}

int CalcCrc32Req(Idata* session, uint32_t address, uint32_t length, uint32_t* crc) {
    Request request(9);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = CALC_CRC32_REQ;
    PutU32(request.Bytes() + 1, address);
    PutU32(request.Bytes() + 5, length);
    StartAccumulatedTime(session, ACCUMULATED_CRC_TIME);
    // The time-out grows with length, since the loader has to run over the whole range before it
    // can answer.
    int result = request.Exchange(session, CalcCrc32TimeoutMs(length));
    StopAccumulatedTime(session, ACCUMULATED_CRC_TIME);
    if (result != RESULT_SUCCESS) return result;
    // The CRC takes bytes 9 to 12, so 13 bytes are the least that hold it. *crc stays unchanged on
    // any failure.
    if (!request.ConfirmIs(CALC_CRC32_CFM, 13)) return RESULT_NO_ACKNOWLEDGE;
    *crc = GetU32(request.Confirm() + 9);
    return RESULT_SUCCESS;
}

// The request has the shape of the memory head, with the erase command where the count would be.
// In a FLASH_ERASE_CFM the Cfm byte is at index 5, so one shorter than 6 bytes gives
// RESULT_NO_ACKNOWLEDGE.
int FlashEraseReq(Idata* session, uint32_t address, uint16_t EraseCommand) {
    Request request(7);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = FLASH_ERASE_REQ;
    PutU32(request.Bytes() + 1, address);
    PutU16(request.Bytes() + 5, EraseCommand);
    StartAccumulatedTime(session, ACCUMULATED_ERASE_TIME);
    const int result = request.Exchange(session, ERASE_CFM_TIMEOUT_MS);
    // Stopped before the result is checked, so failed erases are timed too.
    StopAccumulatedTime(session, ACCUMULATED_ERASE_TIME);
    if (result != RESULT_SUCCESS) return result;
    // Only a FLASH_ERASE_CFM is judged by its Cfm byte; a confirm of another code passes.
    if (request.Confirm()[0] == FLASH_ERASE_CFM && !request.ConfirmAcknowledges(FLASH_ERASE_CFM, 5))
        return RESULT_NO_ACKNOWLEDGE;
    return RESULT_SUCCESS;
}

// Only asks the loader for the new rate; this function itself does not change the host's port
// speed.
int SetBaudrateReq(Idata* session, uint32_t Baudrate) {
    Request request(5);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = SET_BAUDRATE_REQ;
    PutU32(request.Bytes() + 1, Baudrate);
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, 1);
}

int WriteBmcRegReq(Idata* session, uint32_t registerAddress, uint16_t value) {
    Request request(7);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = WRITE_BMC_REG_REQ;
    PutU32(request.Bytes() + 1, registerAddress);
    PutU16(request.Bytes() + 5, value);
    return AcknowledgedExchange(session, request, DEFAULT_CFM_TIMEOUT_MS, 1);
}

// Waits with the erase time-out, 205 seconds per try, so a missing confirm holds the caller for
// minutes.
int JumpToAddrReq(Idata* session, uint32_t address) {
    Request request(5);
    if (!request.Allocated()) return RESULT_MEMORY_ALLOC_ERROR;
    request.Bytes()[0] = JUMP_TO_ADDR_REQ;
    PutU32(request.Bytes() + 1, address);
    return AcknowledgedExchange(session, request, ERASE_CFM_TIMEOUT_MS, 1);
}

// The record must have room for 15 bytes; the other form below needs 16.
int ReadProprietaryDataQspiReq(Idata* session, uint8_t* record) {
    return ReadProprietaryData(session, record, PROPRIETARY_DATA_QSPI_SIZE);
}

int ReadProprietaryDataSpiReq(Idata* session, uint8_t* record) {
    return ReadProprietaryData(session, record, PROPRIETARY_DATA_SPI_SIZE);
}

int ReadMem8Item(Idata* session, uint32_t address, uint8_t* value) {
    return ReadMem8Req(session, address, 1, value);
}

int ReadMem16Item(Idata* session, uint32_t address, uint16_t* value) {
    return ReadMem16Req(session, address, 1, value);
}

int ReadMem32Item(Idata* session, uint32_t address, uint32_t* value) {
    return ReadMem32Req(session, address, 1, value);
}

// The address of the by-value parameter is enough, because the word is copied into the request
// before the call returns.
int WriteMem16Item(Idata* session, uint32_t address, uint16_t value) {
    return WriteMem16Req(session, address, 1, &value);
}

int WriteMem32Item(Idata* session, uint32_t address, uint32_t value) {
    return WriteMem32Req(session, address, 1, &value);
}
