#pragma once
// The settings file format of Registry: an INI file whose values keep their kinds.
//   [General]            values of the key itself ([%General] is a subkey named General)
//   CAFE=3               an integer (32-bit); a hand-written plain number reads as one,
//                        4294967295 as -1 (the same 32 bits)
//   COMPORT="COM1"       a text, with \" \\ \n \r \t escapes; an unquoted other text is a text too
//   PW=hex:0a,1b,2c      binary data
//   [AEnabled]           a subkey, nested ones as [A/B]
// Lines starting with ';' or '#' are comments; lines that do not parse are skipped.

#include <QSettings>

// Reads the file's values into map: "name" for the key's own values, "Subkey/name" for those
// of a subkey. Always true: damaged lines are skipped.
bool ReadRegistryIni(QIODevice& device, QSettings::SettingsMap& map);
// Writes the values of map in the file format; false when the device fails.
bool WriteRegistryIni(QIODevice& device, const QSettings::SettingsMap& map);

// The format registered with QSettings (file extension "ini").
QSettings::Format RegistryIniFormat();
