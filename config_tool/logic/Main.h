#pragma once
// The gateway link: opens and closes a connection to a gateway on the network through one of
// two outside shared libraries, the QLP library and the XML-RPC library. A library is opened
// when its protocol first connects, and every entry that the library names is looked up then;
// a library or an entry that is missing is reported and never called.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The file names of the libraries and where they are looked for (GatewayLibraryPath).
inline constexpr const char* QlpLibraryName = "libqlpdll.so";
inline constexpr const char* XmlRpcLibraryName = "libXmlRpcDll.so";

// The folders where the libraries are looked for, in order: $MX7_GATEWAY_DIR, the tool's own
// folder, the elements of $LD_LIBRARY_PATH, the folders of /etc/ld.so.conf, then the standard
// library folders. Only absolute folders count: an empty or relative one, which would stand
// for the current directory or a folder under it, is left out.
std::vector<std::string> GatewayLibraryFolders();
// The absolute folders that an ld.so.conf file names, with those of the files it includes.
std::vector<std::string> LibraryFoldersOfConf(const std::string& confFile);
// The absolute path of the library in the first of those folders that holds it; empty when
// none does. The library is never looked up by its bare name, so the current directory is
// never searched.
std::string GatewayLibraryPath(const std::string& fileName);

// One shared library opened by path, its entries looked up by name.
class GatewayLibrary {
public:
    GatewayLibrary() = default;
    ~GatewayLibrary();
    GatewayLibrary(const GatewayLibrary&) = delete;
    GatewayLibrary& operator=(const GatewayLibrary&) = delete;

    // Opens the library at an absolute path; any other path is refused.
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != nullptr; }
    // The entry's address, or nullptr when the library does not have it.
    void* Entry(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The result of a connect that could not call the library's init entry (never 2).
inline constexpr int32_t GatewayUnavailable = -1;
// The result of an init entry when the connection stands.
inline constexpr int32_t GatewayConnectedResult = 2;

class GatewayLink {
public:
    // Receives each problem text: "Unable to load QLP dll", "Unable to find qlp_init in dll", ...
    using Report = std::function<void(const std::string&)>;

    explicit GatewayLink(Report report);

    // Transport := 1; qlp_init (address, user, port, password); its result, or
    // GatewayUnavailable when the library or the entry is missing.
    int32_t ConnectQlp(const char* address, const char* user, int32_t port, const char* password);
    // LinkConnected := 0; qlp_end ("", 0).
    void DisconnectQlp();
    // Transport := 2; XmlRpc_init (url, user, password).
    int32_t ConnectXmlRpc(const char* url, const char* user, const char* password);
    // LinkConnected := 0; XmlRpc_end ().
    void DisconnectXmlRpc();

    uint8_t LinkConnected = 0;  // 1 while a connection stands
    int32_t Transport = 0;      // 1 QLP, 2 XML-RPC: the protocol of the last connect

private:
    using QlpInit = int32_t (*)(const char*, const char*, int32_t, const char*);
    using QlpEnd = void (*)(const char*, int32_t);
    using XmlRpcInit = int32_t (*)(const char*, const char*, const char*);
    using XmlRpcEnd = void (*)();

    // Opens the library once and looks up its entries, reporting what is missing.
    bool LoadQlp();
    bool LoadXmlRpc();

    Report report_;
    GatewayLibrary qlpLibrary_;
    GatewayLibrary xmlRpcLibrary_;
    QlpInit qlpInit_ = nullptr;
    QlpEnd qlpEnd_ = nullptr;
    XmlRpcInit xmlRpcInit_ = nullptr;
    XmlRpcEnd xmlRpcEnd_ = nullptr;
};

// The one gateway link of the run; it lives with the IP gateway window.
extern GatewayLink* GatewayLinkInstance;
