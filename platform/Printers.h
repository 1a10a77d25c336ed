#pragma once
// The printers through CUPS: its destinations are the printer list, its
// default destination the default printer, and a job is one document of raw bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Names of the installed printers; empty when no CUPS server answers.
QStringList InstalledPrinters();
// Name of the default printer; empty when there is none.
QString DefaultPrinter();

// PrinterNotFound: no such printer or no server; NotStarted: the server refused the job or
// its document; WriteFailed: the data did not all reach the server (the job is not finished);
// NotFinished: the data were sent but the server did not accept the document's end.
enum class PrintResult { Printed, PrinterNotFound, NotStarted, WriteFailed, NotFinished };

// Sends data as one job named documentName to a printer. dataType is the spooler data type
// of Windows: "TEXT" (text/plain), "RAW" (application/vnd.cups-raw), "EMF" or empty
// (typed automatically by the server).
PrintResult PrintDocument(const QString& printer, const QString& documentName,
                          const QString& dataType, const QByteArray& data);
