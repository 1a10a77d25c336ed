#pragma once
// Reading a label template and sending the filled label to a printer as one job.

#include <QByteArray>
#include <QString>

// The whole file, or the text "0" when it cannot be opened, sized or read; each of these shows
// its message ("There was a problem opening the file: <name>", "Invalid file size", "The file
// could not be read"). Anything but a regular file of at most TextFileLimit bytes (a FIFO, a
// device, a folder, a longer file) cannot be opened.
QByteArray ReadWholeFile(const QString& fileName);

// One job named "Etiket1" on the printer, with the spooler data type ("TEXT", "RAW", "EMF" or
// empty); false when the printer cannot be found, the job cannot be started or finished, or the
// print server does not answer within the label's time limit. A failed write shows "An error
// happened while sending data to the printer.".
bool PrintRaw(const QString& printer, const QByteArray& data, const QString& dataType);
