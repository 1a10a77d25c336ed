#pragma once
// The printers through CUPS: its destinations are the printer list, its
// default destination the default printer, and a job is one document of raw bytes.
// Every exchange with the server is bounded in time, so a server that stops answering
// costs the tool a known wait, never a hang.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

// How long the print server may take: one label job in all (connect, printer lookup, job,
// document and its end), and one query of the printer list or of the default printer.
struct PrintTimeLimits {
    std::chrono::milliseconds job{30000};
    std::chrono::milliseconds list{10000};
};
PrintTimeLimits CurrentPrintTimeLimits();
// The tool keeps the defaults; tests shorten them to show a stalled server quickly.
void SetPrintTimeLimits(const PrintTimeLimits& limits);

// Names of the installed printers; empty when no CUPS server answers in time.
QStringList InstalledPrinters();
// Name of the default printer; empty when there is none or the server does not answer in time.
QString DefaultPrinter();

// PrinterNotFound: no such printer or no server; NotStarted: the server refused the job or
// its document; WriteFailed: the data did not all reach the server (the document is left
// unfinished, so the server never prints it); NotFinished: the data were sent but the server
// did not accept the document's end. A server that does not answer within the job limit
// gives the result of the step it stalled in.
enum class PrintResult { Printed, PrinterNotFound, NotStarted, WriteFailed, NotFinished };

// Sends data as one job named documentName to a printer. dataType is the spooler data type
// of Windows: "TEXT" (text/plain), "RAW" (application/vnd.cups-raw), "EMF" or empty
// (typed automatically by the server).
PrintResult PrintDocument(const QString& printer, const QString& documentName,
                          const QString& dataType, const QByteArray& data);
