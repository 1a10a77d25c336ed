#pragma once
// The data of a product label: the production date check and its year-month code, the table
// of customers by production number, and the template's placeholders.

#include <QByteArray>
#include <QString>
#include <optional>

// Result of checking the production year and month texts of the Production Info group.
enum class ProductionDateCheck { Ok, YearTooEarly, MonthTooLate, NotSet };

// Checks the texts (decimal or "0x" hexadecimal): the year must be above 2015 and the month at
// most 12; a month of 0 or below is taken. On Ok, *code is the year-month code, "%X%X" of
// (year - 2010, month): 2016 and 10 give "6A".
ProductionDateCheck CheckProductionDate(const QString& yearText, const QString& monthText, QString* code);
// The message box text for a refused date.
QString ProductionDateMessage(ProductionDateCheck check);

// One row of the customer table. Part numbers are values of the installation, looked up by
// partNumberKey; a row without one leaves the printed number, part number and company as
// they were.
struct CustomerRow {
    const char* productionNumber;  // compared with the typed text exactly
    const char* printedNumber;     // nullptr: unchanged
    const char* partNumberKey;     // installation value; nullptr: unchanged
    const char* company;           // nullptr: unchanged
    bool eanPrefix;                // the EAN text starts with the part number's EAN prefix
    const char* templateFile;
};

// The row of a production number; nullptr when it has none.
const CustomerRow* FindCustomerRow(const QString& productionNumber);
// The template of a production number; numbers without a row of their own use the generic one.
QString LabelTemplateFile(const QString& productionNumber);
// The EAN prefix of a part number: the number without its blanks, then one blank.
QString EanPrefix(const QString& partNumber);

// The texts that replace the template's placeholders.
struct LabelValues {
    QString partNumber;      // PARTNUM
    QString printedNumber;   // XXXXXX
    QString emcDigits;       // IPEIS
    QString psnDigits;       // IPEIEND
    QString yearMonth;       // YearMonth
    QString ean;             // EAN-NUMBER
    QString hardwareFirmware;// HWSW
};

// Replaces each placeholder everywhere, in the fixed order, each on the result of the one before.
QByteArray FillLabelTemplateText(QByteArray content, const LabelValues& values);
// What goes to the printer: the filled template up to its first zero byte.
QByteArray LabelPrintData(const QByteArray& filled);
