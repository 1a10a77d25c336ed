/*
 * Finds the two gateway libraries on disk, opens them at run time and passes connect and
 * disconnect calls on to them. A connect loads its library on first use: GatewayLibraryPath walks
 * the folder list to an absolute path, GatewayLibrary opens it, and the init and end entries are
 * kept as function pointers. A library or init entry that is missing makes the connect return
 * GatewayUnavailable, and the Report callback carries the reason. The library stays open after a
 * disconnect, so a later connect reuses the same pointers.
 */
#include "Main.h"

#include "RegularFile.h"

#include <QFile>

#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <glob.h>
#include <sstream>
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

// Nothing checks the Function type against the library's real signature, so the two must be kept
// in step by hand. A missing entry gives a null pointer.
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
    // An open library returns at once, so its missing entries are reported only when it is first
    // opened.
    if (library.IsOpen())
        return true;
    if (!library.Open(GatewayLibraryPath(fileName))) {
        report(loadMessage);
        return false;
    }
    // A missing entry is reported but does not fail the load, which is why the connect and
    // disconnect methods test their pointers before calling.
    for (const EntryName& entry : entries) {
        if (!library.Entry(entry.symbol))
            report(entry.message);
    }
    return true;
}

// The multiarch folder name of this build's target, as Debian names its library folders.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr const char* Multiarch = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* Multiarch = "aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* Multiarch = "i386-linux-gnu";
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
constexpr const char* Multiarch = "arm-linux-gnueabihf";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr const char* Multiarch = "riscv64-linux-gnu";
#else
// For other targets the folder search leaves out the multiarch folders.
constexpr const char* Multiarch = nullptr;
#endif

std::string Trimmed(const std::string& text)
{
    // The cast is needed because isspace is undefined for negative values, which a plain char
    // above 0x7F can have.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool StartsWithWord(const std::string& line, const char* word)
{
    const std::size_t length = std::char_traits<char>::length(word);
    // A blank must follow the word, so "includes" or a bare "include" without a pattern does not
    // match.
    return line.compare(0, length, word) == 0 && line.size() > length &&
           std::isspace(static_cast<unsigned char>(line[length]));
}

// One ld.so.conf file: a folder per line, '#' comments and "include" lines with file patterns
// (relative ones taken from the file's own folder); other lines ("hwcap", relative folders)
// name no folder here. Includes nest a few levels at most, so a file that includes itself ends.
// A file that cannot be read as a bounded regular file (a FIFO, a device, a folder, a runaway
// file) names no folder, as a missing one does.
void ReadLibraryConf(const std::string& file, std::vector<std::string>& folders, int depth)
{
    // The first file has depth 0, so files down to depth 8 are read.
    if (depth > 8)
        return;
    const FileContent content = ReadRegularFile(QFile::decodeName(file.c_str()), TextFileLimit);
    if (content.failure != FileFailure::None)
        return;
    std::istringstream in(content.bytes.toStdString());
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#' find gives npos, and substr then keeps the whole line.
        line = Trimmed(line.substr(0, line.find('#')));
        if (StartsWithWord(line, "include")) {
            // 7 is the length of "include"; the rest may hold several patterns separated by
            // blanks.
            std::istringstream patterns(line.substr(7));
            std::string pattern;
            while (patterns >> pattern) {
                if (pattern.front() != '/')
                    pattern = (std::filesystem::path(file).parent_path() / pattern).string();
                glob_t matches{};
                // A pattern that matches nothing gives a nonzero result and is passed over. The
                // matches come sorted, so included files add their folders in name order.
                if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
                    for (std::size_t i = 0; i < matches.gl_pathc; ++i)
                        ReadLibraryConf(matches.gl_pathv[i], folders, depth + 1);
                }
                globfree(&matches);
            }
        } else if (!line.empty() && line.front() == '/') {
            // Trailing slashes are dropped, but the size check keeps the root folder "/" itself.
            while (line.size() > 1 && line.back() == '/')
                line.pop_back();
            folders.push_back(line);
        }
    }
}

}  // namespace

