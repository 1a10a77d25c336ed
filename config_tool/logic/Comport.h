#pragma once
// The configuration tool's serial port: one object is one opened port at one rate, 8N1,
// no flow control, DTR and RTS off. Opened for exclusive use; a port that cannot be opened
// shows "Unable to open comport" and leaves the object closed.

#include <QString>
#include <cstdint>

class SerialPort {
public:
    // Opens the port by COM name ("COM3", through the port map) or device path at any rate
    // in baud. Never throws; IsOpen tells whether it opened.
    SerialPort(int rate, const QString& name);
    // Waits (bounded) until what was written has been sent, clears a break and closes the port.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool IsOpen() const;
    // Reads one byte, waiting at most 20 ms: 1 with the byte, -1 when none came or the port
    // is not open (or has gone away).
    int ReadByte(uint8_t& byte);
    // Writes count bytes; false when they could not all be written.
    bool WriteBytes(const uint8_t* buffer, int count);
    // Puts the transmit line into the break state until the object is deleted.
    void SendBreak();

private:
    int fd_ = -1;
    bool breakOn_ = false;
};
