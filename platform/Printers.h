#pragma once
// The printers through CUPS: its destinations are the printer list, its
// default destination the default printer, and a job is one document of raw bytes.
// Every exchange with the server is bounded in time, so a server that stops answering
// costs the tool a known wait, never a hang.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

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

// The printer list and the default printer, as the printer selection shows them.
struct PrinterSelection {
    QStringList printers;
    QString defaultPrinter;
};

// Lets another thread end the waits of a query at once.
class QueryCancel;

// Asks for the printer list and then the default printer on a thread of its own, so that a
// server that does not answer holds no window: each query is bounded by the list limit. done
// gets the answers on that thread, at most once (empty parts for what the server did not
// give). Destroying the query cancels a wait still going on and returns once the thread has
// ended; done is not called after a cancel.
class PrinterQuery {
public:
    explicit PrinterQuery(std::function<void(const PrinterSelection&)> done);
    ~PrinterQuery();
    PrinterQuery(const PrinterQuery&) = delete;
    PrinterQuery& operator=(const PrinterQuery&) = delete;

private:
    std::unique_ptr<QueryCancel> cancel_;
    std::thread thread_;
};

// PrinterNotFound: no such printer or no server; NotStarted: the server refused the job or
// its document; WriteFailed: the data did not all reach the server (the document is left
// unfinished, so the server never prints it); NotFinished: the data were sent but the server
// did not accept the document's end, or its answer did not come. A server that does not answer
// within the job limit gives the result of the step it stalled in.
enum class PrintResult { Printed, PrinterNotFound, NotStarted, WriteFailed, NotFinished };

// Sends data as one job named documentName to a printer. dataType is the spooler data type
// of Windows: "TEXT" (text/plain), "RAW" (application/vnd.cups-raw), "EMF" or empty
// (typed automatically by the server).
PrintResult PrintDocument(const QString& printer, const QString& documentName,
                          const QString& dataType, const QByteArray& data);
