// The flash handler's state machine driven directly: a fake host plays the port, the timers,
// the windows and a handset (boot ROM and loader) that answers at once. Time-outs fire when
// nothing is left to receive. The handset frames with the simulator's own loader framing, so
// that the tool's framing is checked, not copied.

#include "Flashhandler.h"
#include "LoaderFraming.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// What the tool sends at 115200 to a running handset to get it into its loader. The fake handset
// looks for exactly these eight bytes, and the tests compare the tool's output with them.
const Bytes EnterLoader = {0xFF, 0xFF, 0x4D, 0x0F, 0x02, 0x04, 0xC0, 0xC4};

// Plays the handset's side of the line. It reaches the loader in one of two ways: through the boot
// ROM at 19200, which takes the boot code, or from the running state when EnterLoader arrives at
// 115200. Loader commands count only at 460800. The fault fields are set before a run; the fields
// after them record what arrived, for the test to check.
class FakeHandset {
public:
    // Faults.
    bool bootRomSilent = false;
    bool loaderSilent = false;
    bool badChecksum = false;
    int bootChars = 6;
    std::map<int, Bytes> blockReplies;     // block number -> reply payload instead of p, n, 06
    // Only the presence of a block number counts here; the value stored with it is not read.
    std::map<int, bool> blockSilent;       // block number -> no reply
    std::map<uint8_t, Bytes> commandReplies;  // command letter -> reply payload instead of the normal one
    std::map<uint8_t, int> ignoreCount;    // command letter -> how many of them go unanswered first
    int pageFail = -1;                     // page answered with q
    uint8_t pageFailLetter = 'q';

    // What it saw.
    std::vector<int> blocks;
    std::vector<int> pages;
    // Keyed by order of arrival, not by block number: after firmware blocks 0 to 3, audio block 48
    // is entry 4.
    std::map<int, Bytes> blockData;
    std::string commands;
    Bytes bootCode;
    int rate = 0;

    // Called on each successful opening of the port. The boot characters come only at 19200 and
    // only while the handset is still in its boot ROM, so a later opening at another rate brings
    // none.
    void Opened(int lineRate, std::deque<uint8_t>& out)
    {
        rate = lineRate;
        if (lineRate == 19200 && mode_ == Mode::BootRom && !bootRomSilent)
            out.insert(out.end(), static_cast<std::size_t>(bootChars), 0x02);
    }

    // Answers go into out during the call itself. The tool sees them only when Drive hands them
    // over, so a write never re-enters the handler.
    void Received(const uint8_t* bytes, std::size_t count, std::deque<uint8_t>& out)
    {
        for (std::size_t i = 0; i < count; ++i)
            Byte(bytes[i], out);
    }

private:
    enum class Mode { BootRom, BootLength, BootCode, BootAck, Loader, Application };
    // Nothing sets this back to the boot ROM, so each further run needs a new handset.
    Mode mode_ = Mode::BootRom;
    Bytes pending_;
    sim::LoaderDeframer receiver_;

