/*
 * Plays a handset on the master side of a pseudo-terminal. One thread reads what the tool sends,
 * logs it raw, hands it to the loader model and the frame parser, and writes the queued output
 * when it is due. Tests call the public methods from their own thread; mutex_ guards the rules,
 * the logs and the queue between the two, and changed_ wakes the waiting calls. Enqueue,
 * EnqueueAll, StoreIpei, Parse and FrameComplete take no lock themselves and must run with mutex_
 * held.
 */
#include "SimHandset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// A frame that stops for this long is dropped.
constexpr auto FrameGap = std::chrono::milliseconds(500);

// The sum modulo 256: the cast keeps the low byte.
uint8_t Sum(Bytes::const_iterator first, Bytes::const_iterator last) {
    return static_cast<uint8_t>(std::accumulate(first, last, 0u));
}

bool EndsWith(const Bytes& bytes, const Bytes& tail) {
    // The size test must come first, or the start of the comparison would lie before the first
    // byte.
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

}  // namespace

// A negative mailLengthByte stands for the fitting value, mail size + 1; any other goes out as
// given, even if it does not fit the mail. No checksum follows the mail here, unlike in the two
// frames below.
Bytes SimHandset::ReplyFrame(const Bytes& mail, uint8_t header1, uint8_t header2, int mailLengthByte) {
    Bytes frame = {0xFF, 0xFF, 0x4D, 0x03, static_cast<uint8_t>(mail.size() + 3), header1, header2,
                   static_cast<uint8_t>(mailLengthByte < 0 ? mail.size() + 1 : mailLengthByte)};
    frame.insert(frame.end(), mail.begin(), mail.end());
    return frame;
}

// The length byte counts D2, 00, the mail length byte and the mail, and the sum covers the same
// bytes. Mail BB 0C gives FF FF 4D 10 05 D2 00 03 BB 0C 9C.
Bytes SimHandset::MailFrame(const Bytes& mail) {
    Bytes frame = {0xFF, 0xFF, 0x4D, 0x10, static_cast<uint8_t>(mail.size() + 3), 0xD2, 0x00,
                   static_cast<uint8_t>(mail.size() + 1)};
    frame.insert(frame.end(), mail.begin(), mail.end());
    frame.push_back(Sum(frame.begin() + 5, frame.end()));
    return frame;
}

// Command C0 without parameters gives FF FF 4D 0F 02 04 C0 C4.
Bytes SimHandset::CommandFrame(uint8_t command, const Bytes& parameters) {
    Bytes frame = {0xFF, 0xFF, 0x4D, 0x0F, static_cast<uint8_t>(parameters.size() + 2), 0x04, command};
    frame.insert(frame.end(), parameters.begin(), parameters.end());
    frame.push_back(Sum(frame.begin() + 5, frame.end()));
    return frame;
}

// The thread starts at once and uses the other members, so they must be constructed before
// thread_.
SimHandset::SimHandset() : thread_([this] { Run(); }) {}

// Output still queued is dropped: SendDue and WriteAll stop at the flag. The lock must be released
// before the join, as the thread needs it to see stop_.
SimHandset::~SimHandset() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void SimHandset::Answer(const Bytes& requestPrefix, const Bytes& replyMail) {
    std::lock_guard lock(mutex_);
    // A rule with the same prefix is replaced, so no two rules share a prefix and the choice of
    // the longest match has no ties.
    auto same = std::find_if(answers_.begin(), answers_.end(), [&](const AnswerRule& r) { return r.prefix == requestPrefix; });
    if (same != answers_.end()) same->reply = replyMail;
    else answers_.push_back({requestPrefix, replyMail});
}

// While this is on, a good BB 12 mail changes the stored BB 0C reply, so a later query reads back
// the new number.
void SimHandset::SetStoreIpei(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    storeIpei_ = on;
}

void SimHandset::StoreIpei(const Bytes& mail) {
    if (mail.size() < 7) return;
    for (AnswerRule& rule : answers_) {
        // The all-info reply: BB 0C, the 5 IPEI bytes, then the IPEI text.
        if (rule.prefix != Bytes{0xBB, 0x0C} || rule.reply.size() < 2 + 5 + 13) continue;
        std::copy(mail.begin() + 2, mail.begin() + 7, rule.reply.begin() + 2);
        // The five bytes hold 4 unused bits, 16 bits of emc and 20 bits of psn. 00 12 34 56 78
        // gives 0x123 and 0x45678, so the text is "00291 0284280".
        const unsigned emc = ((mail[2] & 0x0Fu) << 12) | (mail[3] << 4) | (mail[4] >> 4);
        const unsigned psn = ((mail[4] & 0x0Fu) << 16) | (mail[5] << 8) | mail[6];
        char text[14];
        std::snprintf(text, sizeof text, "%05u %07u", emc, psn);
        // Copies the 13 characters without the closing zero, right behind the five bytes.
        std::copy(text, text + 13, rule.reply.begin() + 7);
    }
}

