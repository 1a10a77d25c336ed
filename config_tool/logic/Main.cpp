#include "Main.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <utility>

GatewayLink* GatewayLinkInstance = nullptr;

namespace {

struct EntryName {
    const char* symbol;   // the name the library exports
    const char* message;  // what is reported when it is missing
};

// Every entry that each library names; the tool calls only the init and end entries.
const EntryName QlpEntries[] = {
    {"qlp_init", "Unable to find qlp_init in dll"},
    {"qlp_initPort", "Unable to find qlp_init_port in dll"},
    {"qlp_xmit", "Unable to find qlp_xmit in dll"},
    {"qlp_recv", "Unable to find qlp_recv in dll"},
    {"qlp_end", "Unable to find qlp_end in dll"},
    {"qlp_settrace_and_log", "Unable to find qlp_settrace_and_log in dll"},
};
const EntryName XmlRpcEntries[] = {
    {"XmlRpc_init", "Unable to find XmlRpc_init in dll"},
    {"XmlRpc_end", "Unable to find XmlRpc_end in dll"},
    {"XmlRpc_recv", "Unable to find XmlRpc_recv in dll"},
    {"XmlRpc_xmit", "Unable to find XmlRpc_xmit in dll"},
};

template <typename Function>
Function EntryAs(const GatewayLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.Entry(name));
}

// Opens the library on first use and reports each entry it lacks.
template <std::size_t N>
bool OpenLibrary(GatewayLibrary& library, const char* fileName, const char* loadMessage, const EntryName (&entries)[N],
                 const GatewayLink::Report& report)
{
    if (library.IsOpen())
        return true;
    if (!library.Open(GatewayLibraryPath(fileName))) {
        report(loadMessage);
        return false;
    }
    for (const EntryName& entry : entries) {
        if (!library.Entry(entry.symbol))
            report(entry.message);
    }
    return true;
}

}  // namespace

std::string GatewayLibraryPath(const std::string& fileName)
{
    namespace fs = std::filesystem;
    if (const char* folder = std::getenv("MX7_GATEWAY_DIR"); folder && *folder)
        return (fs::path(folder) / fileName).string();
    std::error_code error;
    const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / fileName;
    if (!error && fs::exists(beside, error))
        return beside.string();
    return fileName;
}

GatewayLibrary::~GatewayLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool GatewayLibrary::Open(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* GatewayLibrary::Entry(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

GatewayLink::GatewayLink(Report report) : report_(std::move(report)) {}

bool GatewayLink::LoadQlp()
{
    const bool wasOpen = qlpLibrary_.IsOpen();
    if (!OpenLibrary(qlpLibrary_, QlpLibraryName, "Unable to load QLP dll", QlpEntries, report_))
        return false;
    if (!wasOpen) {
        qlpInit_ = EntryAs<QlpInit>(qlpLibrary_, "qlp_init");
        qlpEnd_ = EntryAs<QlpEnd>(qlpLibrary_, "qlp_end");
    }
    return true;
}

bool GatewayLink::LoadXmlRpc()
{
    const bool wasOpen = xmlRpcLibrary_.IsOpen();
    if (!OpenLibrary(xmlRpcLibrary_, XmlRpcLibraryName, "Unable to load XML-RPC dll", XmlRpcEntries, report_))
        return false;
    if (!wasOpen) {
        xmlRpcInit_ = EntryAs<XmlRpcInit>(xmlRpcLibrary_, "XmlRpc_init");
        xmlRpcEnd_ = EntryAs<XmlRpcEnd>(xmlRpcLibrary_, "XmlRpc_end");
    }
    return true;
}

int32_t GatewayLink::ConnectQlp(const char* address, const char* user, int32_t port, const char* password)
{
    Transport = 1;
    if (!LoadQlp() || !qlpInit_)
        return GatewayUnavailable;
    return qlpInit_(address, user, port, password);
}

void GatewayLink::DisconnectQlp()
{
    LinkConnected = 0;
    if (qlpEnd_)
        qlpEnd_("", 0);
}

int32_t GatewayLink::ConnectXmlRpc(const char* url, const char* user, const char* password)
{
    Transport = 2;
    if (!LoadXmlRpc() || !xmlRpcInit_)
        return GatewayUnavailable;
    return xmlRpcInit_(url, user, password);
}

void GatewayLink::DisconnectXmlRpc()
{
    LinkConnected = 0;
    if (xmlRpcEnd_)
        xmlRpcEnd_();
}