std::vector<std::string> GatewayLibraryFolders()
{
    // GatewayLibraryPath takes the first hit, so the order of the blocks below is the precedence:
    // the MX7_GATEWAY_DIR folder, the program's own folder, LD_LIBRARY_PATH, the loader's
    // configuration, then the system folders.
    std::vector<std::string> folders;
    // Empty and relative folders are dropped, so the result does not depend on the current
    // directory. Duplicates are kept; they only cost a repeated look.
    const auto add = [&](const std::string& folder) {
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(folder);
    };
    if (const char* folder = std::getenv("MX7_GATEWAY_DIR"))
        add(folder);
    std::error_code error;
    // With the error_code argument a failure does not throw; the program's folder is then simply
    // left out.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        add(executable.parent_path().string());
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        // The dynamic loader separates the elements by ':' or ';'.
        std::string element;
        // The closing zero is handled like a separator, so the last element is added before the
        // loop ends. "/a::/b" gives /a, an empty element that add drops, and /b.
        for (const char* c = path;; ++c) {
            if (*c == '\0' || *c == ':' || *c == ';') {
                add(element);
                element.clear();
                if (*c == '\0')
                    break;
            } else {
                element += *c;
            }
        }
    }
    for (const std::string& folder : LibraryFoldersOfConf("/etc/ld.so.conf"))
        add(folder);
    if (Multiarch) {
        add(std::string("/lib/") + Multiarch);
        add(std::string("/usr/lib/") + Multiarch);
    }
    add("/lib");
    add("/usr/lib");
    return folders;
}

std::vector<std::string> LibraryFoldersOfConf(const std::string& confFile)
{
    std::vector<std::string> folders;
    ReadLibraryConf(confFile, folders, 0);
    return folders;
}

std::string GatewayLibraryPath(const std::string& fileName)
{
    for (const std::string& folder : GatewayLibraryFolders()) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::path(folder) / fileName;
        // With the error_code argument a folder that cannot be examined counts as one without the
        // file, and the search goes on. If no folder has it, the empty path returned is refused by
        // Open.
        if (std::filesystem::is_regular_file(path, error))
            return path.string();
    }
    return {};
}

GatewayLibrary::~GatewayLibrary()
{
    // Entry pointers taken from this library must not be called after this point.
    if (handle_)
        dlclose(handle_);
}

bool GatewayLibrary::Open(const std::string& path)
{
    // Given a bare name, dlopen would run its own search; insisting on an absolute path keeps the
    // choice with GatewayLibraryPath.
    if (path.empty() || path.front() != '/')
        return false;
    // RTLD_NOW resolves the library's undefined symbols here, so an unmet one fails the open
    // rather than a later call. RTLD_LOCAL keeps its symbols from being used by libraries loaded
    // afterwards. An earlier handle would be overwritten, so this is called only while the library
    // is closed.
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
    // Read before OpenLibrary changes it, so the entries are looked up only on the call that opens
    // the library.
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
    // As in LoadQlp, this must be read before the open so that the entries are looked up once.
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
    // The transport is recorded before loading, so it names this attempt even when the attempt
    // fails. LinkConnected is left alone here; the caller gets the result of qlp_init to judge.
    Transport = 1;
    if (!LoadQlp() || !qlpInit_)
        return GatewayUnavailable;
    return qlpInit_(address, user, port, password);
}

void GatewayLink::DisconnectQlp()
{
    // The flag is cleared even when the library was not loaded or lacks its end entry, so a
    // disconnect without a connect does no harm.
    LinkConnected = 0;
    if (qlpEnd_)
        qlpEnd_("", 0);
}

int32_t GatewayLink::ConnectXmlRpc(const char* url, const char* user, const char* password)
{
    // Recorded first, as in ConnectQlp, so a failed attempt also leaves 2 here.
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
