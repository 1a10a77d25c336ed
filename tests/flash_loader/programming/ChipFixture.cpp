#include "ChipFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "BootDownload.h"
#include "Crc32.h"
#include "SerialLayer.h"
#include "Session.h"

namespace programming_test {

ChipOnPort::ChipOnPort(sim::SimChipConfig config) : chip_(std::move(config))
{
    const std::string link = ports_.file("COM1");
    if (symlink(chip_.PortPath().c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot create " + link);
    chip_.Start();
}

ChipOnPort::~ChipOnPort() { chip_.Stop(); }

dm4test::ProgramRun ChipOnPort::RunDm4(std::vector<std::string> args, int timeoutMs)
{
    args.insert(args.begin(), "/C=1");
    return dm4test::RunDm4(args, work_.path(), {"MX7_PORT_DIR=" + ports_.path()}, timeoutMs);
}

LoaderSession::LoaderSession(ChipOnPort& port, int target) : session_(std::make_unique<Idata>())
{
    InitCrc32Table();
    setenv("MX7_PORT_DIR", port.portDir().c_str(), 1);
    ProgramOptions& options = session_->Options;
    options.Baudrate = 115200;
    options.Target = uint32_t(target);
    options.TargetFreq = FREQ_20_736MHZ;
    options.ProgressCallBackFunc = dm4test::EventRecorder::CallBack;
    if (OpenSIO(session(), Setting{1, 9600}) != 0)
        throw std::runtime_error("cannot open COM1");
    if (int result = DownloadFlashLoader(session()))
        throw std::runtime_error("boot download failed with " + std::to_string(result));
    dm4test::EventRecorder::Clear();
    port.chip().ClearMails();
}

LoaderSession::~LoaderSession() { SIOClosed(session()); }

}  // namespace programming_test
