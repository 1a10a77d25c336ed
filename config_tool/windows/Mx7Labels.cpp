// The main window's product label and production log: the Label Print group is filled from
// the all-info reply, the Production Info group and the customer table; the filled template
// goes to the chosen printer; a passed handset gets a line in the production log.

#include "Dialogs.h"
#include "InstallationSettings.h"
#include "LabelData.h"
#include "LabelPrinter.h"
#include "Mx7.h"
#include "ProductionLog.h"

namespace {

const char* const ProductionLogFile = "MX7-Production-Info.csv";

}  // namespace

// Fills the label inputs step by step and returns false at the first check that fails; inputs
// written before that point keep their new text. PrintLabelButtonClick and AppendProductionLog
// later read the same inputs, so what is left in them here ends up on the label and in the log.
bool TMainForm::PrepareLabelData(const QString& productionNumber)
{
    const QString ipeiText = ui.IPEInrLabelInput->text();
    // The cuts below rely on this length: five characters, one separator at index 5, then seven
    // characters. "01234 5678901" gives "01234" and "5678901". Only the length is tested, not the
    // characters.
    if (ipeiText.size() != 13) {
        FailEndTest("IPEI reading error to print label (wrong size)");
        return false;
    }
    QString yearMonth;
    const ProductionDateCheck date =
        CheckProductionDate(ui.ProductionInfoYearEdit->text(), ui.ProductionInfoMonthEdit->text(), &yearMonth);
    if (date != ProductionDateCheck::Ok) {
        Dialogs::Current().MessageBox(ProductionDateMessage(date), "Warning", Dialogs::Ok);
        return false;
    }
    ui.ProdDateLabelInput->setText(yearMonth);

    const CustomerRow* row = FindCustomerRow(productionNumber);
    if (!row) {
        ui.CompanyLabelInput->setText("Unknown");
        FailEndTest("Printing error, production number not recognized");
        return false;
    }
    QString partNumber;
    // A row without a key leaves the part number input as it stands, and partNumber stays empty
    // for the prefix below.
    if (row->partNumberKey) {
        QString problem;
        const std::optional<QString> value = InstallationSettings().Text(row->partNumberKey, &problem);
        if (!value) {
            Dialogs::Current().MessageBox(problem, "Warning", Dialogs::Ok);
            return false;
        }
        partNumber = *value;
        ui.PartNrLabelInput->setText(partNumber);
    }
    // A null column means that the row has no text of its own, so the input keeps what it held
    // before.
    if (row->printedNumber)
        ui.ProdNrLabelInput->setText(row->printedNumber);
    if (row->company)
        ui.CompanyLabelInput->setText(row->company);
    const QString prefix = row->eanPrefix ? EanPrefix(partNumber) : QString();
    // The separator is dropped: "01234 5678901" adds the twelve characters "012345678901" after
    // the prefix.
    ui.EAN128_LabelInput->setText(prefix + ipeiText.left(5) + ipeiText.mid(6, 7));
    return true;
}

bool TMainForm::PrintLabelButtonClick()
{
    const QString ipeiText = ui.IPEInrLabelInput->text();
    // Five bytes of the all-info reply as plain decimals without leading zeros: 1, 2, 3, 4 and 5
    // give "1.2/3.4.5".
    const QString versions = QString::asprintf("%d.%d/%d.%d.%d", AllInfo[21], AllInfo[22], AllInfo[25], AllInfo[26],
                                               AllInfo[27]);
    return FillLabelTemplate({ui.PartNrLabelInput->text(), ui.ProdNrLabelInput->text(), ipeiText.left(5),
                              ipeiText.mid(6, 7), ui.ProdDateLabelInput->text(), ui.EAN128_LabelInput->text(),
                              versions});
}

bool TMainForm::FillLabelTemplate(const LabelValues& values)
{
    const QString templateFile = LabelTemplateFile(ui.ProductionNrInputEdit->text());
    // Only the first entry prints; another entry, or no selection (-1), leaves the printer alone.
    const bool printing = ui.PrinterOnComboBox->currentIndex() == 0;
    const QByteArray content = ReadWholeFile(templateFile);
    // Content of exactly "0" counts as no template. That fails the call only when a label is
    // really to be printed.
    if (content == "0")
        return !printing;
    const QByteArray data = LabelPrintData(FillLabelTemplateText(content, values));
    if (!printing)
        return true;
    // Ends without a message from here, unlike a failed print, which names the template file.
    if (!AwaitLabelPrinter())
        return false;
    if (!PrintRaw(ui.PrinterSetupComboBox1->currentText(), data, ui.PrinterSetupComboBox2->currentText())) {
        Dialogs::Current().ShowMessage("There was a problem printing the file " + templateFile);
        return false;
    }
    return true;
}

void TMainForm::AppendProductionLog()
{
    const std::string line = ProductionLogLine(AllInfo, {ui.ProdNrLabelInput->text(), ui.ProdDateLabelInput->text(),
                                                         ui.PartNrLabelInput->text(), ui.CompanyLabelInput->text()});
    // A lost line is a handset missing from the production records: say so.
    if (!AppendLogLine(ProductionLogFile, line))
        Dialogs::Current().ShowMessage(QString("There was a problem writing the file %1").arg(ProductionLogFile));
}
