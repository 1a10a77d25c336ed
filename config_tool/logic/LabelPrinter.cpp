/*
 * Reads a label template and prints the filled data as one job, turning the result codes of the
 * file and printer helpers into message boxes and a simple return value.
 */
#include "LabelPrinter.h"

#include "Dialogs.h"
#include "Printers.h"
#include "RegularFile.h"

namespace {

const char* const JobName = "Etiket1";

}  // namespace

QByteArray ReadWholeFile(const QString& fileName)
{
    const FileContent file = ReadRegularFile(fileName, TextFileLimit);
    switch (file.failure) {
    case FileFailure::None:
        return file.bytes;
    case FileFailure::Missing:
    case FileFailure::CannotOpen:
        Dialogs::Current().ShowMessage("There was a problem opening the file: " + fileName);
        break;
    case FileFailure::SizeUnknown:
        Dialogs::Current().ShowMessage("Invalid file size");
        break;
    case FileFailure::ReadError:
        Dialogs::Current().ShowMessage("The file could not be read");
        break;
    }
    // Reached after each failure message; an empty file that reads without failure gives empty
    // bytes instead.
    return "0";
}

bool PrintRaw(const QString& printer, const QByteArray& data, const QString& dataType)
{
    switch (PrintDocument(printer, JobName, dataType, data)) {
    case PrintResult::Printed:
        return true;
    case PrintResult::WriteFailed:
        Dialogs::Current().ShowMessage("An error happened while sending data to the printer.");
        return false;
    // These failures show no message here, so the caller learns of them only from the false.
    case PrintResult::PrinterNotFound:
    case PrintResult::NotStarted:
    case PrintResult::NotFinished:
        break;
    }
    return false;
}
