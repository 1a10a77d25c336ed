#pragma once
// The production log MX7-Production-Info.csv: one line per labelled handset, twelve fields
// each ended by ';', the line ended by a single LF.

#include <QString>
#include <cstdint>
#include <string>

// The label texts that go into the log beside the all-info reply.
struct ProductionLogLabels {
    QString printedNumber;
    QString yearMonth;
    QString partNumber;
    QString company;
};

// The log line of a handset from its 41-byte all-info reply and the label texts. A ';', CR or
// LF in the handset's IPEI text becomes a blank, so the line always holds twelve fields.
std::string ProductionLogLine(const uint8_t* allInfo, const ProductionLogLabels& labels);
// The handset's IPEI text in the all-info reply: bytes 5 up to the first zero, at most 14.
std::string AllInfoIpeiText(const uint8_t* allInfo);

// Appends the line to the file (created when missing) in one write, so that a crash never
// leaves half a line, and flushes it to the disk; false when it cannot be written (a partly
// written line is then taken back, and anything but a regular file is refused unwritten).
bool AppendLogLine(const QString& path, const std::string& line);
