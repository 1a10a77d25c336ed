// A stand-in for the gateway libraries. Built once as the QLP library and once as the XML-RPC
// library, optionally without one entry (OMIT_ENTRY). It records every call of its entries as a
// line of text and answers the init entry with the result the test set; the test reaches it
// through the fake_gateway_* entries of the same loaded library.

#include <cstdint>
#include <string>

namespace {

std::string calls;
int32_t initResult = 2;

void Record(const std::string& call)
{
    calls += call + "\n";
}

std::string Text(const char* text)
{
    return text ? "\"" + std::string(text) + "\"" : "null";
}

}  // namespace

#define FAKE_OMIT_qlp_init 1
#define FAKE_OMIT_qlp_end 2
#define FAKE_OMIT_XmlRpc_init 3
#define FAKE_OMIT_XmlRpc_xmit 4

extern "C" {

void fake_gateway_reset(int32_t result)
{
    calls.clear();
    initResult = result;
}

const char* fake_gateway_calls()
{
    return calls.c_str();
}

#ifdef FAKE_QLP
#if !(defined(OMIT_ENTRY) && OMIT_ENTRY == FAKE_OMIT_qlp_init)
int32_t qlp_init(const char* address, const char* user, int32_t port, const char* password)
{
    Record("qlp_init(" + Text(address) + ", " + Text(user) + ", " + std::to_string(port) + ", " + Text(password) + ")");
    return initResult;
}
#endif
int32_t qlp_initPort(int32_t) { return 0; }
int32_t qlp_xmit(const char*, int32_t) { return 0; }
int32_t qlp_recv(char*, int32_t) { return 0; }
#if !(defined(OMIT_ENTRY) && OMIT_ENTRY == FAKE_OMIT_qlp_end)
void qlp_end(const char* text, int32_t number)
{
    Record("qlp_end(" + Text(text) + ", " + std::to_string(number) + ")");
}
#endif
void qlp_settrace_and_log(int32_t, int32_t) {}
#endif

#ifdef FAKE_XMLRPC
#if !(defined(OMIT_ENTRY) && OMIT_ENTRY == FAKE_OMIT_XmlRpc_init)
int32_t XmlRpc_init(const char* url, const char* user, const char* password)
{
    Record("XmlRpc_init(" + Text(url) + ", " + Text(user) + ", " + Text(password) + ")");
    return initResult;
}
#endif
void XmlRpc_end()
{
    Record("XmlRpc_end()");
}
int32_t XmlRpc_recv(char*, int32_t) { return 0; }
#if !(defined(OMIT_ENTRY) && OMIT_ENTRY == FAKE_OMIT_XmlRpc_xmit)
int32_t XmlRpc_xmit(const char*, int32_t) { return 0; }
#endif
#endif

}  // extern "C"
