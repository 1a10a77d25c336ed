/*
 * Puts a simulated chip behind a port named COM1 and opens sessions on it. ChipOnPort links the
 * chip's port into a folder of its own, and MX7_PORT_DIR leads DM4 or a session inside the test to
 * that folder. LoaderSession also downloads the loader, then clears the recorded events and mails
 * so that a test sees only its own.
 */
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

// The chip is stopped while both folders still exist: members are destroyed in reverse order, the
// folders before chip_.
ChipOnPort::~ChipOnPort() { chip_.Stop(); }

dm4test::ProgramRun ChipOnPort::RunDm4(std::vector<std::string> args, int timeoutMs)
{
    args.insert(args.begin(), "/C=1");
    return dm4test::RunDm4(args, work_.path(), {"MX7_PORT_DIR=" + ports_.path()}, timeoutMs);
}

std::unique_ptr<Idata> OpenComOneSession(const std::string& portDir, int target, int32_t targetFreq)
{
    setenv("MX7_PORT_DIR", portDir.c_str(), 1);
    auto session = std::make_unique<Idata>();
    ProgramOptions& options = session->Options;
    options.Baudrate = 115200;
    options.Target = uint32_t(target);
    options.TargetFreq = targetFreq;
    options.ProgressCallBackFunc = dm4test::EventRecorder::CallBack;
    if (OpenSIO(session.get(), Setting{1, 9600}) != 0)
        throw std::runtime_error("cannot open COM1");
    return session;
}

LoaderSession::LoaderSession(ChipOnPort& port, int target)
    : session_(OpenComOneSession(port.portDir(), target, FREQ_20_736MHZ))
{
    if (int result = DownloadFlashLoader(session()))
        throw std::runtime_error("boot download failed with " + std::to_string(result));
    dm4test::EventRecorder::Clear();
    port.chip().ClearMails();
}

LoaderSession::~LoaderSession() { SIOClosed(session()); }

}  // namespace programming_test
