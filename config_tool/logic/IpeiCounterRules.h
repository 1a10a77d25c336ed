#pragma once
// The rules of the line's IPEI counter. The settings file MX7.ini holds it as the five texts
// IPEI1 ... IPEI5, "0x%02X" each: bytes b0-b4 of the next IPEI to hand out, b1-b4 read as one
// number the counter. That file is the counter's only home, shared by every tool of the user:
// each rule decides on the texts as the file holds them at that moment (read under the settings
// lock) and says what to write there before anything is sent. The counter stays above every
// IPEI sent, unless the operator confirms a question that names the IPEIs already handed out.

#include "IpeiCounter.h"

#include <QString>
#include <QStringList>
#include <optional>

// A byte as the counter's texts and the questions write it: "0x%02X".
QString IpeiByteText(uint8_t value);
// The five byte texts of an IPEI.
QStringList IpeiByteTexts(const IpeiBytes& ipei);
// The counter's texts before anything is handed out: the line's first IPEI.
QStringList FirstCounterTexts(uint16_t productionEmc);
// The IPEI of five texts, each decimal or 0x hexadecimal, its low 8 bits used; none when a
// text does not convert.
std::optional<IpeiBytes> IpeiOfTexts(const QStringList& texts);
// The counter value of an IPEI: bytes b1-b4, most significant first.
uint32_t CounterValue(const IpeiBytes& ipei);

// What a rule decides on the texts of the file.
struct CounterDecision {
    enum Outcome {
        Go,          // write next (when set), then send ipei (when there is one to send)
        Unchanged,   // nothing to write or send
        NotANumber,  // a text does not convert: nothing is written or sent
        AtEnd,       // the counter cannot move past the IPEI (0xFF 0xFF): nothing is sent
        Ask,         // the question goes to the operator; the rule runs again with it confirmed
        Kept,        // the operator's text stays typed for Set or Return: nothing is written or asked
    };
    Outcome outcome = Unchanged;
    IpeiBytes ipei{};                 // the IPEI that an assignment or Set is about
    std::optional<QStringList> next;  // the texts to write before anything is sent
    QString question;                 // names the IPEIs already handed out
};

// An assignment: the IPEI that the stored counter names goes out, the counter after it is
// written first.
CounterDecision TakeCounterIpei(const QStringList& stored);
// The operator's text for the counter byte at index (1-4: edits 2-5), finished with Return:
// written at once when it moves the counter forward; a lower counter (the counter set back)
// only with the question confirmed.
CounterDecision EditCounter(const QStringList& stored, int index, const QString& typed, const QString& confirmed);
// The operator left that edit: only a counter that moves forward is written. A lower one, or a
// text that does not convert, is kept as typed, unasked: it may be a repair for Set to send.
CounterDecision LeaveCounterEdit(const QStringList& stored, int index, const QString& typed);
// Set with the texts that the edits show: an IPEI at or above the stored counter goes out once
// the counter is written past it; one below it (a repair) only with the question confirmed.
CounterDecision SetIpei(const QStringList& stored, const QStringList& shown, const QString& confirmed);
