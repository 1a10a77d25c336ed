/*
 * Runs the request senders against a scripted loader at the other end of a port. Each test gives
 * the loader a rule that turns a request into a confirm or into silence, calls a sender with the
 * session, and then compares the result code, the recorded requests and the outputs. One table of
 * senders serves two tests, first with confirms that must be accepted and then with damaged copies
 * of them. Senders that judge their confirm by other rules have tests of their own, and the rest
 * covers splitting, time-outs and time measurement. The port has to exist before the loader, which
 * works on its peer side.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPrimitives.h"
#include "LogFile.h"
#include "PortSession.h"
#include "ResultCodes.h"
#include "ScriptedLoader.h"
#include "Session.h"
#include "Tovrel.h"

namespace {

using transport_test::Payload;
using transport_test::PortSession;
using transport_test::ScriptedLoader;

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
Payload Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Takes the first part by value, so calls can be nested and a named payload passed in stays
// unchanged.
Payload Cat(Payload a, const Payload& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Code, address, count and the rest of a memory layout.
Payload Mem(uint8_t code, uint32_t address, uint16_t count, const Payload& tail = {}) {
    // Code, address and count take 1 + 4 + 2 = 7 bytes, so the tail starts at index 7. That is
    // where the write confirms hold their Cfm byte and where several loader rules below cut the
    // request. The count is in items of the access width, not in bytes.
    Payload p = Cat({code}, Le32(address));
    p.push_back(uint8_t(count));
    p.push_back(uint8_t(count >> 8));
    return Cat(p, tail);
}

struct Outcome {
    int result;
    std::vector<Payload> requests;
};

// Runs a sender against a loader that answers every request with `confirm` (or stays silent).
Outcome RunSender(const std::function<int(Idata*)>& call, const std::optional<Payload>& confirm) {
    // Declared before the loader and therefore destroyed after it, so the loader never outlives
    // the port it works on.
    PortSession port;
    // The same answer is given to repeated tries, and an empty optional means that no answer is
    // sent.
    ScriptedLoader loader(port.peer(), [&](const Payload&) { return confirm; });
    const int result = call(port.session());
    // The requests are stored in the outcome because the loader is gone once this function
    // returns.
    return {result, loader.requests()};
}

// RefusedConfirms derives its damaged confirms from this data: it changes the first byte, drops
// the last one and, where cfmIndex is not negative, alters the Cfm byte.
struct SenderCase {
    const char* name;
    std::function<int(Idata*)> call;
    Payload request;
    Payload confirm;                 // a confirm that the sender accepts
    int cfmIndex;                    // position of the Cfm byte, -1 without one
    std::function<void()> delivered; // checks the outputs after the accepted confirm
};

// The lambdas in the table capture nothing, so their outputs need static storage. Several cases
// share a buffer, which makes a check meaningful only directly after its own call.
uint8_t bytes8[4];
uint16_t words16[4];
uint32_t words32[2];
uint32_t crc;
uint8_t record[16];

// The expected output starts with the confirm code 32: the sender delivers the whole mail, not
// just what follows the code. The same request {31, 0} is answered with 15 bytes here and with 16
// below, so the sender that is called decides which length is right.
const Payload QspiRecord = {32, 0, 0x50, 0x68, 0xEF, 0x16, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00};
const Payload SpiRecord = {32, 0, 0x50, 0x68, 0xEF, 0x16, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};

// In every case the confirm code is the request code plus one. Values travel lowest byte first,
// and the parameter order need not be the wire order: WriteConfigReq sends its first argument, 3,
// last. FlashEraseReq and ReadSwVersionReq are not in this table because they also return success
// for confirm codes other than their own.
std::vector<SenderCase> SenderCases() {
    return {
        {"ReadMem8Req", [](Idata* s) { return ReadMem8Req(s, 0x12345678, 2, bytes8); }, Mem(1, 0x12345678, 2),
         Mem(2, 0x12345678, 2, {0xAA, 0xBB}), -1,
         [] { EXPECT_EQ(bytes8[0], 0xAA); EXPECT_EQ(bytes8[1], 0xBB); }},
        {"ReadMem16Req", [](Idata* s) { return ReadMem16Req(s, 0xFF0000, 2, words16); }, Mem(3, 0xFF0000, 2),
         Mem(4, 0xFF0000, 2, {0x34, 0x12, 0x78, 0x56}), -1,
         [] { EXPECT_EQ(words16[0], 0x1234); EXPECT_EQ(words16[1], 0x5678); }},
        {"ReadMem32Req", [](Idata* s) { return ReadMem32Req(s, 0xFF0014, 1, words32); }, Mem(5, 0xFF0014, 1),
         Mem(6, 0xFF0014, 1, Le32(0x12345678)), -1, [] { EXPECT_EQ(words32[0], 0x12345678u); }},
        {"ReadProgMem16Req", [](Idata* s) { return ReadProgMem16Req(s, 0x1000, 1, words16); }, Mem(33, 0x1000, 1),
         Mem(34, 0x1000, 1, {0xCD, 0xAB}), -1, [] { EXPECT_EQ(words16[0], 0xABCD); }},
        {"ReadMem16Item", [](Idata* s) { return ReadMem16Item(s, 0xFFFBF8, &words16[0]); }, Mem(3, 0xFFFBF8, 1),
         Mem(4, 0xFFFBF8, 1, {0x80, 0x04}), -1, [] { EXPECT_EQ(words16[0], 0x0480); }},
        {"ReadMem8Item", [](Idata* s) { return ReadMem8Item(s, 0xFFFBF8, &bytes8[0]); }, Mem(1, 0xFFFBF8, 1),
         Mem(2, 0xFFFBF8, 1, {0x34}), -1, [] { EXPECT_EQ(bytes8[0], 0x34); }},
        {"ReadMem32Item", [](Idata* s) { return ReadMem32Item(s, 0xFF0000, &words32[0]); }, Mem(5, 0xFF0000, 1),
         Mem(6, 0xFF0000, 1, Le32(0xCAFEBABE)), -1, [] { EXPECT_EQ(words32[0], 0xCAFEBABEu); }},
        {"WriteMem8Req",
         [](Idata* s) {
             const uint8_t data[] = {1, 2};
             return WriteMem8Req(s, 0x10, 2, data);
         },
         Mem(7, 0x10, 2, {1, 2}), Mem(8, 0x10, 2, {1}), 7, [] {}},
        {"WriteMem16Req",
         [](Idata* s) {
             // Travels as 02 00 EF BE, while the count in the request stays 2 because it counts
             // words.
             const uint16_t data[] = {0x0002, 0xBEEF};
             return WriteMem16Req(s, 0xFF4018, 2, data);
         },
         Mem(9, 0xFF4018, 2, {0x02, 0x00, 0xEF, 0xBE}), Mem(10, 0xFF4018, 2, {1}), 7, [] {}},
        {"WriteMem16Item", [](Idata* s) { return WriteMem16Item(s, 0xFFE108, 0x0080); }, Mem(9, 0xFFE108, 1, {0x80, 0}),
         Mem(10, 0xFFE108, 1, {1}), 7, [] {}},
        {"WriteMem32Req",
         [](Idata* s) {
             const uint32_t data[] = {0x00020000};
             return WriteMem32Req(s, 0xFF0014, 1, data);
         },
         Mem(11, 0xFF0014, 1, Le32(0x00020000)), Mem(12, 0xFF0014, 1, {1}), 7, [] {}},
        {"WriteMem32Item", [](Idata* s) { return WriteMem32Item(s, 0xFF0054, 0x47); }, Mem(11, 0xFF0054, 1, Le32(0x47)),
         Mem(12, 0xFF0054, 1, {1}), 7, [] {}},
        {"ProgFlashReq",
         [](Idata* s) {
             const uint16_t data[] = {0x1111, 0x2222};
             return ProgFlashReq(s, 0x1000000, 2, data);
         },
         Mem(17, 0x1000000, 2, {0x11, 0x11, 0x22, 0x22}), Mem(18, 0x1000000, 2, {1}), 7, [] {}},
        {"FillMem16Req", [](Idata* s) { return FillMem16Req(s, 0x1000, 0x800, 0xFFFF); },
         Mem(29, 0x1000, 0x800, {0xFF, 0xFF}), Mem(30, 0x1000, 0x800, {1}), 7, [] {}},
        {"WriteConfigReq", [](Idata* s) { return WriteConfigReq(s, 3, 0xAAAA, 0x11111111, 0x22222222); },
         Cat(Cat(Cat(Cat({15}, Le32(0x11111111)), Le32(0x22222222)), Le32(0xAAAA)), {3}), {16, 1}, 1, [] {}},
        {"CalcCrc32Req", [](Idata* s) { return CalcCrc32Req(s, 0x10, 0x30000, &crc); },
         Cat(Cat({19}, Le32(0x10)), Le32(0x30000)), Cat(Cat(Cat({20}, Le32(0x10)), Le32(0x30000)), Le32(0xCBF43926)), -1,
         [] { EXPECT_EQ(crc, 0xCBF43926u); }},
        {"SetBaudrateReq", [](Idata* s) { return SetBaudrateReq(s, 115200); }, Cat({23}, Le32(115200)), {24, 1}, 1,
         [] {}},
        {"WriteBmcRegReq", [](Idata* s) { return WriteBmcRegReq(s, 0xFF4018, 2); }, Cat(Cat({25}, Le32(0xFF4018)), {2, 0}),
         {26, 1}, 1, [] {}},
        {"JumpToAddrReq", [](Idata* s) { return JumpToAddrReq(s, 0x80000); }, Cat({27}, Le32(0x80000)), {28, 1}, 1,
         [] {}},
        {"ReadProprietaryDataQspiReq", [](Idata* s) { return ReadProprietaryDataQspiReq(s, record); }, {31, 0},
         QspiRecord, -1, [] { EXPECT_EQ(Payload(record, record + 15), QspiRecord); }},
        {"ReadProprietaryDataSpiReq", [](Idata* s) { return ReadProprietaryDataSpiReq(s, record); }, {31, 0}, SpiRecord,
         -1, [] { EXPECT_EQ(Payload(record, record + 16), SpiRecord); }},
    };
}

TEST(LoaderPrimitivesTest, RequestLayoutsAndAcceptedConfirms) {
    for (const SenderCase& c : SenderCases()) {
        const Outcome outcome = RunSender(c.call, c.confirm);
        EXPECT_EQ(outcome.result, RESULT_SUCCESS) << c.name;
        // An accepted confirm must end the exchange without another try. This is an ASSERT because
        // the next line reads the first element.
        ASSERT_EQ(outcome.requests.size(), 1u) << c.name;
        EXPECT_EQ(outcome.requests[0], c.request) << c.name;
        // Has to run before the next case overwrites the shared buffers.
        c.delivered();
    }
}

TEST(LoaderPrimitivesTest, RefusedConfirms) {
    for (const SenderCase& c : SenderCases()) {
        Payload wrongCode = c.confirm;
        // Gives a code that is neither the request's nor its confirm's. For ReadMem16Req it is 3 +
        // 3 = 6, the confirm of the 32-bit read.
        wrongCode[0] = static_cast<uint8_t>(c.request[0] + 3);
        // The answer did arrive, so the result differs from the RESULT_COMMUNICATION_FAILED of a
        // silent loader.
        EXPECT_EQ(RunSender(c.call, wrongCode).result, RESULT_NO_ACKNOWLEDGE) << c.name << " wrong code";

        // Where there is a Cfm byte it is the last one, so this removes it; for the reads it
        // removes the last data byte.
        const Payload truncated(c.confirm.begin(), c.confirm.end() - 1);
        EXPECT_EQ(RunSender(c.call, truncated).result, RESULT_NO_ACKNOWLEDGE) << c.name << " short confirm";

        if (c.cfmIndex < 0) continue;
        // Only 1 means accepted. The values 0x02 and 0xFF show that being nonzero isn't enough.
        for (uint8_t cfm : {0x00, 0x02, 0xFF}) {
            Payload negative = c.confirm;
            negative[static_cast<size_t>(c.cfmIndex)] = cfm;
            // Without the conversion the stream would print the byte as a character.
            EXPECT_EQ(RunSender(c.call, negative).result, RESULT_NO_ACKNOWLEDGE) << c.name << " Cfm " << int(cfm);
        }
    }
}

TEST(LoaderPrimitivesTest, AddressAndCountOfConfirmAreNotCompared) {
    uint16_t word = 0;
    // The answer names address 0x123456 although 0xFF0000 was asked for, and its data are
    // delivered all the same. The sender doesn't tell its caller about such a difference.
    const Outcome outcome = RunSender([&](Idata* s) { return ReadMem16Item(s, 0xFF0000, &word); },
                                Mem(4, 0x123456, 1, {0x22, 0x11}));
    EXPECT_EQ(outcome.result, RESULT_SUCCESS);
    EXPECT_EQ(word, 0x1122);
}

TEST(LoaderPrimitivesTest, FailedReadLeavesOutputsUntouched) {
    // Two different marks, so that a write to either word is noticed.
    std::array<uint16_t, 2> buffer = {0xAAAA, 0xBBBB};
    // READ_MEM16_REQ answered in the layout of another read.
    EXPECT_EQ(RunSender([&](Idata* s) { return ReadMem16Req(s, 0, 2, buffer.data()); }, Mem(2, 0, 2, {1, 2, 3, 4})).result,
              RESULT_NO_ACKNOWLEDGE);
    EXPECT_EQ(buffer, (std::array<uint16_t, 2>{0xAAAA, 0xBBBB}));
    uint8_t byte = 0x77;
    // Here the roles are swapped: a byte read gets the confirm code of the 16-bit read.
    EXPECT_EQ(RunSender([&](Idata* s) { return ReadMem8Item(s, 0, &byte); }, Mem(4, 0, 1, {1, 2})).result,
              RESULT_NO_ACKNOWLEDGE);
    EXPECT_EQ(byte, 0x77);
}

// Success doesn't prove that the outputs were written. A confirm with another code or a short one
// also returns RESULT_SUCCESS but leaves all three values alone, so a caller that needs to know
// has to preset them.
TEST(LoaderPrimitivesTest, ReadSwVersionAcceptsAnyConfirmCode) {
    uint8_t version = 9, revision = 9, id = 9;
    auto call = [&](Idata* s) { return ReadSwVersionReq(s, &version, &revision, &id); };
    Outcome outcome = RunSender(call, Payload{14, 1, 35, 2});
    EXPECT_EQ(outcome.result, RESULT_SUCCESS);
    EXPECT_EQ(outcome.requests, std::vector<Payload>{{13}});
    EXPECT_EQ(version, 1);
    EXPECT_EQ(revision, 35);
    EXPECT_EQ(id, 2);

    // The marks are set once for both of the following calls, since neither may change them.
    version = revision = id = 9;
    EXPECT_EQ(RunSender(call, Payload{16, 1, 35, 2}).result, RESULT_SUCCESS);
    EXPECT_EQ(RunSender(call, Payload{14, 1}).result, RESULT_SUCCESS);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(revision, 9);
    EXPECT_EQ(id, 9);
}

// A confirm with the erase code 22 must be complete and hold Cfm 1. An answer with any other code,
// such as {24, 0}, is not judged at all and counts as success.
TEST(LoaderPrimitivesTest, FlashEraseJudgesOnlyItsOwnConfirm) {
    auto call = [](Idata* s) { return FlashEraseReq(s, 0x1000000, 0x30); };
    const Outcome accepted = RunSender(call, Cat(Cat({22}, Le32(0x1000000)), {1}));
    EXPECT_EQ(accepted.result, RESULT_SUCCESS);
    // The second argument travels as two bytes, low byte first: 0x30 becomes 30 00.
    EXPECT_EQ(accepted.requests, std::vector<Payload>{Cat(Cat({21}, Le32(0x1000000)), {0x30, 0x00})});
    EXPECT_EQ(RunSender(call, Cat(Cat({22}, Le32(0x1000000)), {0})).result, RESULT_NO_ACKNOWLEDGE);
    EXPECT_EQ(RunSender(call, Cat({22}, Le32(0x1000000))).result, RESULT_NO_ACKNOWLEDGE);
    EXPECT_EQ(RunSender(call, Payload{24, 0}).result, RESULT_SUCCESS);
}

// 1024 words are the most that one mail holds: 7 header bytes and 2048 data bytes make 2055, which
// has to equal MAX_MAIL_PAYLOAD.
TEST(LoaderPrimitivesTest, LargestMailsBothWays) {
    std::vector<uint16_t> words(1024);
    Payload data;
    // All 1024 words differ, so a lost or moved word can't go unnoticed. The high byte i >> 2 just
    // fits, reaching 255 at i = 1023.
    for (int i = 0; i < 1024; ++i) {
        data.push_back(uint8_t(i * 7));
        data.push_back(uint8_t(i >> 2));
    }
    const Outcome read = RunSender([&](Idata* s) { return ReadMem16Req(s, 0x1000, 1024, words.data()); },
                             Mem(4, 0x1000, 1024, data));
    ASSERT_EQ(read.result, RESULT_SUCCESS);
    // The shift binds tighter than the bitwise or, so the second byte of each pair becomes the
    // high half of the word.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(words[i], uint16_t(uint8_t(i * 7) | uint8_t(i >> 2) << 8)) << i;

    // Programs the words that were just read, which is why the same byte pattern is expected in
    // the request.
    auto program = [&](Idata* s) { return ProgFlashReq(s, 0x1000000, 1024, words.data()); };
    const Outcome programmed = RunSender(program, Mem(18, 0x1000000, 1024, {1}));
    EXPECT_EQ(programmed.result, RESULT_SUCCESS);
    ASSERT_EQ(programmed.requests.size(), 1u);
    EXPECT_EQ(programmed.requests[0].size(), MAX_MAIL_PAYLOAD);
    EXPECT_EQ(programmed.requests[0], Mem(17, 0x1000000, 1024, data));
    EXPECT_EQ(RunSender(program, Mem(18, 0x1000000, 1024, {0})).result, RESULT_NO_ACKNOWLEDGE);
}

TEST(LoaderPrimitivesTest, RequestLargerThanAMailIsNotSent) {
    // One word more than fits. The loader would answer with an acceptable confirm, so the failure
    // can only come from the sender itself, before anything is sent.
    const std::vector<uint16_t> words(MAX_MAIL_WORDS16 + 1);
    const Outcome outcome = RunSender(
        [&](Idata* s) { return WriteMem16Req(s, 0, static_cast<uint16_t>(words.size()), words.data()); },
        Mem(10, 0, 1, {1}));
    EXPECT_EQ(outcome.result, RESULT_COMMUNICATION_FAILED);
    EXPECT_TRUE(outcome.requests.empty());
}

TEST(LoaderPrimitivesTest, NoConfirmGivesOneAfterThreeTries) {
    uint16_t word = 0x5555;
    const Outcome outcome = RunSender([&](Idata* s) { return ReadMem16Item(s, 0xFF0000, &word); }, std::nullopt);
    EXPECT_EQ(outcome.result, RESULT_COMMUNICATION_FAILED);
    // The first try and two repeats, each recorded by the loader although it stays silent.
    EXPECT_EQ(outcome.requests.size(), 3u);
    EXPECT_EQ(word, 0x5555);
}

TEST(LoaderPrimitivesTest, FillMem16SplitsIntoChunks) {
    PortSession port;
    ScriptedLoader loader(port.peer(), [](const Payload& request) -> std::optional<Payload> {
        // Echoes code, address and count, then replaces the code and appends the Cfm byte.
        Payload confirm(request.begin(), request.begin() + 7);
        confirm[0] = FILL_MEM16_CFM;
        confirm.push_back(1);
        return confirm;
    });
    // 5000 words are split into 2048 + 2048 + 904. The count is in words but the address in bytes,
    // so each full chunk moves it on by 2 * 2048 = 0x1000.
    ASSERT_EQ(FillMem16(port.session(), 0x1000000, 5000, 0xFFFF), RESULT_SUCCESS);
    EXPECT_EQ(loader.requests(), (std::vector<Payload>{Mem(29, 0x1000000, 2048, {0xFF, 0xFF}),
                                                       Mem(29, 0x1001000, 2048, {0xFF, 0xFF}),
                                                       Mem(29, 0x1002000, 904, {0xFF, 0xFF})}));
    // A count of zero succeeds without a request, so the recorded number stays at three.
    EXPECT_EQ(FillMem16(port.session(), 0x1000000, 0, 0xFFFF), RESULT_SUCCESS);
    EXPECT_EQ(loader.requests().size(), 3u);
}

TEST(LoaderPrimitivesTest, FillMem16StopsAtFirstFailure) {
    PortSession port;
    int seen = 0;
    ScriptedLoader loader(port.peer(), [&](const Payload& request) -> std::optional<Payload> {
        Payload confirm(request.begin(), request.begin() + 7);
        confirm[0] = FILL_MEM16_CFM;
        // Refuses the second chunk only. Three chunks are asked for, and the third must not be
        // sent after the refusal.
        confirm.push_back(++seen == 2 ? 0 : 1);
        return confirm;
    });
    EXPECT_EQ(FillMem16(port.session(), 0, 3 * 2048, 0x1234), RESULT_NO_ACKNOWLEDGE);
    EXPECT_EQ(loader.requests().size(), 2u);
}

// 5000 ms plus 1000 ms for each full 0x10000 of length: 0xFFFF adds nothing, 0x30000 adds 3000.
TEST(LoaderPrimitivesTest, CrcTimeOutGrowsWithLength) {
    EXPECT_EQ(CalcCrc32TimeoutMs(0xFFFF), 5000u);
    EXPECT_EQ(CalcCrc32TimeoutMs(0x10000), 6000u);
    EXPECT_EQ(CalcCrc32TimeoutMs(0x30000), 8000u);
}

// An accepting confirm for the requests of the time-out cases.
Payload AcceptingConfirm(const Payload& request) {
    const uint8_t code = request[0];
    switch (code) {
    case READ_MEM16_REQ:
    case READ_PROG_MEM16_REQ: {
        Payload confirm(request.begin(), request.begin() + 7);
        confirm[0] = uint8_t(code + 1);
        // Bytes 5 and 6 hold the word count, low byte first, and each word needs two data bytes: a
        // count of 2 gives four bytes of 0x5A. The parentheses matter, as braces would build a
        // payload of just two elements.
        return Cat(confirm, Payload(2u * (request[5] | request[6] << 8), 0x5A));
    }
    // Address and count can be zero here because the sender doesn't compare them with its request.
    case FILL_MEM16_REQ: return Cat(Mem(FILL_MEM16_CFM, 0, 0), {1});
    case FLASH_ERASE_REQ: return Cat(Cat({FLASH_ERASE_CFM}, Le32(0)), {1});
    case SET_BAUDRATE_REQ: return {SET_BAUDRATE_CFM, 1};
    // Any request not listed above gets the jump confirm, so a new time-out case with another
    // sender needs its own branch.
    default: return {JUMP_TO_ADDR_CFM, 1};
    }
}

// The delay is chosen to lie clearly above or below the time one try waits, and retransmits says
// which of the two it is.
struct TimeOutCase {
    const char* name;
    std::function<int(Idata*)> call;
    int answerAfterMs;
    bool retransmits;  // the first try gives up before the answer comes
};

// GoogleTest finds this by the parameter's type, so it must stay in the same namespace. Without
// it, a failure would show the raw bytes of the struct.
void PrintTo(const TimeOutCase& c, std::ostream* os) { *os << c.name; }

class SenderTimeOut : public ::testing::TestWithParam<TimeOutCase> {};

// The call succeeds in every case, so only the log tells whether the first try was long enough.
// With 700 ms per try an answer after 1000 ms misses the first try but arrives during the second,
// which would last until 1400 ms.
TEST_P(SenderTimeOut, EachTryWaitsThePrimitivesTime) {
    const TimeOutCase& c = GetParam();
    PortSession port;
    ScriptedLoader loader(port.peer(), [&](const Payload& request) -> std::optional<Payload> {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.answerAfterMs));
        return AcceptingConfirm(request);
    });
    EXPECT_EQ(c.call(port.session()), RESULT_SUCCESS);
    EXPECT_EQ(port.log().find("## Retransmit Request ##") != std::string::npos, c.retransmits);
}

// At namespace scope because the lambdas below capture nothing.
uint16_t timeOutWords[2];

// An answer after 1000 ms separates a wait of 700 ms from one of 1500 ms, and 1600 ms shows that
// the last two senders wait longer than 1500 ms. The delays are real, so each case takes at least
// that long.
INSTANTIATE_TEST_SUITE_P(
    Primitives, SenderTimeOut,
    ::testing::Values(
        TimeOutCase{"ReadMem16Item700", [](Idata* s) { return ReadMem16Item(s, 0, &timeOutWords[0]); }, 1000, true},
        TimeOutCase{"SetBaudrateReq700", [](Idata* s) { return SetBaudrateReq(s, 115200); }, 1000, true},
        TimeOutCase{"ReadProgMem16Req1500", [](Idata* s) { return ReadProgMem16Req(s, 0, 2, timeOutWords); }, 1000,
                    false},
        TimeOutCase{"FillMem16Req1500", [](Idata* s) { return FillMem16Req(s, 0, 0x800, 0xFFFF); }, 1000, false},
        TimeOutCase{"FlashEraseReq205000", [](Idata* s) { return FlashEraseReq(s, 0, 0x30); }, 1600, false},
        TimeOutCase{"JumpToAddrReq205000", [](Idata* s) { return JumpToAddrReq(s, 0x80000); }, 1600, false}));

TEST(LoaderPrimitivesTest, TimersCoverTheirExchanges) {
    PortSession port;
    ScriptedLoader loader(port.peer(), [](const Payload& request) -> std::optional<Payload> {
        // Long enough to stand out from the overhead of an exchange, which the bounds below depend
        // on.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        switch (request[0]) {
        case PROG_FLASH_REQ: return Mem(18, 0, 1, {1});
        case FLASH_ERASE_REQ: return Cat(Cat({22}, Le32(0)), {1});
        default: return Cat(Cat(Cat({20}, Le32(0)), Le32(2)), Le32(0));
        }
    });
    Idata* s = port.session();
    const uint16_t word = 0;
    uint32_t value = 0;
    ASSERT_EQ(ProgFlashReq(s, 0, 1, &word), RESULT_SUCCESS);
    ASSERT_EQ(FlashEraseReq(s, 0, 0x30), RESULT_SUCCESS);
    ASSERT_EQ(CalcCrc32Req(s, 0, 2, &value), RESULT_SUCCESS);
    // The second erase comes after a CRC exchange, so its time has to be added to the first one's
    // and not replace it.
    ASSERT_EQ(FlashEraseReq(s, 0, 0x30), RESULT_SUCCESS);
    // Each timer holds its own exchanges only: one, two and one of about 100 ms.
    EXPECT_GE(GetAccumulatedTime(s, ACCUMULATED_WRITE_TIME), 95u);
    // The upper bound stays below 200 ms, so a second exchange counted here by mistake would be
    // noticed. The lower bounds allow 5 ms for rounding.
    EXPECT_LT(GetAccumulatedTime(s, ACCUMULATED_WRITE_TIME), 195u);
    EXPECT_GE(GetAccumulatedTime(s, ACCUMULATED_ERASE_TIME), 195u);
    EXPECT_LT(GetAccumulatedTime(s, ACCUMULATED_ERASE_TIME), 295u);
    EXPECT_GE(GetAccumulatedTime(s, ACCUMULATED_CRC_TIME), 95u);
    EXPECT_LT(GetAccumulatedTime(s, ACCUMULATED_CRC_TIME), 195u);
}

}  // namespace
