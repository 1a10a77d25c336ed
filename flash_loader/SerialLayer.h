#pragma once
// The serial layer of a session: port primitives on the session's COM port, the session-level
// operations with their log entries, and the hand-off between sessions while one of them
// downloads its loader.

#include <atomic>
#include <cstdint>
#include <string>

struct Idata;

struct Setting {
    uint32_t PortNumber;  // COM port number; low 8 bits used
    uint32_t Baudrate;
};

// SessionId of the session downloading its loader; 0 means none.
extern std::atomic<uint32_t> DownloadingSessionId;

// Device path of COM port `portNumber`: the link COMn of the port map ($MX7_PORT_DIR, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/VAM/ports) when it exists, else /dev/ttyS<n-1>.
std::string ComPortDevicePath(unsigned portNumber);

// Port primitives: no logging, no waiting for other sessions.
void InitComHandle(Idata* session);
bool OpenComPort(Idata* session, uint8_t portNumber, uint32_t baudrate, uint8_t stopBits);
bool SetComBaudrate(Idata* session, uint32_t baudrate);
void CloseComPort(Idata* session);
// Returns the failure flag: true only when the write call failed (then *written is 0).
bool WriteComPort(Idata* session, const uint8_t* data, uint32_t count, uint32_t* written);
// Returns the success flag: false only when the read call failed (then *read is 0).
bool ReadComPort(Idata* session, uint8_t* buffer, uint32_t maxCount, uint32_t* read);
void SetRts(Idata* session);
void ClearRts(Idata* session);

// Session-level operations; each first waits while another session downloads its loader.
int OpenSIO(Idata* session, Setting setting);
int SIOClosed(Idata* session);
int SetPcBaudrate(Idata* session, uint32_t baudrate);
int SendData(Idata* session, uint32_t count, const uint8_t* data);
int ReceiveData(Idata* session, uint32_t maxCount, uint32_t* read, uint8_t* buffer);
int SIOWaitForByte(Idata* session, uint8_t* got, uint8_t* byte, uint32_t timeoutMs);
int SIOFlushInput(Idata* session);
int SetDownloadingSession(Idata* session);
int ClearDownloadingSession(Idata* session);
int InitSIO();
void WaitForDownloadLock(Idata* session);

// Blocks until the port has input or `deadline` (tick count) is reached, without using the
// processor; returns at once on a closed port. Receive loops call it instead of yielding.
void SIOWaitForInput(Idata* session, uint32_t deadline);
