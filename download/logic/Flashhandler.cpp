/*
 * Runs one flash download as a chain of states, each waiting for a byte, a reply frame or a
 * time-out. The boot path collects boot characters, sends the boot code, compares its XOR and goes
 * straight to erasing; when no boot characters come, the running application is asked for its
 * loader, which is queried first. After erasing, each acknowledged block triggers the next through
 * the shared BlockNumber, LastBlock and position fields. A routine that goes on waiting has to
 * leave the state timer running, since only its time-out reveals a lost reply. Failures and the
 * normal end both go through FinishFlash.
 */
#include "Flashhandler.h"

#include <cstdarg>
#include <cstdio>

FlashHandler* FlashHandlerInstance = nullptr;

namespace {

constexpr int BootRate = 19200;
constexpr int ApplicationRate = 115200;
constexpr int LoaderRate = 460800;

constexpr uint8_t BootChar = 0x02;
constexpr uint8_t BootStart = 0x01;
constexpr uint8_t Ack = 0x06;
constexpr uint8_t Nak = 0x15;

// Asks a running handset application to start its loader (command frame 0xC0).
const uint8_t EnterLoaderFrame[8] = {0xFF, 0xFF, 0x4D, 0x0F, 0x02, 0x04, 0xC0, 0xC4};

// Times in ms.
constexpr int BootCharTime = 300;
constexpr int BootAckTime = 3000;
constexpr int BootChecksumTime = 1000;
constexpr int AfterBootCodeTime = 500;
constexpr int AfterLoaderInfoTime = 100;
constexpr int EraseTime = 3000;
constexpr int BlockTime = 2000;
constexpr int PageTime = 1000;
constexpr int LoaderStartTime = 100;
constexpr int CpuIdRetryTime = 500;
constexpr int RetryPauseMs = 10;
// C is sent at most twelve times, T at most four times.
constexpr int CpuIdRetries = 10;
constexpr int LoaderInfoRetries = 2;

std::string Format(const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace

// A start takes effect in the idle state only, as no other routine reacts to it. Idle in turn
// drops bytes and time-outs, which matters because FinishFlash leaves the state timer alone and
// may reopen the port with polling on.
void FlashHandler::DispatchFlashEvent(int event, uint8_t byte)
{
    switch (FlashState) {
    case FlashStateIdle: return Idle(event);
    case FlashStateBootChars: return BootChars(event, byte);
    case FlashStateBootAck: return BootAck(event, byte);
    case FlashStateBootChecksum: return BootChecksum(event, byte);
    case FlashStateEraseStart: return EraseStart(event);
    case FlashStatePageEraseStart: return PageEraseStart(event);
    case FlashStateReopenLoader: return ReopenLoader(event);
    case FlashStateLoaderInfo:
    case FlashStateEraseReply:
    case FlashStateProgramFirmware:
    case FlashStateFirmwareDone:
    case FlashStateResetReply:
    case FlashStatePageErase:
    case FlashStateProgramAudio:
    case FlashStateAudioDone:
    case FlashStateReadCpuId: return FrameState(event, byte);
    default: return;
    }
}

// Serves success and failure alike. The port is closed before the optional reopening because a run
// leaves it at the boot or loader rate.
void FlashHandler::FinishFlash()
{
    FlashState = FlashStateIdle;
    Host->SetComportTimer(false);
    Host->SetFlashMode(false);
    Host->ClosePort();
    if (Host->ConnectChecked()) {
        Host->OpenPort(ApplicationRate);
        Host->SetComportTimer(true);
    }
}

void FlashHandler::Log(const std::string& line)
{
    Host->Log(line);
}

void FlashHandler::Reopen(int rate)
{
    Host->ClosePort();
    Host->OpenPort(rate);
}

void FlashHandler::Idle(int event)
{
    if (event != FlashEventStart)
        return;
    Host->ClosePort();
    BootCharCount = 0;
    if (Host->OpenPort(BootRate)) {
        FlashState = FlashStateBootChars;
        Host->StartStateTimer(BootCharTime);
        Host->SetComportTimer(true);
    } else {
        Host->ClosePort();
        FinishFlash();
    }
}

// Six boot characters are needed: with BootCharCount at 0 to 4 a character is only counted and
// gets a fresh 300 ms, and the one arriving at 5 starts the transfer. Other bytes neither count
// nor extend the time.
void FlashHandler::BootChars(int event, uint8_t byte)
{
    if (event == FlashEventByte) {
        if (byte != BootChar)
            return;
        if (BootCharCount < 5) {
            ++BootCharCount;
            Host->StartStateTimer(BootCharTime);
            return;
        }
        ++BootCharCount;
        Host->StopStateTimer();
        // The length goes out in two bytes, low byte first, so it must stay below 65536; 0x1234
        // would be sent as 01 34 12.
        const uint32_t length = BootCodeImageLength();
        const uint8_t start[3] = {BootStart, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        Host->WritePort(start, sizeof start);
        FlashState = FlashStateBootAck;
        Host->StartStateTimer(BootAckTime);
    } else if (event == FlashEventTimeout) {
        Log("timeout on boot char(s) - try to put the device in boot mode");
        // Silence at the boot rate may mean that the application is running, so the port moves to
        // its rate for the request; ReopenLoader takes over after 100 ms.
        Reopen(ApplicationRate);
        Host->WritePort(EnterLoaderFrame, sizeof EnterLoaderFrame);
        FlashState = FlashStateReopenLoader;
        Host->StartStateTimer(LoaderStartTime);
    }
}

void FlashHandler::BootAck(int event, uint8_t byte)
{
    if (event == FlashEventByte) {
        if (byte != Ack)
            return;
        // The bytes come from the host but the count from BootCodeImageLength, so the host's
        // buffer must hold at least that many.
        const uint8_t* code = Host->BootCode();
        const uint32_t length = BootCodeImageLength();
        // XOR over the code, kept for comparison with the chip's one-byte answer; the bytes 01 03
        // 07 would give 05.
        BootCodeChecksum = 0;
        for (uint32_t i = 0; i < length; ++i)
            BootCodeChecksum ^= code[i];
        Host->WritePort(code, length);
        FlashState = FlashStateBootChecksum;
        Host->StartStateTimer(BootChecksumTime);
    } else if (event == FlashEventTimeout) {
        Log("timeout on first ack char");
        FinishFlash();
    }
}

void FlashHandler::BootChecksum(int event, uint8_t byte)
{
    if (event == FlashEventByte) {
        if (byte != BootCodeChecksum) {
            Log("Boot code checksum error");
            FinishFlash();
            return;
        }
        Host->WritePort(&Ack, 1);
        // Neither start state sends at once: both wait for the time-out and then reopen the port
        // at the loader's rate, as it is still at 19200 here.
        FlashState = AudioOnly ? FlashStatePageEraseStart : FlashStateEraseStart;
        Host->StartStateTimer(AfterBootCodeTime);
        Log("Finished downloading boot code checksum ok");
    } else if (event == FlashEventTimeout) {
        Log("timeout on crc char");
        FinishFlash();
    }
}

void FlashHandler::EraseStart(int event)
{
    if (event != FlashEventTimeout)
        return;
    Reopen(LoaderRate);
    FlashState = FlashStateEraseReply;
    Log("Start Flash erased");
    SendCommand('E');
    Host->StartStateTimer(EraseTime);
}

void FlashHandler::PageEraseStart(int event)
{
    if (event != FlashEventTimeout)
        return;
    Reopen(LoaderRate);
    ErasePage = FirstErasePage;
    SendPageErase(ErasePage);
    FlashState = FlashStatePageErase;
    Host->StartStateTimer(PageTime);
}

// Sends nothing itself: the first C goes out when the 100 ms started here run out in the ReadCpuId
// state.
void FlashHandler::ReopenLoader(int event)
{
    if (event != FlashEventTimeout)
        return;
    Reopen(LoaderRate);
    FlashState = FlashStateReadCpuId;
    RetryCount = 0;
    Host->StartStateTimer(LoaderStartTime);
}

// Once bytes arrive, the limit becomes a gap between bytes: an erase reply may take 3000 ms to
// begin, but each byte that does not complete a frame starts a new 300 ms. A completed frame
// leaves the timer as it was, so its judge must restart it, end the run or let it expire.
void FlashHandler::FrameState(int event, uint8_t byte)
{
    if (event == FlashEventTimeout)
        return FrameTimeout();
    if (event != FlashEventByte)
        return;
    if (Receiver.DeframeByte(byte))
        return JudgeFrame();
    switch (FlashState) {
    case FlashStateReadCpuId:
    case FlashStateLoaderInfo: Host->StartStateTimer(50); break;
    case FlashStatePageErase: Host->StartStateTimer(1000); break;
    default: Host->StartStateTimer(300); break;
    }
}

void FlashHandler::FrameTimeout()
{
    switch (FlashState) {
    case FlashStateReadCpuId: return SendRetryCommand('C');
    case FlashStateLoaderInfo: return SendRetryCommand('T');
    case FlashStateEraseReply: Log("timeout on erase"); break;
    case FlashStateProgramFirmware:
    case FlashStateFirmwareDone:
    case FlashStateProgramAudio:
    case FlashStateAudioDone: Log("timeout on program flash"); break;
    case FlashStateResetReply: Log("timeout on reset command"); break;
    case FlashStatePageErase: Log("Erase Page timeout"); break;
    default: return;
    }
    FinishFlash();
}

// The C and T commands on a time-out go byte by byte with short pauses.
void FlashHandler::SendRetryCommand(uint8_t letter)
{
    Receiver.Restart();
    const uint8_t frame[5] = {LoaderDle, LoaderStx, letter, LoaderDle, LoaderEtx};
    for (int i = 0; i < 5; ++i) {
        Host->WritePort(&frame[i], 1);
        if (i < 4)
            Host->Pause(RetryPauseMs);
    }
    // sentBefore counts the earlier sends, so for C the values 0 to 10 wait another 500 ms and 11
    // gives up; for T the values 0 to 2 wait 100 ms and 3 leads to the question.
    const int sentBefore = RetryCount++;
    if (letter == 'C') {
        if (sentBefore > CpuIdRetries) {
            Log("timeout on reading CPU id");
            FinishFlash();
        } else {
            Host->StartStateTimer(CpuIdRetryTime);
        }
        return;
    }
    if (sentBefore <= LoaderInfoRetries) {
        Host->StartStateTimer(AfterLoaderInfoTime);
        return;
    }
    Log("timeout on reading VAM Info id");
    if (Host->AskYesNo("Flash file and target may not match - do you want to continue?"))
        GoOnAfterLoaderInfo();
    else
        FinishFlash();
}

void FlashHandler::GoOnAfterLoaderInfo()
{
    FlashState = AudioOnly ? FlashStatePageEraseStart : FlashStateEraseStart;
    Host->StartStateTimer(AfterLoaderInfoTime);
}

void FlashHandler::JudgeFrame()
{
    switch (FlashState) {
    case FlashStateReadCpuId: return ReadCpuIdFrame();
    case FlashStateLoaderInfo: return LoaderInfoFrame();
    case FlashStateEraseReply: return EraseReplyFrame();
    case FlashStateProgramFirmware: return ProgramFrame(false);
    case FlashStateProgramAudio: return ProgramFrame(true);
    case FlashStateFirmwareDone: return ImageDoneFrame(false);
    case FlashStateAudioDone: return ImageDoneFrame(true);
    case FlashStateResetReply: return ResetReplyFrame();
    case FlashStatePageErase: return PageEraseFrame();
    default: return;
    }
}

void FlashHandler::ReadCpuIdFrame()
{
    const uint8_t* rx = Receiver.Frame;
    if (rx[0] != 'c')
        return;
    Log(Format("CPU ID read %c%c%c, revison [%02X]%d", rx[1], rx[2], rx[3], rx[5], Receiver.Length));
    FlashState = FlashStateLoaderInfo;
    // RetryCount is shared by C and T, so it starts again at 0 here. The second C is answered in
    // the LoaderInfo state, and T follows from that state's time-out.
    RetryCount = 0;
    SendCommand('C');
    Host->StartStateTimer(AfterLoaderInfoTime);
}

void FlashHandler::LoaderInfoFrame()
{
    const uint8_t* rx = Receiver.Frame;
    if (rx[0] == 't') {
        Log(Format("VAM Info read: loader version = 0x%02X, ver %02X.%02X, cap %02X", rx[1], rx[2], rx[3], rx[4]));
        GoOnAfterLoaderInfo();
    } else if (rx[0] == 'c') {
        Log(Format("CPU ID read %c%c%c, revison [%02X]", rx[1], rx[2], rx[3], rx[5]));
        RetryCount = 0;
        // No command is sent here that would restart the receiver, and after a finished frame it
        // stays in AfterDle; without this call it would not look for the next DLE STX.
        Receiver.Restart();
        Host->StartStateTimer(AfterLoaderInfoTime);
    }
}

void FlashHandler::EraseReplyFrame()
{
    if (Receiver.Frame[0] != 'e') {
        Log("Wrong response on erase");
        FinishFlash();
        return;
    }
    Log("Flash erased");
    FlashState = FlashStateProgramFirmware;
    BlockNumber = 0;
    LastBlock = false;
    FirmwarePosition = 0;
    // For firmware alone the maximum is the number of the last block: 20000 bytes give 20000 /
    // 8192 = 2 for blocks 0 to 2. A combined run uses 80, the end of audio blocks 48 to 79.
    Host->SetProgressMaximum(Host->FirmwareAndAudio() ? 80 : FirmwareLength / BlockSize);
    Host->SetProgressPosition(0);
    SendFirmwareBlock();
    Host->StartStateTimer(BlockTime);
}

// A good reply names the block just sent by its low byte and carries Ack; for block 5 the bytes
// 'p' 05 06 raise BlockNumber to 6 and release the next block.
void FlashHandler::ProgramFrame(bool audio)
{
    const uint8_t* rx = Receiver.Frame;
    if (rx[0] == 'p' && rx[1] == static_cast<uint8_t>(BlockNumber) && rx[2] == Ack) {
        ++BlockNumber;
        // An audio-only run counts its bar from 0, so block 49 shows as 1; a combined run shows
        // the block number itself.
        const bool wholeBar = !audio || Host->FirmwareAndAudio();
        Host->SetProgressPosition(wholeBar ? BlockNumber : BlockNumber - FirstAudioBlock);
        if (audio)
            SendAudioBlock();
        else
            SendFirmwareBlock();
        if (LastBlock)
            FlashState = audio ? FlashStateAudioDone : FlashStateFirmwareDone;
        // The reply to the last block gets the same time as any other block.
        Host->StartStateTimer(BlockTime);
    } else if (rx[2] == Nak) {
        Log("NAK from target");
        FinishFlash();
    } else {
        Log("Wrong response on program");
        FinishFlash();
    }
}

// A combined run comes through here twice: after the firmware it goes on with the audio image, and
// only after that does it send R.
void FlashHandler::ImageDoneFrame(bool audio)
{
    if (Receiver.Frame[0] != 'p') {
        Log("Wrong response on program - flash failed");
        FinishFlash();
        return;
    }
    if (!audio && Host->FirmwareAndAudio()) {
        Log("Program firmware success");
        Log("Program Audio Samples");
        FlashState = FlashStateProgramAudio;
        StartAudioBlocks(80);
        return;
    }
    Log(audio ? "Program Audio flash success" : "Program flash success");
    SendCommand('R');
    Host->SetProgressPosition(Host->ProgressMaximum());
    FlashState = FlashStateResetReply;
    Host->StartStateTimer(BlockTime);
}

void FlashHandler::ResetReplyFrame()
{
    if (Receiver.Frame[0] != 'r')
        Log("Wrong response on reset command");
    FinishFlash();
}

// Only d moves on to the next page, while q, r or s end the run; another letter changes nothing,
// so the running timer decides. The pages go from 192 to 383, as EndErasePage is exclusive.
void FlashHandler::PageEraseFrame()
{
    const uint8_t letter = Receiver.Frame[0];
    if (letter == 'd') {
        ++ErasePage;
        if (ErasePage < EndErasePage) {
            SendPageErase(ErasePage);
            Host->StartStateTimer(PageTime);
            return;
        }
        Log("Pages erased");
        FlashState = FlashStateProgramAudio;
        Host->SetProgressPosition(0);
        StartAudioBlocks(32);
    } else if (letter == 'q' || letter == 'r' || letter == 's') {
        Log(Format("Erase Page returned %c", letter));
        FinishFlash();
    }
}

// Block numbers jump to 48 however many firmware blocks were sent. Callers set FlashState
// beforehand, because the reply to the first block is judged by it.
void FlashHandler::StartAudioBlocks(int progressMaximum)
{
    BlockNumber = FirstAudioBlock;
    LastBlock = false;
    AudioPosition = 0;
    Host->SetProgressMaximum(progressMaximum);
    SendAudioBlock();
    Host->StartStateTimer(BlockTime);
}

// The receiver is restarted before writing, so that the reply meets one that is waiting for DLE; a
// completed frame would otherwise leave it in AfterDle.
void FlashHandler::SendLoaderFrame(const uint8_t* payload, std::size_t length)
{
    Receiver.Restart();
    const std::vector<uint8_t> frame = LoaderFrame(payload, length);
    Host->WritePort(frame.data(), frame.size());
}

void FlashHandler::SendCommand(uint8_t letter)
{
    SendLoaderFrame(&letter, 1);
}

// Takes up to 8192 bytes from position and moves it on, so the next call continues there. A block
// shorter than 8192 marks the end: 20000 bytes go as 8192, 8192 and 3616, while 16384 bytes need a
// third, empty block.
void FlashHandler::SendBlock(const uint8_t* data, int32_t& position, int32_t length)
{
    std::vector<uint8_t> payload(BlockSize + 6);
    payload[0] = 'P';
    payload[1] = static_cast<uint8_t>(BlockNumber);
    int n = 0;
    while (position < length && n < BlockSize)
        payload[4 + n++] = data[position++];
    LastBlock = n < BlockSize;
    payload[2] = static_cast<uint8_t>(n);
    payload[3] = static_cast<uint8_t>(n >> 8);
    uint16_t sum = 0;
    // The sum leaves out the letter P but covers number, length and data, and wraps at 16 bits:
    // block 2 with the single byte 05 gives 2 + 1 + 0 + 5 = 8, sent as 08 00.
    for (int i = 1; i < 4 + n; ++i)
        sum = static_cast<uint16_t>(sum + payload[static_cast<std::size_t>(i)]);
    payload[static_cast<std::size_t>(4 + n)] = static_cast<uint8_t>(sum);
    payload[static_cast<std::size_t>(5 + n)] = static_cast<uint8_t>(sum >> 8);
    Log(Format("Sending block[%d] ", BlockNumber));
    SendLoaderFrame(payload.data(), static_cast<std::size_t>(n) + 6);
}

void FlashHandler::SendFirmwareBlock()
{
    SendBlock(FirmwareData, FirmwarePosition, FirmwareLength);
}

void FlashHandler::SendAudioBlock()
{
    SendBlock(AudioImage, AudioPosition, AudioLength);
}

void FlashHandler::SendPageErase(int32_t page)
{
    Log(Format("Erase Page[%d] ", page));
    const uint8_t payload[3] = {'D', static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8)};
    SendLoaderFrame(payload, sizeof payload);
}
