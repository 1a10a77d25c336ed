// DM4's loader primitives answered by a fuzzed chip. Each step of the input runs one primitive
// on one session; the chip's answer to that step comes from the input and reaches DM4 through
// a socket pair that stands in for the COM port (the serial layer needs no more than a file
// descriptor). DM4's clock (Timing.h) is replaced in this program by a virtual one, so that
// confirm time-outs, byte time-outs and the pauses between tries cost no real time.
//
// Input: steps of "kind, count (2 bytes, little-endian), the chip's bytes", each ended by A5 00
// or by the end of the input. Among the chip's bytes A5 01 stands for the byte A5, and A5 n
// (n >= 2) for a pause of 10 * n ms before the bytes that follow. The low five bits of kind pick
// the primitive (modulo their number), bit 6 turns the raw data log on, bit 7 DontLogLargeData.
//
// After each step: every request is a sound frame carrying the payload the primitive must send,
// unchanged on every try; a result of 1 means three tries without a confirm (or a request too
// large for a mail, never sent); otherwise the confirm in the session's buffer is a frame the
// chip sent and DM4 read in this step, the result is 0 exactly when that confirm passes the
// primitive's checks, and then the outputs are the confirm's fields.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "LoaderPrimitives.h"
#include "ResultCodes.h"
#include "SessionRecord.h"
#include "Timing.h"
#include "Tovrel.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t ESCAPE = 0xA5;
constexpr uint32_t PAUSE_UNIT_MS = 10;
// Time that passes at once when the chip has nothing more to say: beyond every confirm
// time-out but the CRC's for large lengths, which take a few such steps.
constexpr uint32_t SILENCE_MS = 1u << 16;
constexpr size_t MAX_STEPS = 32;

struct Chunk {
    uint32_t pauseMs = 0;  // before the bytes
    Bytes bytes;
};

// The chip's end of the line. It acts whenever DM4 reads its clock directly (before it waits
// for input, and for its log stamps and timers): it takes DM4's requests, and when DM4 has read
// everything it hands over the next chunk after that chunk's pause; with no chunk left it
// ends its side of the line, so that DM4 never blocks, and lets SILENCE_MS pass.
class Chip {
public:
    uint32_t now = 0;

    void StartInput()
    {
        now = 0;
        heard_.clear();
    }

    void StartStep(Idata* session, std::vector<Chunk> chunks)
    {
        int ends[2];
        fuzz::Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        session->ComHandle = ends[0];
        dm4_ = ends[0];
        chip_ = ends[1];
        chunks_ = std::move(chunks);
        next_ = 0;
        offset_ = 0;
        silent_ = false;
        requests_.clear();
        delivered_.clear();
        stepStart_ = heard_.size();
    }

    // Takes the last requests and closes the line; the bytes DM4 did not read are lost with it.
    void EndStep(Idata* session)
    {
        TakeRequests();
        int unread = 0;
        fuzz::Check(ioctl(dm4_, FIONREAD, &unread) == 0 && size_t(unread) <= delivered_.size());
        heard_.insert(heard_.end(), delivered_.begin(), delivered_.end() - unread);
        close(dm4_);
        close(chip_);
        dm4_ = chip_ = -1;
        session->ComHandle = CLOSED_COM_HANDLE;
    }

    void Act()
    {
        if (dm4_ < 0)
            return;
        TakeRequests();
        int unread = 0;
        fuzz::Check(ioctl(dm4_, FIONREAD, &unread) == 0);
        if (unread > 0)
            return;
        for (; next_ < chunks_.size(); ++next_, offset_ = 0) {
            Chunk& chunk = chunks_[next_];
            now += chunk.pauseMs;
            chunk.pauseMs = 0;
            if (offset_ == chunk.bytes.size())
                continue;
            const ssize_t n = send(chip_, chunk.bytes.data() + offset_, chunk.bytes.size() - offset_,
                                   MSG_DONTWAIT | MSG_NOSIGNAL);
            fuzz::Check(n > 0);
            delivered_.insert(delivered_.end(), chunk.bytes.begin() + offset_, chunk.bytes.begin() + offset_ + n);
            offset_ += size_t(n);
            if (offset_ == chunk.bytes.size()) {
                ++next_;
                offset_ = 0;
            }
            return;
        }
        if (!silent_) {
            fuzz::Check(shutdown(chip_, SHUT_WR) == 0);
            silent_ = true;
        }
        now += SILENCE_MS;
    }

