// The label template filling: the input's first lines are the production year and month
// texts and the seven placeholder values (each cut to 32 characters, as long as the longest
// the tool fills in), the rest is the template file.

#include <QByteArray>
#include <QList>
#include <cstdlib>

#include "FuzzSupport.h"
#include "LabelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> fields;
    for (int i = 0; i < 9; ++i) {
        const qsizetype end = input.indexOf('\n');
        if (end < 0)
            break;
        fields << input.left(end);
        input.remove(0, end + 1);
    }
    while (fields.size() < 9)
        fields << QByteArray();
    const auto text = [&](int i) { return QString::fromLatin1(fields[i].left(32)); };

    QString code;
    const ProductionDateCheck check = CheckProductionDate(text(0), text(1), &code);
    if (check == ProductionDateCheck::Ok && (code.size() < 2 || code.size() > 16))
        std::abort();
    ProductionDateMessage(check);
    FindCustomerRow(text(2));
    LabelTemplateFile(text(3));
    const LabelValues values{text(2), text(3), text(4), text(5), text(6), EanPrefix(text(2)) + text(7), text(8)};
    const QByteArray printed = LabelPrintData(FillLabelTemplateText(input, values));
    if (printed.contains('\0'))
        std::abort();
    return 0;
}