    void Byte(uint8_t byte, std::deque<uint8_t>& out)
    {
        switch (mode_) {
        case Mode::BootRom:
            // 0x01 at 19200 announces the boot code; its length follows in two bytes.
            if (rate == 19200 && byte == 0x01) {
                mode_ = Mode::BootLength;
                pending_.clear();
            } else if (rate == 115200) {
                pending_.push_back(byte);
                // Only the last eight bytes are compared, so anything sent earlier at this rate
                // does no harm. With loaderSilent the handset stays where it is and ignores all
                // later commands.
                if (pending_.size() >= EnterLoader.size() &&
                    Bytes(pending_.end() - 8, pending_.end()) == EnterLoader && !loaderSilent)
                    mode_ = Mode::Loader;
            }
            return;
        case Mode::BootLength:
            pending_.push_back(byte);
            if (pending_.size() == 2) {
                mode_ = Mode::BootCode;
                // The length comes low byte first: 0x58, 0x06 is 0x0658, or 1624 bytes.
                expected_ = pending_[0] | pending_[1] << 8;
                bootCode.clear();
                out.push_back(0x06);
            }
            return;
        case Mode::BootCode: {
            bootCode.push_back(byte);
            if (static_cast<int>(bootCode.size()) < expected_)
                return;
            // The answer to the boot code is the exclusive-or of all its bytes. badChecksum flips
            // the lowest bit, which is sure to make it differ.
            uint8_t x = 0;
            for (uint8_t b : bootCode)
                x ^= b;
            out.push_back(badChecksum ? static_cast<uint8_t>(x ^ 1) : x);
            mode_ = Mode::BootAck;
            return;
        }
        case Mode::BootAck:
            // The loader starts only after the host has accepted the checksum with 0x06.
            if (byte == 0x06)
                mode_ = Mode::Loader;
            return;
        case Mode::Loader:
            // Bytes sent at another rate never reach the receiver, so a tool that forgets to
            // change the rate gets no answer.
            if (rate == 460800 && receiver_.Take(byte))
                Command(receiver_.Payload(), out);
            return;
        case Mode::Application: return;
        }
    }

    void Reply(const Bytes& payload, std::deque<uint8_t>& out)
    {
        const Bytes frame = sim::LoaderFrame(payload);
        out.insert(out.end(), frame.begin(), frame.end());
    }

    void Command(const Bytes& payload, std::deque<uint8_t>& out)
    {
        const uint8_t letter = payload[0];
        // Recorded before any fault is applied, so commands that go unanswered are counted as
        // well.
        commands += static_cast<char>(letter);
        if (ignoreCount[letter] > 0) {
            --ignoreCount[letter];
            return;
        }
        // A reply set here takes the place of the whole switch. For D or P that would also skip
        // recording the page or the block; use pageFail or blockReplies for those.
        if (auto special = commandReplies.find(letter); special != commandReplies.end())
            return Reply(special->second, out);
        switch (letter) {
        case 'C': return Reply({'c', 'S', 'C', '4', 0x00, 0x21}, out);
        case 'T': return Reply({'t', 0x05, 0x01, 0x02, 0x03}, out);
        case 'E': return Reply({'e'}, out);
        case 'R': return Reply({'r'}, out);
        case 'D': {
            // The page number comes low byte first: 0x80, 0x01 is page 384 - 0 x 0, that is 0x180.
            const int page = payload[1] | payload[2] << 8;
            pages.push_back(page);
            return Reply({page == pageFail ? pageFailLetter : static_cast<uint8_t>('d')}, out);
        }
        case 'P': {
            const int block = payload[1];
            const int n = payload[2] | payload[3] << 8;
            // A program command is the letter, the block number, a two-byte data length, the data
            // and a two-byte sum, low bytes first. The sum runs from the block number to the last
            // data byte and leaves out the letter and itself, hence the indexes 1 to 3 + n and the
            // payload size of n + 6. These checks run for every block of every test.
            uint16_t sum = 0;
            for (int i = 1; i < 4 + n; ++i)
                sum = static_cast<uint16_t>(sum + payload[static_cast<std::size_t>(i)]);
            EXPECT_EQ(payload.size(), static_cast<std::size_t>(n + 6));
            EXPECT_EQ(payload[4 + n] | payload[5 + n] << 8, sum) << "block " << block;
            blocks.push_back(block);
            blockData[static_cast<int>(blocks.size()) - 1] = Bytes(payload.begin() + 4, payload.begin() + 4 + n);
            // The block is already recorded at this point: a silent block counts as received, and
            // only its reply is missing.
            if (blockSilent.count(block))
                return;
            if (auto special = blockReplies.find(block); special != blockReplies.end())
                return Reply(special->second, out);
            return Reply({'p', static_cast<uint8_t>(block), 0x06}, out);
        }
        default: return;
        }
    }

    int expected_ = 0;
};

