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

enum class PrintResult { Printed, PrinterNotFound, WriteFailed };

// Sends data as one job named documentName to a printer. dataType is the spooler data type
// of Windows: "TEXT" (text/plain), "RAW" (application/vnd.cups-raw), "EMF" or empty
// (typed automatically by the server).
PrintResult PrintDocument(const QString& printer, const QString& documentName,
                          const QString& dataType, const QByteArray& data);