void SimHandset::ClearAnswers() {
    std::lock_guard lock(mutex_);
    answers_.clear();
}

void SimHandset::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void SimHandset::SetAnswerDelay(int ms) {
    std::lock_guard lock(mutex_);
    answerDelayMs_ = ms;
}

// The delay counts from this moment or from the end of the previous write, whichever is later;
// SendDue works that out.
void SimHandset::Enqueue(Bytes bytes, int delayMs) { outgoing_.push_back({std::move(bytes), delayMs, Clock::now()}); }

void SimHandset::EnqueueAll(std::vector<SimLoader::Output> outputs) {
    for (SimLoader::Output& output : outputs) Enqueue(std::move(output.bytes), output.delayMs);
}

void SimHandset::TickLoader() {
    // Runs before the lock is taken; only queueing the outputs needs it.
    std::vector<SimLoader::Output> outputs = loader_.Tick(pty_.lineRate());
    if (outputs.empty()) return;
    std::lock_guard lock(mutex_);
    EnqueueAll(std::move(outputs));
}

void SimHandset::SendReply(const Bytes& mail) { SendRaw(ReplyFrame(mail)); }

void SimHandset::SendDebugText(const std::string& text) { SendRaw(Bytes(text.begin(), text.end())); }

void SimHandset::SendRaw(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    Enqueue(bytes, 0);
}

// Ten bytes in pieces of 4 go out as 4, 4 and 2, with the pause before the second and third. All
// pieces are queued under one lock, so no other output gets between them. A piece size of 0 counts
// as 1, or the loop would not advance.
void SimHandset::SendInPieces(const Bytes& bytes, std::size_t pieceSize, int pauseMs) {
    std::lock_guard lock(mutex_);
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + pieceSize));
        Enqueue(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), end), at == 0 ? 0 : pauseMs);
    }
}

bool SimHandset::WaitUntilSent(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: SendDue removes an entry before writing it, and writing_
    // covers that time.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outgoing_.empty() && !writing_; });
}

// A break has no bytes, so it is logged as a frame with empty contents and a good checksum, and it
// counts in WaitForFrames.
void SimHandset::RecordBreak() {
    const unsigned rate = pty_.lineRate();
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    frames_.push_back({ReceivedFrame::Kind::Break, {}, {}, true, rate, now, now});
    changed_.notify_all();
}

std::vector<ReceivedFrame> SimHandset::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool SimHandset::WaitForFrames(std::size_t n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
}

Bytes SimHandset::RawBytes() const {
    std::lock_guard lock(mutex_);
    Bytes all;
    for (const RawChunk& chunk : rawLog_) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
    return all;
}

std::vector<RawChunk> SimHandset::RawLog() const {
    std::lock_guard lock(mutex_);
    return rawLog_;
}

bool SimHandset::WaitForRawBytes(std::size_t n, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return rawCount_ >= n; });
}

// A frame received in part is kept and is logged once its remaining bytes come.
void SimHandset::ClearReceived() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    rawLog_.clear();
    rawCount_ = 0;
}

void SimHandset::Run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        // Taken before the read: when it finds nothing, nothing was sent before this moment.
        const auto readStart = Clock::now();
        // The wait of at most 2 ms also paces the loop, so loader ticks and due output are served
        // without incoming bytes.
        Bytes chunk = pty_.read(4096, 2);
        if (chunk.empty())
            lineSeenEmpty_ = readStart;
        else
            ReceiveChunk(chunk);
        TickLoader();
        SendDue();
    }
}

void SimHandset::ReceiveChunk(const Bytes& chunk) {
    const unsigned rate = pty_.lineRate();
    std::lock_guard lock(mutex_);
    // Checked only when new bytes arrive, against the time of the previous chunk.
    if (!partial_.empty() && Clock::now() - lastByte_ > FrameGap) {
        partial_.clear();  // the rest of that frame never came
        expected_ = 0;
    }
    rawLog_.push_back({chunk, rate});
    rawCount_ += chunk.size();
    // Asked before Receive runs, so nothing the loader does with this chunk can change how the
    // same chunk is treated.
    const bool framesOnLine = loader_.FramesOnLine(rate);
    if (loader_.TakesBytes()) EnqueueAll(loader_.Receive(chunk, rate));
    if (framesOnLine) for (uint8_t byte : chunk) Parse(byte, rate);
    lastByte_ = Clock::now();
    changed_.notify_all();
}

void SimHandset::SendDue() {
    std::unique_lock lock(mutex_);
    while (!outgoing_.empty() && !stop_) {
        const Outgoing& next = outgoing_.front();
        // If a piece with a 30 ms pause was queued at 0 and the one before it was written at 50,
        // it goes out at 80. An entry not yet due also holds back those behind it, which keeps the
        // order.
        const auto reference = std::max(next.queuedAt, lastSent_);
        if (Clock::now() < reference + std::chrono::milliseconds(next.delayMs)) break;
        Bytes bytes = std::move(outgoing_.front().bytes);
        outgoing_.pop_front();
        writing_ = true;
        // WriteAll takes mutex_ itself and may wait long for the tool to read, so the lock must
        // not be held here.
        lock.unlock();
        WriteAll(bytes);
        lock.lock();
        writing_ = false;
        lastSent_ = Clock::now();
        changed_.notify_all();
    }
}