// Stands in for everything the handler needs from the tool. Port output goes straight to the
// handset, whose answers wait in incoming; timers are only noted. Drive turns both into events, so
// no test waits for real time.
class FakeHost : public FlashHost {
public:
    FakeHandset handset;
    std::deque<uint8_t> incoming;
    bool portOpen = false;
    bool openFails = false;
    int portRate = 0;
    // Every attempt is listed, including those that fail.
    std::vector<int> opens;
    int timerMs = -1;  // -1: not armed
    std::vector<int> arms;
    bool comportTimer = false;
    // Starts as true, so that finding it false after a run proves that the handler switched it
    // off.
    bool flashMode = true;
    bool connect = false;
    bool firmwareAndAudio = false;
    std::vector<std::string> log;
    int progressMaximum = 100;
    int progressPosition = 0;
    std::vector<int> positions;
    int answer = true;
    std::vector<std::string> questions;
    Bytes bootCode = Bytes(1624, 0);
    Bytes written;  // every byte written, in order

    // Bytes not yet delivered are lost with the port, so an old answer cannot turn up after the
    // port is opened at a new rate.
    void ClosePort() override { portOpen = false; incoming.clear(); }
    bool OpenPort(int rate) override
    {
        opens.push_back(rate);
        portRate = rate;
        portOpen = !openFails;
        if (portOpen)
            handset.Opened(rate, incoming);
        return portOpen;
    }
    void WritePort(const uint8_t* bytes, std::size_t count) override
    {
        // Bytes for a closed port vanish and are not listed in written. A test that skips the
        // start of a run must set portOpen itself.
        if (!portOpen)
            return;
        written.insert(written.end(), bytes, bytes + count);
        handset.Received(bytes, count, incoming);
    }
    void StartStateTimer(int ms) override { timerMs = ms; arms.push_back(ms); }
    void StopStateTimer() override { timerMs = -1; }
    void SetComportTimer(bool running) override { comportTimer = running; }
    void SetFlashMode(bool on) override { flashMode = on; }
    bool ConnectChecked() override { return connect; }
    bool FirmwareAndAudio() override { return firmwareAndAudio; }
    const uint8_t* BootCode() override { return bootCode.data(); }
    void Log(const std::string& line) override { log.push_back(line); }
    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override { progressPosition = position; positions.push_back(position); }
    int ProgressMaximum() override { return progressMaximum; }
    bool AskYesNo(const std::string& text) override { questions.push_back(text); return answer; }
    void Pause(int) override {}
};

// Delivers the handset's bytes while the poll runs; fires the time-out when nothing is left;
// stops when the run has ended or after a limit of events.
void Drive(FlashHandler& handler, FakeHost& host, int limit)
{
    // Waiting bytes go first, so a time-out can never overtake an answer that has already arrived.
    // Bytes are delivered only while the handler keeps the comport timer on.
    while (handler.Running() && limit-- > 0) {
        if (!host.incoming.empty() && host.comportTimer) {
            const uint8_t byte = host.incoming.front();
            host.incoming.pop_front();
            handler.DispatchFlashEvent(FlashEventByte, byte);
        } else if (host.timerMs >= 0) {
            // The timer fires once. It is cleared before the dispatch because the handler may arm
            // it again during that call.
            host.timerMs = -1;
            handler.DispatchFlashEvent(FlashEventTimeout, 0);
        } else {
            break;
        }
    }
}

class FlashHandlerTest : public ::testing::Test {
protected:
    FlashHandlerTest()
    {
        // A changing pattern instead of zeros, so that a lost or shifted byte shows in the
        // comparison.
        for (std::size_t i = 0; i < host.bootCode.size(); ++i)
            host.bootCode[i] = static_cast<uint8_t>(i * 7 + 3);
    }

