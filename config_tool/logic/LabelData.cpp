/*
 * Turns the typed production data into what a label needs: a checked year-month code, the
 * customer's row and template file, and the template bytes with their placeholders filled in. The
 * functions keep no state and the customer table is fixed. FillLabelTemplateText has to run before
 * LabelPrintData, which cuts the filled bytes for the printer.
 */
#include "LabelData.h"

#include "FieldConversion.h"

namespace {

const CustomerRow CustomerTable[] = {
    {"12002", "12.002", "Labels/PartNumber12002", "NARV", true, "PrinterTemplate_narv.tmpl"},
    {"12010", "12.010", "Labels/PartNumber12010", "NARV", true, "PrinterTemplate_narv.tmpl"},
    {"12001", "12.001", "Labels/PartNumber12001", "TERKA", false, "PrinterTemplate_terka.tmpl"},
    {"12003", "12.003", "Labels/PartNumber12001", "MIDDELVIK", false, "PrinterTemplate_middelvik.tmpl"},
    {"10000", nullptr, nullptr, nullptr, false, "PrinterTemplate.tmpl"},
};

const char* const GenericTemplate = "PrinterTemplate.tmpl";

// "%X" of an int: negative values as their 32-bit pattern.
QString Hex(int value)
{
    return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

std::optional<int> Number(const QString& text)
{
    try {
        return StrToInt(text);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

}  // namespace

// The year is judged before the month, so the first problem found is the one reported, and *code
// is written only on Ok. Years from 2026 on take two digits: 2025 and 12 give "FC", 2026 and 12
// give "10C".
ProductionDateCheck CheckProductionDate(const QString& yearText, const QString& monthText, QString* code)
{
    const std::optional<int> year = Number(yearText);
    if (!year)
        return ProductionDateCheck::NotSet;
    if (*year < 2016)
        return ProductionDateCheck::YearTooEarly;
    const std::optional<int> month = Number(monthText);
    if (!month)
        return ProductionDateCheck::NotSet;
    if (*month > 12)
        return ProductionDateCheck::MonthTooLate;
    *code = Hex(*year - 2010) + Hex(*month);
    return ProductionDateCheck::Ok;
}

QString ProductionDateMessage(ProductionDateCheck check)
{
    switch (check) {
    case ProductionDateCheck::YearTooEarly:
        return "Production year must be > 2015";
    case ProductionDateCheck::MonthTooLate:
        return "Production month must be <= 12";
    case ProductionDateCheck::NotSet:
        return "Production month and/or year must be set";
    case ProductionDateCheck::Ok:
        break;
    }
    return {};
}

const CustomerRow* FindCustomerRow(const QString& productionNumber)
{
    // The pointer handed out refers to the static table, so it stays valid and must not be freed.
    for (const CustomerRow& row : CustomerTable)
        if (productionNumber == row.productionNumber)
            return &row;
    return nullptr;
}

QString LabelTemplateFile(const QString& productionNumber)
{
    const CustomerRow* row = FindCustomerRow(productionNumber);
    return row ? row->templateFile : GenericTemplate;
}

QString EanPrefix(const QString& partNumber)
{
    return QString(partNumber).remove(' ') + " ";
}

QByteArray FillLabelTemplateText(QByteArray content, const LabelValues& values)
{
    // The order matters when a value itself contains a later placeholder: a part number with HWSW
    // in it would have that part replaced too.
    const std::pair<const char*, const QString*> placeholders[] = {
        {"PARTNUM", &values.partNumber},   {"XXXXXX", &values.printedNumber}, {"IPEIS", &values.emcDigits},
        {"IPEIEND", &values.psnDigits},    {"YearMonth", &values.yearMonth},  {"EAN-NUMBER", &values.ean},
        {"HWSW", &values.hardwareFirmware}};
    // A character outside Latin-1 does not survive toLatin1, so the label text is limited to that
    // character set.
    for (const auto& [placeholder, value] : placeholders)
        content.replace(placeholder, value->toLatin1());
    return content;
}

QByteArray LabelPrintData(const QByteArray& filled)
{
    const qsizetype zero = filled.indexOf('\0');
    return zero < 0 ? filled : filled.left(zero);
}
