// The flash handler's state machine with its frame receiver, behind a host without windows.
// The input's first byte sets the run: bit 0 audio only, bit 1 firmware and audio, bit 2 a
// port that does not open, bit 3 the answer No to the handler's question. The rest is the
// line from the handset, where A5 is an escape: A5 00 is the expiry of the state time-out
// (when it is armed), A5 01 the start of a download, A5 and any other byte that byte. Bytes
// reach the handler, as in the tool, only while its flash mode and the serial poll are on.

#include <vector>

#include "Flashhandler.h"
#include "FuzzSupport.h"

namespace {

class Host : public FlashHost {
public:
    explicit Host(uint8_t mode) : mode_(mode) {}

    void ClosePort() override { portOpen = false; }
    bool OpenPort(int) override { return portOpen = !(mode_ & 4); }
    void WritePort(const uint8_t* bytes, std::size_t count) override
    {
        // Whatever the handler writes lies within its buffers.
        volatile uint8_t sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum = uint8_t(sum + bytes[i]);
    }
    void StartStateTimer(int) override { timerArmed = true; }
    void StopStateTimer() override { timerArmed = false; }
    void SetComportTimer(bool running) override { polling = running; }
    void SetFlashMode(bool on) override { flashMode = on; }
    bool ConnectChecked() override { return true; }
    bool FirmwareAndAudio() override { return mode_ & 2; }
    const uint8_t* BootCode() override { return BootCodeImageBytes(); }
    void Log(const std::string&) override {}
    void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void SetProgressPosition(int position) override { fuzz::Check(position >= 0 && position <= 400); }
    int ProgressMaximum() override { return progressMaximum; }
    bool AskYesNo(const std::string&) override { return !(mode_ & 8); }
    void Pause(int) override {}

    bool portOpen = false;
    bool timerArmed = false;
    bool polling = false;
    bool flashMode = false;
    int progressMaximum = 0;

private:
    uint8_t mode_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Three and a bit blocks of firmware; an audio image of five and a half blocks.
    static const std::vector<uint8_t> firmware = [] {
        std::vector<uint8_t> bytes(3 * FlashHandler::BlockSize + 100);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        return bytes;
    }();
    static std::vector<uint8_t> audio(0x40000, 0x10);

    Host host(data[0]);
    FlashHandler handler(&host);
    handler.FirmwareData = firmware.data();
    handler.FirmwareLength = int32_t(firmware.size());
    handler.AudioImage = audio.data();
    handler.AudioLength = 5 * FlashHandler::BlockSize + FlashHandler::BlockSize / 2;
    handler.AudioOnly = data[0] & 1;

    const auto start = [&] {
        if (handler.Running())
            return;
        host.flashMode = true;
        handler.DispatchFlashEvent(FlashEventStart, 0);
    };
    start();
    for (size_t i = 1; i < size; ++i) {
        uint8_t byte = data[i];
        if (byte == 0xA5 && i + 1 < size) {
            byte = data[++i];
            if (byte == 0x00) {
                if (host.timerArmed) {
                    host.timerArmed = false;
                    handler.DispatchFlashEvent(FlashEventTimeout, 0);
                }
                continue;
            }
            if (byte == 0x01) {
                start();
                continue;
            }
        }
        if (host.flashMode && host.polling && host.portOpen)
            handler.DispatchFlashEvent(FlashEventByte, byte);
        fuzz::Check(handler.Receiver.Length >= 0 && size_t(handler.Receiver.Length) <= LoaderDeframer::BufferSize);
    }
    return 0;
}
