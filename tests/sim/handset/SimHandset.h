#pragma once
// A simulated MX7 handset on a pseudo-terminal. The tool under test opens PortPath() as its
// serial device. The handset runs its own thread: it records every frame it receives (mail
// frames FF FF 4D 10, command frames FF FF 4D 0F, board PIC frames FE E5) with the line rate
// at which it came and keeps a log of all raw bytes; it answers registered requests with
// reply frames FF FF 4D 03 and sends replies, debug text or any bytes on demand.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PseudoTerminal.h"
#include "SimLoader.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

struct ReceivedFrame {
    // Break: a line break, recorded through RecordBreak (no frame bytes).
    enum class Kind { Mail, Command, Pic, Break };
    Kind kind;
    Bytes raw;              // the whole frame as received
    Bytes payload;          // Mail: the mail; Command: command byte and parameters; Pic: command, value
    bool checksumOk;        // the frame's sum (or the PIC frame's XOR) matched
    unsigned lineRate;      // line rate when its first byte was read
    std::chrono::steady_clock::time_point at{};  // when its first byte was read
    // A moment at which the line was still seen empty: the frame was sent between this and `at`.
    std::chrono::steady_clock::time_point sentAfter{};
};

struct RawChunk {
    Bytes bytes;            // bytes as read in one go
    unsigned lineRate;      // line rate at that moment
};

class SimHandset {
public:
    SimHandset();   // creates the pseudo-terminal and starts the thread
    ~SimHandset();  // stops the thread
    SimHandset(const SimHandset&) = delete;
    SimHandset& operator=(const SimHandset&) = delete;

    // Device path that the tool opens.
    std::string PortPath() const { return pty_.slavePath(); }

    // Frame builders.
    // FF FF 4D 03, N, two header bytes, M, the mail; M defaults to the mail length + 1.
    static Bytes ReplyFrame(const Bytes& mail, uint8_t header1 = 0x00, uint8_t header2 = 0x00, int mailLengthByte = -1);
    // FF FF 4D 10, N, D2, 00, M, the mail, the sum: what the tool sends.
    static Bytes MailFrame(const Bytes& mail);
    // FF FF 4D 0F, N, 04, command, parameters, the sum.
    static Bytes CommandFrame(uint8_t command, const Bytes& parameters = {});

    // A received mail that starts with requestPrefix is answered with replyMail in a reply
    // frame (the last registration for the same prefix wins; the longest matching prefix is used).
    void Answer(const Bytes& requestPrefix, const Bytes& replyMail);
    void ClearAnswers();
    // Silent: registered answers are not sent (the handset only listens).
    void SetSilent(bool silent);
    // Delay between a request and its answer.
    void SetAnswerDelay(int ms);
    // While on, a set-IPEI mail BB 12 (five IPEI bytes, flag) changes the IPEI and its text in
    // the registered all-info answer (BB 0C), as a handset that stores the new IPEI at once.
    void SetStoreIpei(bool on);

    // On demand, sent by the handset's thread in order; each returns at once.
    void SendReply(const Bytes& mail);
    void SendDebugText(const std::string& text);
    void SendRaw(const Bytes& bytes);
    // Sends bytes in pieces of pieceSize with a pause of pauseMs before each further piece.
    void SendInPieces(const Bytes& bytes, std::size_t pieceSize, int pauseMs);
    // Waits until everything queued for sending has been written; false on time-out.
    bool WaitUntilSent(int timeoutMs);

    // A pseudo-terminal passes no break to its master side: a test that sees the tool put the
    // line into the break state records it here, in order with the received frames.
    void RecordBreak();

    // What was received.
    std::vector<ReceivedFrame> Frames() const;
    // Waits until at least n frames have been received; false on time-out.
    bool WaitForFrames(std::size_t n, int timeoutMs) const;
    // Every byte received, in order, and the same by reads with their line rates.
    Bytes RawBytes() const;
    std::vector<RawChunk> RawLog() const;
    // Waits until at least n raw bytes have been received; false on time-out.
    bool WaitForRawBytes(std::size_t n, int timeoutMs) const;
    // Forgets the received frames and bytes.
    void ClearReceived();

    // The chip's boot ROM and the tool's loader (see SimLoader.h).
    SimLoader& Loader() { return loader_; }

    // The pseudo-terminal itself, for its line settings.
    const PseudoTerminal& Terminal() const { return pty_; }

private:
    struct Outgoing {
        Bytes bytes;
        int delayMs;  // pause after the previous item was sent (or after queueing)
        std::chrono::steady_clock::time_point queuedAt;
    };
    struct AnswerRule {
        Bytes prefix;
        Bytes reply;
    };

    void Run();
    void ReceiveChunk(const Bytes& chunk);
    void SendDue();
    void WriteAll(const Bytes& bytes);
    void Parse(uint8_t byte, unsigned rate);
    void FrameComplete();
    void StoreIpei(const Bytes& setIpeiMail);
    void Enqueue(Bytes bytes, int delayMs);
    void EnqueueAll(std::vector<SimLoader::Output> outputs);
    void TickLoader();

    PseudoTerminal pty_;
    SimLoader loader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    bool silent_ = false;
    bool storeIpei_ = false;
    int answerDelayMs_ = 0;
    std::vector<AnswerRule> answers_;
    std::deque<Outgoing> outgoing_;
    bool writing_ = false;
    std::chrono::steady_clock::time_point lastSent_;
    std::vector<ReceivedFrame> frames_;
    std::vector<RawChunk> rawLog_;
    std::size_t rawCount_ = 0;

    // Frame parser state (handset thread only, under the mutex).
    Bytes window_;              // the last bytes while searching a frame start
    Bytes partial_;             // the frame being collected
    std::size_t expected_ = 0;  // its total length once known
    unsigned partialRate_ = 0;
    std::chrono::steady_clock::time_point partialAt_;
    std::chrono::steady_clock::time_point partialSentAfter_;
    std::chrono::steady_clock::time_point lineSeenEmpty_;  // start of the last read that found nothing
    std::chrono::steady_clock::time_point lastByte_;

    std::thread thread_;
};

}  // namespace sim