    void Start()
    {
        // Sets the idle state first, as the start event is meant for a handler with no run in
        // progress.
        handler.FlashState = FlashStateIdle;
        handler.DispatchFlashEvent(FlashEventStart, 0);
    }
    void Run(int limit = 2000000) { Drive(handler, host, limit); }
    bool Logged(const std::string& line) const
    {
        // Compares whole lines, so a line that merely begins with the text does not count.
        return std::find(host.log.begin(), host.log.end(), line) != host.log.end();
    }
    void Firmware(std::size_t length)
    {
        firmware.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            firmware[i] = static_cast<uint8_t>(i * 31 + 1);
        // The handler gets a bare pointer into the vector. It is set after the resize, which may
        // move the data, and the vector must not change during a run.
        handler.FirmwareData = firmware.data();
        handler.FirmwareLength = static_cast<int32_t>(length);
    }
    void Audio(int32_t length)
    {
        // Fills the whole image whatever the length, so bytes past AudioLength would be noticed if
        // they were sent. As 251 does not divide 8192, the second block starts with 160 and not
        // with 0, which tells the blocks apart.
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<uint8_t>(i % 251);
        handler.AudioImage = audio.data();
        handler.AudioLength = length;
    }

    FakeHost host;
    FlashHandler handler{&host};
    Bytes firmware;
    Bytes audio = Bytes(0x40000, 0xFF);
};

