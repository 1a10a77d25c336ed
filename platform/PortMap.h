#pragma once
// COM port names on Linux: a folder of symbolic links COM1 ... COM254, each pointing at a
// serial device (for a USB adapter its stable /dev/serial/by-id path). A COM name without a
// link falls back to the built-in line /dev/ttyS<n-1>; a text starting with "/" is a device
// path itself.

#include <QString>
#include <QStringList>

// $MX7_PORT_DIR when set, else <config>/VAM/ports.
QString PortMapFolder();
// The number n of a name "COMn" (1..254, any letter case), else 0.
int ComPortNumber(const QString& name);
// Device path for a COM name or a device path; empty for any other text.
QString ResolvePortDevice(const QString& nameOrPath);
// The serial devices present now (QSerialPortInfo), each by its /dev/serial/by-id path
// when it has one.
QStringList PresentSerialDevices();
// Gives each present device without a link the lowest free COM number (creating the link)
// and returns the COM names whose device is present, sorted by number. A link to an existing
// pseudo-terminal counts as present although the device list never holds one.
QStringList RefreshPortMap();
// The same for a given list of present device paths (tests).
QStringList RefreshPortMap(const QStringList& presentDevices);