    const Bytes& Requests() const { return requests_; }

    // True when DM4 read the frame of this payload, its last byte in the step just ended.
    bool HeardInLastStep(const uint8_t* payload, size_t length) const
    {
        Bytes frame(length + MAIL_FRAME_OVERHEAD);
        BuildMailFrame(payload, uint16_t(length), frame.data());
        for (auto at = heard_.begin();; ++at) {
            at = std::search(at, heard_.end(), frame.begin(), frame.end());
            if (at == heard_.end())
                return false;
            if (size_t(at - heard_.begin()) + frame.size() > stepStart_)
                return true;
        }
    }

private:
    void TakeRequests()
    {
        uint8_t buffer[4096];
        ssize_t n;
        while ((n = recv(chip_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            requests_.insert(requests_.end(), buffer, buffer + n);
    }

    int dm4_ = -1;
    int chip_ = -1;
    std::vector<Chunk> chunks_;
    size_t next_ = 0;
    size_t offset_ = 0;  // bytes of chunks_[next_] already handed over
    bool silent_ = false;
    Bytes requests_;   // what DM4 sent in this step
    Bytes delivered_;  // what the chip handed over in this step
    Bytes heard_;      // what DM4 read in this input
    size_t stepStart_ = 0;
};

Chip chip;

}  // namespace

// DM4's clock for this program: it stands still while DM4 works, and moves on only while the
// chip pauses or keeps silent and while DM4 sleeps.
uint32_t GetTickCount32()
{
    chip.Act();
    return chip.now;
}

bool TickReached(uint32_t now, uint32_t deadline)
{
    return static_cast<int32_t>(now - deadline) >= 0;
}

uint32_t MakeDeadline(uint32_t ms)
{
    return chip.now + ms;
}

bool DeadlineExpired(uint32_t deadline)
{
    return TickReached(chip.now, deadline);
}

void SleepMs(uint32_t ms)
{
    chip.now += ms;
}

namespace {

// A received mail with its little-endian fields.
struct Confirm {
    const uint8_t* bytes;
    size_t length;
    uint8_t code() const { return bytes[0]; }
    uint16_t U16(size_t i) const { return uint16_t(bytes[i] | bytes[i + 1] << 8); }
    uint32_t U32(size_t i) const { return U16(i) | uint32_t(U16(i + 2)) << 16; }
    // The confirm code and length that a sender needs, and a Cfm byte of 1 at cfmIndex.
    bool Is(uint8_t wanted, size_t minimumLength) const { return code() == wanted && length >= minimumLength; }
    bool Acknowledges(uint8_t wanted, size_t cfmIndex) const
    {
        return Is(wanted, cfmIndex + 1) && bytes[cfmIndex] == 1;
    }
};

struct Outcome {
    int result;
    std::vector<Bytes> requests;  // payloads the primitive must send, in order
    bool passes;                  // whether the received confirm passes its checks
};

class Payload {
public:
    Payload& U8(uint32_t v)
    {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Payload& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Payload& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Payload& Mem(uint8_t code, uint32_t address, uint16_t count) { return U8(code).U32(address).U16(count); }
    Bytes bytes;
};

template <typename T>
T Pattern(size_t i)
{
    return T(0x9E3779B97F4A7C15ull * (i + 1) >> 17);
}

// Reads count items of type T (1, 2 or 4 bytes); the outputs must be the confirm's items.
template <typename T>
Outcome Read(Idata* session, uint8_t code, uint16_t count, int (*sender)(Idata*, uint32_t, uint16_t, T*))
{
    const uint32_t address = 0x00F00000u + count;
    std::vector<T> items(count);
    const int result = sender(session, address, count, items.data());
    const Confirm confirm{session->MailBuffer, session->MailRxLength};
    const bool passes = confirm.Is(uint8_t(code + 1), 7 + size_t(count) * sizeof(T));
    if (result == RESULT_SUCCESS)
        for (uint16_t i = 0; i < count; ++i) {
            T value = 0;
            for (size_t b = 0; b < sizeof(T); ++b)
                value = T(value | T(confirm.bytes[7 + i * sizeof(T) + b]) << (8 * b));
            fuzz::Check(items[i] == value);
        }
    return {result, {Payload().Mem(code, address, count).bytes}, passes};
}

// Writes count items of type T, acknowledged by the Cfm byte behind the memory head. Counts
// are taken modulo 4096: that spans the largest write of one mail on both sides, and larger
// requests, never sent, would only slow the fuzzing down.
template <typename T>
Outcome Write(Idata* session, uint8_t code, uint16_t anyCount, int (*sender)(Idata*, uint32_t, uint16_t, const T*))
{
    const uint16_t count = anyCount % 4096;
    const uint32_t address = 0x00E00000u + count;
    std::vector<T> items(count);
    Payload request;
    request.Mem(code, address, count);
    for (uint16_t i = 0; i < count; ++i) {
        items[i] = Pattern<T>(i);
        for (size_t b = 0; b < sizeof(T); ++b)
            request.U8(items[i] >> (8 * b));
    }
    const int result = sender(session, address, count, items.data());
    const Confirm confirm{session->MailBuffer, session->MailRxLength};
    return {result, {request.bytes}, confirm.Acknowledges(uint8_t(code + 1), 7)};
}

// A request acknowledged by the Cfm byte at index 1 of its confirm.
Outcome Acknowledged(Idata* session, const Payload& request, const std::function<int()>& send)
{
    const int result = send();
    const Confirm confirm{session->MailBuffer, session->MailRxLength};
    return {result, {request.bytes}, confirm.Acknowledges(uint8_t(request.bytes[0] + 1), 1)};
}

Outcome ProprietaryData(Idata* session, size_t recordSize, int (*sender)(Idata*, uint8_t*))
{
    uint8_t record[PROPRIETARY_DATA_SPI_SIZE] = {};
    const int result = sender(session, record);
    const Confirm confirm{session->MailBuffer, session->MailRxLength};
    if (result == RESULT_SUCCESS)
        fuzz::Check(std::equal(record, record + recordSize, confirm.bytes));
    return {result, {Payload().U8(READ_PROPRIETARY_DATA_REQ).U8(0).bytes}, confirm.Is(READ_PROPRIETARY_DATA_CFM, recordSize)};
}

using Primitive = Outcome (*)(Idata*, uint16_t count);

const Primitive Primitives[] = {
    [](Idata* s, uint16_t n) { return Read<uint8_t>(s, READ_MEM8_REQ, n, ReadMem8Req); },
    [](Idata* s, uint16_t n) { return Read<uint16_t>(s, READ_MEM16_REQ, n, ReadMem16Req); },
    [](Idata* s, uint16_t n) { return Read<uint32_t>(s, READ_MEM32_REQ, n, ReadMem32Req); },
    [](Idata* s, uint16_t n) { return Read<uint16_t>(s, READ_PROG_MEM16_REQ, n, ReadProgMem16Req); },
    [](Idata* s, uint16_t n) { return Write<uint8_t>(s, WRITE_MEM8_REQ, n, WriteMem8Req); },
    [](Idata* s, uint16_t n) { return Write<uint16_t>(s, WRITE_MEM16_REQ, n, WriteMem16Req); },
    [](Idata* s, uint16_t n) { return Write<uint32_t>(s, WRITE_MEM32_REQ, n, WriteMem32Req); },
    [](Idata* s, uint16_t n) { return Write<uint16_t>(s, PROG_FLASH_REQ, n, ProgFlashReq); },
    [](Idata* s, uint16_t n) {
        // Fills in requests of at most FILL_MEM16_CHUNK_WORDS words; the last confirm decides.
        const uint32_t address = 0x00D00000u;
        const uint16_t value = 0xC3A5;
        std::vector<Bytes> requests;
        for (uint32_t done = 0; done < n; done += FILL_MEM16_CHUNK_WORDS) {
            const uint32_t words = std::min<uint32_t>(n - done, FILL_MEM16_CHUNK_WORDS);
            requests.push_back(Payload().Mem(FILL_MEM16_REQ, address + 2 * done, uint16_t(words)).U16(value).bytes);
        }
        const int result = FillMem16(s, address, n, value);
        const Confirm confirm{s->MailBuffer, s->MailRxLength};
        return Outcome{result, requests, confirm.Acknowledges(FILL_MEM16_CFM, 7)};
    },
    [](Idata* s, uint16_t) {
        // Any confirm does; only a READ_SW_VERSION_CFM long enough sets the outputs.
        uint8_t fields[3] = {0xEE, 0xEE, 0xEE};
        const int result = ReadSwVersionReq(s, &fields[0], &fields[1], &fields[2]);
        const Confirm confirm{s->MailBuffer, s->MailRxLength};
        if (result == RESULT_SUCCESS) {
            const bool set = confirm.Is(READ_SW_VERSION_CFM, 4);
            for (size_t i = 0; i < 3; ++i)
                fuzz::Check(fields[i] == (set ? confirm.bytes[1 + i] : 0xEE));
        }
        return Outcome{result, {Payload().U8(READ_SW_VERSION_REQ).bytes}, true};
    },
    [](Idata* s, uint16_t n) {
        const Payload request = Payload().U8(WRITE_CONFIG_REQ).U32(0xA1B2C3D4).U32(3u * n).U32(0x00C00000u + n).U8(n);
        return Acknowledged(s, request, [&] { return WriteConfigReq(s, uint8_t(n), 0x00C00000u + n, 0xA1B2C3D4, 3u * n); });
    },
    [](Idata* s, uint16_t n) {
        const uint32_t address = 0x00B00000u, length = uint32_t(n) << 8;
        uint32_t crc = 0xDEADBEEF;
        const int result = CalcCrc32Req(s, address, length, &crc);
        const Confirm confirm{s->MailBuffer, s->MailRxLength};
        if (result == RESULT_SUCCESS)
            fuzz::Check(crc == confirm.U32(9));
        return Outcome{result, {Payload().U8(CALC_CRC32_REQ).U32(address).U32(length).bytes}, confirm.Is(CALC_CRC32_CFM, 13)};
    },
    [](Idata* s, uint16_t n) {
        // Only a FLASH_ERASE_CFM is judged by its Cfm byte.
        const int result = FlashEraseReq(s, 0x00A00000u, n);
        const Confirm confirm{s->MailBuffer, s->MailRxLength};
        const bool passes = confirm.code() != FLASH_ERASE_CFM || confirm.Acknowledges(FLASH_ERASE_CFM, 5);
        return Outcome{result, {Payload().U8(FLASH_ERASE_REQ).U32(0x00A00000u).U16(n).bytes}, passes};
    },
    [](Idata* s, uint16_t n) {
        return Acknowledged(s, Payload().U8(SET_BAUDRATE_REQ).U32(100u * n), [&] { return SetBaudrateReq(s, 100u * n); });
    },
    [](Idata* s, uint16_t n) {
        return Acknowledged(s, Payload().U8(WRITE_BMC_REG_REQ).U32(0xFF4800u).U16(n),
                            [&] { return WriteBmcRegReq(s, 0xFF4800u, n); });
    },
    [](Idata* s, uint16_t n) {
        return Acknowledged(s, Payload().U8(JUMP_TO_ADDR_REQ).U32(0x10000u * n), [&] { return JumpToAddrReq(s, 0x10000u * n); });
    },
    [](Idata* s, uint16_t) { return ProprietaryData(s, PROPRIETARY_DATA_QSPI_SIZE, ReadProprietaryDataQspiReq); },
    [](Idata* s, uint16_t) { return ProprietaryData(s, PROPRIETARY_DATA_SPI_SIZE, ReadProprietaryDataSpiReq); },
};

// The payloads of the request frames DM4 sent; every frame must be whole and sound.
std::vector<Bytes> RequestPayloads(const Bytes& sent)
{
    std::vector<Bytes> payloads;
    for (size_t at = 0; at < sent.size();) {
        fuzz::Check(sent.size() - at >= MAIL_FRAME_OVERHEAD && sent[at] == MAIL_FRAME_HEADER);
        const size_t length = sent[at + 1] | sent[at + 2] << 8;
        fuzz::Check(length >= 1 && length <= MAX_MAIL_PAYLOAD && sent.size() - at >= length + MAIL_FRAME_OVERHEAD);
        const Bytes payload(sent.begin() + at + 3, sent.begin() + at + 3 + length);
        uint16_t crc = 0;
        for (uint8_t byte : payload)
            crc = CalcMailCrc16(byte, crc);
        fuzz::Check(sent[at + 3 + length] == uint8_t(crc) && sent[at + 4 + length] == uint8_t(crc >> 8));
        payloads.push_back(payload);
        at += length + MAIL_FRAME_OVERHEAD;
    }
    return payloads;
}

void Judge(const Outcome& outcome, const Idata& session)
{
    // Consecutive equal payloads are the tries of one exchange.
    std::vector<std::pair<Bytes, int>> exchanges;
    for (const Bytes& payload : RequestPayloads(chip.Requests())) {
        if (!exchanges.empty() && exchanges.back().first == payload)
            ++exchanges.back().second;
        else
            exchanges.emplace_back(payload, 1);
    }
    const auto& expected = outcome.requests;
    fuzz::Check(exchanges.size() <= expected.size());
    for (size_t i = 0; i < exchanges.size(); ++i)
        fuzz::Check(exchanges[i].first == expected[i] && exchanges[i].second <= MAIL_TRANSACTION_TRIES);
    if (expected.empty()) {
        fuzz::Check(outcome.result == RESULT_SUCCESS);
        return;
    }
    if (outcome.result == RESULT_COMMUNICATION_FAILED) {
        const bool unsendable = exchanges.size() < expected.size() && expected[exchanges.size()].size() > MAX_MAIL_PAYLOAD;
        fuzz::Check(unsendable || (!exchanges.empty() && exchanges.back().second == MAIL_TRANSACTION_TRIES));
        return;
    }
    fuzz::Check(outcome.result == RESULT_SUCCESS || outcome.result == RESULT_NO_ACKNOWLEDGE);
    fuzz::Check(!exchanges.empty());
    if (outcome.result == RESULT_SUCCESS)
        fuzz::Check(exchanges.size() == expected.size());
    fuzz::Check(session.MailRxLength >= 1 && session.MailRxLength <= MAX_MAIL_PAYLOAD);
    fuzz::Check(chip.HeardInLastStep(session.MailBuffer, session.MailRxLength));
    fuzz::Check(outcome.passes == (outcome.result == RESULT_SUCCESS));
}

// The chip's bytes of one step, from `at` up to A5 00 or the end; `at` ends behind them.
std::vector<Chunk> ChipChunks(const uint8_t* data, size_t size, size_t& at)
{
    std::vector<Chunk> chunks(1);
    while (at < size) {
        uint8_t byte = data[at++];
        if (byte == ESCAPE && at < size) {
            const uint8_t code = data[at++];
            if (code == 0)
                break;
            if (code >= 2) {
                if (!chunks.back().bytes.empty())
                    chunks.emplace_back();
                chunks.back().pauseMs += PAUSE_UNIT_MS * code;
                continue;
            }
        }
        chunks.back().bytes.push_back(byte);
    }
    return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* const log = std::fopen("/dev/null", "w");
    auto session = std::make_unique<Idata>();
    session->LogFile = log;
    chip.StartInput();
    size_t at = 0;
    for (size_t step = 0; step < MAX_STEPS && size - at >= 3; ++step) {
        const uint8_t kind = data[at];
        const uint16_t count = uint16_t(data[at + 1] | data[at + 2] << 8);
        at += 3;
        session->Options.MailLogSetup = LogOn | (kind & 0x80 ? DontLogLargeData : 0);
        session->Options.DebugRawDataLogOn = kind & 0x40 ? 1 : 0;
        chip.StartStep(session.get(), ChipChunks(data, size, at));
        const Outcome outcome = Primitives[(kind & 0x1F) % std::size(Primitives)](session.get(), count);
        chip.EndStep(session.get());
        Judge(outcome, *session);
    }
    return 0;
}