TEST_F(FlashHandlerTest, FirmwareAndAudioThroughTheBootRom)
{
    host.firmwareAndAudio = true;
    // Three full blocks and one of 100 bytes make firmware blocks 0 to 3. Audio blocks are
    // numbered from 48, and its two full blocks are followed by an empty one, 50. That gives the
    // seven P commands between the erase and the reset.
    Firmware(3 * 8192 + 100);
    Audio(2 * 8192);
    Start();
    Run();

    EXPECT_EQ(host.handset.bootCode, host.bootCode);
    EXPECT_EQ(host.handset.commands, "EPPPPPPPR");
    EXPECT_EQ(host.handset.blocks, (std::vector<int>{0, 1, 2, 3, 48, 49, 50}));
    Bytes programmed;
    for (int i = 0; i < 4; ++i)
        programmed.insert(programmed.end(), host.handset.blockData[i].begin(), host.handset.blockData[i].end());
    EXPECT_EQ(programmed, firmware);
    EXPECT_EQ(host.handset.blockData[6].size(), 0u);  // 2 x 8192 audio bytes end with an empty block
    EXPECT_EQ(host.opens, (std::vector<int>{19200, 460800}));
    EXPECT_EQ(host.progressMaximum, 80);
    // The position follows the block numbers, so it jumps from 3 to 49, and it ends at the maximum
    // of 80, which is 48 + 32.
    EXPECT_EQ(host.positions, (std::vector<int>{0, 1, 2, 3, 49, 50, 80}));
    EXPECT_EQ(host.log.front(), "Finished downloading boot code checksum ok");
    for (const char* line : {"Start Flash erased", "Flash erased", "Sending block[0] ", "Sending block[3] ",
                             "Program firmware success", "Program Audio Samples", "Sending block[48] ",
                             "Program Audio flash success"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_FALSE(handler.Running());
    EXPECT_FALSE(host.flashMode);
    EXPECT_FALSE(host.portOpen);
    EXPECT_FALSE(host.comportTimer);
}

TEST_F(FlashHandlerTest, AudioOnlyErasesThePromptPagesFirst)
{
    handler.AudioOnly = true;
    host.connect = true;
    // One full block and five bytes: block 48 carries 8192 bytes and block 49 the rest. Before
    // them the handler erases page by page, 192 to 383, instead of sending the E command.
    Audio(8192 + 5);
    Start();
    Run();

    std::vector<int> pages;
    for (int page = 192; page < 384; ++page)
        pages.push_back(page);
    EXPECT_EQ(host.handset.pages, pages);
    EXPECT_EQ(host.handset.blocks, (std::vector<int>{48, 49}));
    EXPECT_EQ(host.handset.blockData[1], Bytes(audio.begin() + 8192, audio.begin() + 8192 + 5));
    // The maximum of 32 is the full image of 0x40000 bytes in blocks of 8192, not the length given
    // here. The positions count from the first audio block, so block 49 shows as 1.
    EXPECT_EQ(host.progressMaximum, 32);
    EXPECT_EQ(host.positions, (std::vector<int>{0, 1, 32}));
    EXPECT_TRUE(Logged("Erase Page[192] "));
    EXPECT_TRUE(Logged("Erase Page[383] "));
    EXPECT_TRUE(Logged("Pages erased"));
    EXPECT_TRUE(Logged("Program Audio flash success"));
    // Connect ticked: the port is back at 115200 with the poll running.
    EXPECT_EQ(host.opens.back(), 115200);
    EXPECT_TRUE(host.portOpen);
    EXPECT_TRUE(host.comportTimer);
}

TEST_F(FlashHandlerTest, EmptyAudioImageSendsOnlyAnEmptyBlock)
{
    handler.AudioOnly = true;
    Audio(0);
    Start();
    Run();
    // Even with no audio, two blocks go out, and the first already carries no data.
    EXPECT_EQ(host.handset.blocks, (std::vector<int>{48, 49}));
    EXPECT_TRUE(host.handset.blockData[0].empty());
    EXPECT_TRUE(Logged("Program Audio flash success"));
}

TEST_F(FlashHandlerTest, BlockCountsAtTheBlockSize)
{
    struct Case {
        std::size_t length;
        std::vector<int> blocks;
    };
    // In these cases the number of blocks is the length divided by 8192, rounded down, plus one,
    // but at least two: 8193 gives 2 and 2 x 8192 gives 3. A length below one block therefore
    // still brings a block 1.
    const Case cases[] = {
        {0, {0, 1}}, {1, {0, 1}}, {8191, {0, 1}}, {8192, {0, 1}}, {8193, {0, 1}}, {2 * 8192, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // Each case needs a new host and handler, because the handset stays in its loader after a
        // run. Firmware() serves only the fixture's own handler, so the pointer and length are set
        // again on this one.
        FakeHost fresh;
        fresh.bootCode = host.bootCode;
        fresh.firmwareAndAudio = false;
        FlashHandler run(&fresh);
        Firmware(c.length);
        run.FirmwareData = firmware.data();
        run.FirmwareLength = static_cast<int32_t>(c.length);
        run.DispatchFlashEvent(FlashEventStart, 0);
        Drive(run, fresh, 1000000);
        EXPECT_EQ(fresh.handset.blocks, c.blocks) << c.length;
        EXPECT_NE(std::find(fresh.log.begin(), fresh.log.end(), "Program flash success"), fresh.log.end()) << c.length;
        EXPECT_EQ(fresh.progressMaximum, static_cast<int>(c.length / 8192));
    }
}

TEST_F(FlashHandlerTest, BootRomTakesTheSixthCharacter)
{
    Start();
    EXPECT_EQ(host.opens, (std::vector<int>{19200}));
    EXPECT_EQ(host.timerMs, 300);
    EXPECT_TRUE(host.comportTimer);
    // Throws away the handset's own boot characters, so that the test can feed them one at a time.
    host.incoming.clear();
    // Five boot characters with a stray 0x55 among them. The stray one neither counts nor starts
    // the count again, so nothing has been written yet.
    for (uint8_t byte : Bytes{0x02, 0x02, 0x55, 0x02, 0x02, 0x02}) {
        host.arms.clear();
        handler.DispatchFlashEvent(FlashEventByte, byte);
        // Other bytes do not re-arm the time-out.
        EXPECT_EQ(host.arms.size(), byte == 0x02 ? 1u : 0u);
    }
    EXPECT_TRUE(host.written.empty());
    host.arms.clear();
    handler.DispatchFlashEvent(FlashEventByte, 0x02);
    // 0x01 and the length of the boot code, 1624 or 0x0658, low byte first. The code itself has to
    // wait for the handset's acknowledgement.
    EXPECT_EQ(host.written, (Bytes{0x01, 0x58, 0x06}));
    EXPECT_EQ(handler.FlashState, FlashStateBootAck);
    EXPECT_EQ(host.arms, (std::vector<int>{3000}));
}

TEST_F(FlashHandlerTest, SilentBootRomAsksTheRunningHandsetForItsLoader)
{
    host.handset.bootRomSilent = true;
    handler.AudioOnly = true;
    Audio(100);
    Start();
    Run();
    EXPECT_TRUE(Logged("timeout on boot char(s) - try to put the device in boot mode"));
    // After the silence at 19200 the handler sends EnterLoader at 115200 and then opens the port
    // twice at 460800.
    EXPECT_EQ(host.opens, (std::vector<int>{19200, 115200, 460800, 460800}));
    EXPECT_EQ(Bytes(host.written.begin(), host.written.begin() + 8), EnterLoader);
    // C, then C again after the c reply, then T after the loader's second c.
    EXPECT_EQ(host.handset.commands.substr(0, 3), "CCT");
    // Two C replies are read in this run, and their lines differ by the trailing 6. As Logged
    // compares whole lines, neither check can stand in for the other.
    EXPECT_TRUE(Logged("CPU ID read SC4, revison [21]6"));
    EXPECT_TRUE(Logged("CPU ID read SC4, revison [21]"));
    EXPECT_TRUE(Logged("VAM Info read: loader version = 0x05, ver 01.02, cap 03"));
    EXPECT_EQ(host.handset.pages.size(), 192u);
    EXPECT_TRUE(Logged("Program Audio flash success"));
    // On this path the handset's own loader does the work, so no boot code is sent.
    EXPECT_TRUE(host.handset.bootCode.empty());
}

TEST_F(FlashHandlerTest, DoubledDleInARepliesPayloadCountsOnce)
{
    // Every field of the T reply is 0x10, so each goes on the line twice.
    host.handset.bootRomSilent = true;
    // The 0x02 after a doubled 0x10 is the hard part: a receiver that did not take DLEs in pairs
    // would see the start of a new frame here.
    host.handset.commandReplies['T'] = {'t', 0x10, 0x10, 0x02, 0x10};
    handler.AudioOnly = true;
    Audio(100);
    Start();
    Run();
    EXPECT_TRUE(Logged("VAM Info read: loader version = 0x10, ver 10.02, cap 10"));
    EXPECT_TRUE(Logged("Program Audio flash success"));
}

TEST_F(FlashHandlerTest, FewerThanSixBootCharactersTakeTheLoaderStartPath)
{
    // One character short of the six that the handler needs, so the boot characters time out as if
    // the boot ROM were silent.
    host.handset.bootChars = 5;
    host.handset.loaderSilent = true;
    Start();
    Run();
    EXPECT_TRUE(Logged("timeout on boot char(s) - try to put the device in boot mode"));
    // Twelve C commands byte by byte, then the run gives up.
    EXPECT_EQ(host.handset.commands, "");
    Bytes c = {0x10, 0x02, 0x43, 0x10, 0x03};
    Bytes expected = EnterLoader;
    for (int i = 0; i < 12; ++i)
        expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(host.written, expected);
    EXPECT_EQ(host.log.back(), "timeout on reading CPU id");
}

TEST_F(FlashHandlerTest, LoaderInfoQuestionAfterTheFourthT)
{
    for (bool yes : {true, false}) {
        FakeHost fresh;
        fresh.bootCode = host.bootCode;
        fresh.answer = yes;
        fresh.handset.bootRomSilent = true;
        // Far more than the handler's four attempts, so no T is ever answered.
        fresh.handset.ignoreCount['T'] = 100;
        FlashHandler run(&fresh);
        run.AudioOnly = true;
        Audio(10);
        run.AudioImage = audio.data();
        run.AudioLength = 10;
        run.DispatchFlashEvent(FlashEventStart, 0);
        Drive(run, fresh, 1000000);
        EXPECT_EQ(std::count(fresh.handset.commands.begin(), fresh.handset.commands.end(), 'T'), 4);
        ASSERT_EQ(fresh.questions.size(), 1u);
        EXPECT_EQ(fresh.questions[0], "Flash file and target may not match - do you want to continue?");
        EXPECT_NE(std::find(fresh.log.begin(), fresh.log.end(), "timeout on reading VAM Info id"), fresh.log.end());
        // Yes goes on to erase all 192 prompt pages and programs the audio; no ends the run before
        // the first page is touched.
        EXPECT_EQ(fresh.handset.pages.size(), yes ? 192u : 0u);
        EXPECT_EQ(std::find(fresh.log.begin(), fresh.log.end(), "Program Audio flash success") != fresh.log.end(), yes);
    }
}

// One fault and the line it must leave last in the log. The fault function changes the handset
// before the run starts.
struct FailureCase {
    const char* name;
    void (*fault)(FakeHandset&);
    bool audioOnly;
    const char* line;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// With firmware blocks 0 to 2, a fault on block 1 hits the middle of the run and one on block 2
// its end; the audio cases send blocks 48 and 49. In the middle a 0x15 is reported as NAK even
// when the block number is wrong, while a wrong number with 0x06 is a wrong response. A page reply
// of q or s is named in the log, and another letter is logged as a time-out.
const FailureCase FailureCases[] = {
    {"BadChecksum", [](FakeHandset& h) { h.badChecksum = true; }, false, "Boot code checksum error"},
    {"EraseSilent", [](FakeHandset& h) { h.ignoreCount['E'] = 1; }, false, "timeout on erase"},
    {"EraseWrongLetter", [](FakeHandset& h) { h.commandReplies['E'] = {'x'}; }, false, "Wrong response on erase"},
    {"BlockNak", [](FakeHandset& h) { h.blockReplies[1] = {'p', 1, 0x15}; }, false, "NAK from target"},
    {"BlockWrongNumberAck", [](FakeHandset& h) { h.blockReplies[1] = {'p', 2, 0x06}; }, false, "Wrong response on program"},
    {"BlockWrongNumberNak", [](FakeHandset& h) { h.blockReplies[1] = {'p', 2, 0x15}; }, false, "NAK from target"},
    {"BlockMissingReply", [](FakeHandset& h) { h.blockSilent[1] = true; }, false, "timeout on program flash"},
    {"LastFirmwareBlockWrongLetter", [](FakeHandset& h) { h.blockReplies[2] = {'x', 2, 0x06}; }, false,
     "Wrong response on program - flash failed"},
    // An empty reply is judged by nothing of the reply before it.
    {"LastFirmwareBlockEmptyReply", [](FakeHandset& h) { h.blockReplies[2] = {}; }, false,
     "Wrong response on program - flash failed"},
    {"BlockEmptyReply", [](FakeHandset& h) { h.blockReplies[1] = {}; }, false, "Wrong response on program"},
    {"LastFirmwareBlockSilent", [](FakeHandset& h) { h.blockSilent[2] = true; }, false, "timeout on program flash"},
    {"ResetWrongLetter", [](FakeHandset& h) { h.commandReplies['R'] = {'x'}; }, false, "Wrong response on reset command"},
    {"ResetSilent", [](FakeHandset& h) { h.ignoreCount['R'] = 1; }, false, "timeout on reset command"},
    {"PageRefusedQ", [](FakeHandset& h) { h.pageFail = 200; }, true, "Erase Page returned q"},
    {"PageRefusedS", [](FakeHandset& h) { h.pageFail = 383; h.pageFailLetter = 's'; }, true, "Erase Page returned s"},
    {"PageOtherLetter", [](FakeHandset& h) { h.pageFail = 250; h.pageFailLetter = 'z'; }, true, "Erase Page timeout"},
    {"AudioBlockNak", [](FakeHandset& h) { h.blockReplies[48] = {'p', 48, 0x15}; }, true, "NAK from target"},
    {"LastAudioBlockWrongLetter", [](FakeHandset& h) { h.blockReplies[49] = {'e'}; }, true,
     "Wrong response on program - flash failed"},
};

class FlashFailures : public FlashHandlerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FlashFailures, EndTheRunWithTheirLine)
{
    const FailureCase& c = GetParam();
    c.fault(host.handset);
    handler.AudioOnly = c.audioOnly;
    // With Connect ticked, a failed run too must end with the port open at 115200 and polling.
    host.connect = true;
    // Both images are set for every case; AudioOnly alone decides which one is sent.
    Firmware(2 * 8192 + 1);  // blocks 0, 1 and 2
    Audio(10);
    Start();
    Run();
    EXPECT_FALSE(handler.Running());
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back(), c.line);
    // Reset comes after the programming, so a run that fails there has already logged its success
    // line. In all other cases that line must be missing.
    const bool reachedReset = std::string(c.line).find("reset") != std::string::npos;
    EXPECT_EQ(Logged("Program flash success") || Logged("Program Audio flash success"), reachedReset);
    EXPECT_FALSE(host.flashMode);
    EXPECT_EQ(host.opens.back(), 115200);
    EXPECT_TRUE(host.comportTimer);
}

INSTANTIATE_TEST_SUITE_P(Faults, FlashFailures, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashHandlerTest, LastBlockReplyIsJudgedByItsLetterAlone)
{
    // A wrong block number and a 0x15, which would end the run in the middle. Firmware of 100
    // bytes makes block 1 the last one, where the letter p is enough.
    host.handset.blockReplies[1] = {'p', 9, 0x15};
    Firmware(100);
    Start();
    Run();
    EXPECT_TRUE(Logged("Program flash success"));
}

TEST_F(FlashHandlerTest, PortThatDoesNotOpenEndsTheRunAtOnce)
{
    host.openFails = true;
    // The run is over within the start event itself, so no events need to be driven. Nothing is
    // logged, but flash mode is still switched off.
    Start();
    EXPECT_FALSE(handler.Running());
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(host.flashMode);
    EXPECT_FALSE(host.comportTimer);
}

TEST_F(FlashHandlerTest, TimeOutInIdleIsIgnored)
{
    // Events that arrive with no run in progress change no state and do not open the port.
    handler.DispatchFlashEvent(FlashEventTimeout, 0);
    handler.DispatchFlashEvent(FlashEventByte, 0x02);
    EXPECT_EQ(handler.FlashState, FlashStateIdle);
    EXPECT_TRUE(host.opens.empty());
}

TEST_F(FlashHandlerTest, BlockFrameOnTheWire)
{
    // Firmware block 0 holding 01 02 03.
    firmware = {0x01, 0x02, 0x03};
    handler.FirmwareData = firmware.data();
    handler.FirmwareLength = 3;
    // Enters the run at the erase reply, so that the e frame fed below triggers the first block.
    // The port was never opened through the handset, which therefore stays quiet.
    handler.FlashState = FlashStateEraseReply;
    host.portOpen = true;
    host.comportTimer = true;
    for (uint8_t byte : Bytes{0x10, 0x02, 'e', 0x10, 0x03})
        handler.DispatchFlashEvent(FlashEventByte, byte);
    // The sum is 0 + 3 + 0 + 1 + 2 + 3 = 9: block number, length and data, without the letter
    // 0x50. The reply to a block then has 2000 ms to arrive.
    EXPECT_EQ(host.written, (Bytes{0x10, 0x02, 0x50, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0x09, 0x00, 0x10, 0x03}));
    EXPECT_EQ(host.arms.back(), 2000);
}

TEST_F(FlashHandlerTest, BytesOfAnUnfinishedReplyRearmTheByteTime)
{
    // The time allowed between bytes depends on the state: 1000 ms for a page erase, 300 for audio
    // blocks and 50 for the CPU id. The three bytes fed here only begin a frame, so no reply
    // completes and the state stays as set.
    handler.FlashState = FlashStatePageErase;
    handler.DispatchFlashEvent(FlashEventByte, 0x10);
    EXPECT_EQ(host.arms.back(), 1000);
    handler.FlashState = FlashStateProgramAudio;
    handler.DispatchFlashEvent(FlashEventByte, 0x02);
    EXPECT_EQ(host.arms.back(), 300);
    handler.FlashState = FlashStateReadCpuId;
    handler.DispatchFlashEvent(FlashEventByte, 'c');
    EXPECT_EQ(host.arms.back(), 50);
}

}  // namespace
