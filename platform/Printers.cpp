#include "Printers.h"

#include <cups/cups.h>

namespace {

// The destinations that name printers (instances such as "printer/draft" left out).
template <class F>
void ForEachPrinter(F f) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance) f(dests[i]);
    cupsFreeDests(count, dests);
}

const char* DocumentFormat(const QString& dataType) {
    if (dataType == "TEXT") return CUPS_FORMAT_TEXT;
    if (dataType == "RAW") return CUPS_FORMAT_RAW;
    return CUPS_FORMAT_AUTO;
}

}  // namespace

QStringList InstalledPrinters() {
    QStringList names;
    ForEachPrinter([&](const cups_dest_t& dest) { names << QString::fromUtf8(dest.name); });
    return names;
}

QString DefaultPrinter() {
    QString name;
    ForEachPrinter([&](const cups_dest_t& dest) {
        if (dest.is_default) name = QString::fromUtf8(dest.name);
    });
    return name;
}

PrintResult PrintDocument(const QString& printer, const QString& documentName, const QString& dataType,
                          const QByteArray& data) {
    // An empty name would reach the default printer; no printer chosen prints nothing.
    if (printer.isEmpty()) return PrintResult::PrinterNotFound;
    const QByteArray name = printer.toUtf8();
    const QByteArray title = documentName.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) return PrintResult::PrinterNotFound;
    cupsFreeDests(1, dest);
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
    if (job == 0) return PrintResult::NotStarted;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), DocumentFormat(dataType), 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return PrintResult::NotStarted;
    }
    const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), data.size()) == HTTP_STATUS_CONTINUE;
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
    if (!written) return PrintResult::WriteFailed;
    return finished ? PrintResult::Printed : PrintResult::NotFinished;
}