// Writes to the master side; gives up when the handset is being stopped, so a tool that
// never reads cannot hold the thread.
void SimHandset::WriteAll(const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(pty_.masterFd(), bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        // A full buffer or an interrupted call leads to a wait of up to 20 ms and a look at stop_;
        // any other error drops the rest.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{pty_.masterFd(), POLLOUT, 0};
        ::poll(&p, 1, 20);
        std::lock_guard lock(mutex_);
        if (stop_) return;
    }
}

// Between frames a window of the last four bytes, the longest start pattern, is searched, so other
// text on the line is skipped. Once a start is found, bytes are collected until the expected
// length is reached.
void SimHandset::Parse(uint8_t byte, unsigned rate) {
    if (partial_.empty()) {
        window_.push_back(byte);
        if (window_.size() > 4) window_.erase(window_.begin());
        if (EndsWith(window_, {0xFE, 0xE5})) {
            partial_ = {0xFE, 0xE5};
            expected_ = 5;
        } else if (EndsWith(window_, {0xFF, 0xFF, 0x4D, 0x10}) || EndsWith(window_, {0xFF, 0xFF, 0x4D, 0x0F})) {
            partial_ = window_;
            expected_ = 0;  // known once N has come
        } else {
            return;
        }
        window_.clear();
        partialRate_ = rate;
        partialAt_ = Clock::now();
        // The last time the line was found empty, so the frame's first bytes were sent no earlier.
        partialSentAfter_ = lineSeenEmpty_;
        return;
    }
    partial_.push_back(byte);
    // Five bytes up to the length byte, as many as it says, and one for the sum: length 2 makes a
    // frame of 8 bytes.
    if (expected_ == 0 && partial_.size() == 5) expected_ = 6 + partial_[4];
    if (expected_ != 0 && partial_.size() == expected_) FrameComplete();
}

void SimHandset::FrameComplete() {
    ReceivedFrame frame{ReceivedFrame::Kind::Pic, partial_, {}, false, partialRate_, partialAt_, partialSentAfter_};
    partial_.clear();
    expected_ = 0;
    const Bytes& raw = frame.raw;
    if (raw[0] == 0xFE) {
        frame.payload.assign(raw.begin() + 2, raw.begin() + 4);
        // The fifth byte is the XOR of the first four: FE E5 01 00 needs 1A.
        frame.checksumOk = (raw[0] ^ raw[1] ^ raw[2] ^ raw[3]) == raw[4];
        if (frame.checksumOk) loader_.PicCommand(frame.payload[0]);
    } else {
        const std::size_t n = raw[4];
        frame.kind = raw[3] == 0x10 ? ReceivedFrame::Kind::Mail : ReceivedFrame::Kind::Command;
        // A mail frame carries D2 00 M before its mail, a command frame 04 before its command.
        const std::size_t skip = frame.kind == ReceivedFrame::Kind::Mail ? 3 : 1;
        // A length too short for the header bytes leaves the payload empty.
        if (n > skip) frame.payload.assign(raw.begin() + 5 + skip, raw.begin() + 5 + n);
        frame.checksumOk = Sum(raw.begin() + 5, raw.begin() + 5 + n) == raw[5 + n];
    }
    if (frame.kind == ReceivedFrame::Kind::Command && frame.checksumOk && frame.payload == Bytes{0xC0})
        loader_.LoaderStartFrame();
    if (frame.kind == ReceivedFrame::Kind::Mail && frame.checksumOk && storeIpei_ && frame.payload.size() >= 2 &&
        frame.payload[0] == 0xBB && frame.payload[1] == 0x12)
        StoreIpei(frame.payload);
    if (frame.kind == ReceivedFrame::Kind::Mail && frame.checksumOk && !silent_) {
        const AnswerRule* best = nullptr;
        // The longest matching prefix wins: with rules for BB and BB 0C, mail BB 0C 01 gets the
        // reply of the second. An empty prefix matches every mail.
        for (const AnswerRule& rule : answers_) {
            const bool matches = rule.prefix.size() <= frame.payload.size() &&
                                 std::equal(rule.prefix.begin(), rule.prefix.end(), frame.payload.begin());
            if (matches && (!best || rule.prefix.size() > best->prefix.size())) best = &rule;
        }
        if (best) Enqueue(ReplyFrame(best->reply), answerDelayMs_);
    }
    // Frames with a bad checksum are logged too, though nothing acts on them. The move must come
    // last, as the steps above still read the frame.
    frames_.push_back(std::move(frame));
}

}  // namespace sim
