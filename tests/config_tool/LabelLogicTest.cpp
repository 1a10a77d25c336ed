/*
 * Checks the steps that lead to a printed label and to a line of the production log. The label
 * side codes the date, picks a template by customer number, reads it and replaces its
 * placeholders; the log side decodes a 41-byte block and appends a text line to a file. Tables of
 * literal inputs cover the pure functions, while the file tests work in temporary folders. A
 * failed read gives the text "0" plus a recorded message, so those tests look at both.
 */
#include "LabelData.h"
#include "LabelPrinter.h"
#include "ProductionLog.h"
#include "RecordingDialogs.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(LabelData, ProductionDateGivesTheYearMonthCode)
{
    // The code is the year minus 2010 and then the month, both in hexadecimal without padding:
    // 2016 and 10 give 6 and A, 2026 and 3 give 10 and 3. The month has no lower bound, so -1
    // comes out as its 32-bit pattern. The year is judged first: 2015 is too early even with a
    // month that does not convert, while a year that does not convert gives NotSet even beside
    // month 13.
    const struct {
        const char* year;
        const char* month;
        ProductionDateCheck check;
        const char* code;
    } cases[] = {
        {"2016", "10", ProductionDateCheck::Ok, "6A"},
        {"2016", "1", ProductionDateCheck::Ok, "61"},
        {"2025", "12", ProductionDateCheck::Ok, "FC"},
        {"2026", "3", ProductionDateCheck::Ok, "103"},
        {"0x7E0", "0x0A", ProductionDateCheck::Ok, "6A"},
        {"2016", "0", ProductionDateCheck::Ok, "60"},
        {"2016", "-1", ProductionDateCheck::Ok, "6FFFFFFFF"},
        {"2015", "10", ProductionDateCheck::YearTooEarly, ""},
        {"2015", "x", ProductionDateCheck::YearTooEarly, ""},
        {"2016", "13", ProductionDateCheck::MonthTooLate, ""},
        {"20x6", "10", ProductionDateCheck::NotSet, ""},
        {"2016", "", ProductionDateCheck::NotSet, ""},
        {"", "13", ProductionDateCheck::NotSet, ""},
    };
    for (const auto& c : cases) {
        QString code;
        EXPECT_EQ(CheckProductionDate(c.year, c.month, &code), c.check) << c.year << " " << c.month;
        EXPECT_EQ(code.toStdString(), c.code) << c.year << " " << c.month;
    }
    EXPECT_EQ(ProductionDateMessage(ProductionDateCheck::YearTooEarly), "Production year must be > 2015");
    EXPECT_EQ(ProductionDateMessage(ProductionDateCheck::MonthTooLate), "Production month must be <= 12");
    EXPECT_EQ(ProductionDateMessage(ProductionDateCheck::NotSet), "Production month and/or year must be set");
}

TEST(LabelData, CustomerRowsMatchTheExactText)
{
    // The lookup compares text, not numbers: an added blank, a leading zero or the dotted form
    // finds no row.
    for (const char* refused : {"12010 ", "012010", " 12010", "1201", "", "12.010"})
        EXPECT_EQ(FindCustomerRow(refused), nullptr) << '"' << refused << '"';
    const struct {
        const char* number;
        const char* templateFile;
        const char* company;
    } rows[] = {
        {"12002", "PrinterTemplate_narv.tmpl", "NARV"},
        {"12010", "PrinterTemplate_narv.tmpl", "NARV"},
        {"12001", "PrinterTemplate_terka.tmpl", "TERKA"},
        {"12003", "PrinterTemplate_middelvik.tmpl", "MIDDELVIK"},
        {"10000", "PrinterTemplate.tmpl", nullptr},
    };
    for (const auto& row : rows) {
        const CustomerRow* found = FindCustomerRow(row.number);
        ASSERT_NE(found, nullptr) << row.number;
        EXPECT_EQ(LabelTemplateFile(row.number), row.templateFile);
        // A row may lack a company: 10000 is found but its company is null, so the text is
        // compared only where one is expected.
        EXPECT_EQ(found->company == nullptr, row.company == nullptr);
        if (row.company) {
            EXPECT_STREQ(found->company, row.company);
        }
    }
    // Terka and Middelvik share one part number; numbers without a row use the generic template.
    EXPECT_STREQ(FindCustomerRow("12001")->partNumberKey, FindCustomerRow("12003")->partNumberKey);
    EXPECT_EQ(LabelTemplateFile("99999"), "PrinterTemplate.tmpl");
    EXPECT_EQ(EanPrefix("12 345 67"), "1234567 ");
}

LabelValues SampleValues()
{
    // The sixth value is what EanPrefix gives for "12 345 67", followed by the third and fourth
    // values: 1234567, a blank, 04660 and 0354185.
    return {"PN 1", "12.010", "04660", "0354185", "6A", "1234567 046600354185", "1.0/2.3.4"};
}

TEST(LabelData, TemplateFilling)
{
    // The last row states its lengths because a plain literal would end at the zero byte: 9 bytes
    // go in, the 7 of PARTNUM become 4, and 6 come out.
    const struct {
        QByteArray content;
        QByteArray filled;
    } cases[] = {
        {"^FDPARTNUM^FS PARTNUM", "^FDPN 1^FS PN 1"},
        {"no placeholders here\r\n", "no placeholders here\r\n"},
        {"XXXXXX|IPEIS|IPEIEND|YearMonth|EAN-NUMBER|HWSW", "12.010|04660|0354185|6A|1234567 046600354185|1.0/2.3.4"},
        // Replacements run in order on the result of the ones before: a part number that holds
        // a later placeholder is replaced again.
        {"PARTNUM", "PN 1"},
        {QByteArray("A\0PARTNUM", 9), QByteArray("A\0PN 1", 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillLabelTemplateText(c.content, SampleValues()), c.filled) << c.content.constData();
    LabelValues chained = SampleValues();
    chained.partNumber = "HWSW";
    EXPECT_EQ(FillLabelTemplateText("PARTNUM", chained), "1.0/2.3.4");

    // Print data ends before the first zero byte, so 5 of these 11 bytes remain. Without a zero
    // the whole content is kept.
    EXPECT_EQ(LabelPrintData(QByteArray("label\0after", 11)), "label");
    EXPECT_EQ(LabelPrintData("label"), "label");
}

class LabelFilesTest : public ::testing::Test {
protected:
    void Write(const QString& name, const QByteArray& content)
    {
        QFile file(dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir dir;
    RecordingDialogs dialogs;
};

TEST_F(LabelFilesTest, ReadWholeFileAndItsFailures)
{
    const QByteArray binary("^XA\0\x01\xff\r\n", 8);
    Write("label.tmpl", binary);
    // A file that holds just "0" reads the same as a failure; only the absence of a message tells
    // them apart.
    Write("zero.tmpl", "0");
    EXPECT_EQ(ReadWholeFile(dir.path() + "/label.tmpl"), binary);
    EXPECT_EQ(ReadWholeFile(dir.path() + "/zero.tmpl"), "0");
    EXPECT_TRUE(dialogs.Records().empty());

    const QString missing = dir.path() + "/missing.tmpl";
    EXPECT_EQ(ReadWholeFile(missing), "0");
    EXPECT_EQ(dialogs.Texts(RecordingDialogs::Kind::Message),
              QStringList({"There was a problem opening the file: " + missing}));
}

TEST_F(LabelFilesTest, ATemplateThatIsNoRegularFileOfBoundedSizeCannotBeOpened)
{
    const QString path = dir.path() + "/PrinterTemplate.tmpl";
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(path, c.kind, TextFileLimit)) << c.name;
        // The cases share one path and so one message text; without this, messages of earlier
        // cases would be counted again.
        dialogs.Clear();
        QByteArray content;
        const RunCost cost = MeasureRun([&] { content = ReadWholeFile(path); });
        EXPECT_EQ(content, "0") << c.name;
        EXPECT_EQ(dialogs.Texts(RecordingDialogs::Kind::Message),
                  QStringList({"There was a problem opening the file: " + path}))
            << c.name;
        // The time bound fails a read that blocks on the file, the memory bound one that loads far
        // too much of it.
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

// Two-byte numbers have the high byte first: 0F A0 is 4000. The IPEI text fills bytes 5 to 17 with
// its zero at 18, and the unit number starts at byte 36.
const uint8_t SampleAllInfo[41] = {
    0x01, 0x23, 0x45, 0x67, 0x89,                                          // IPEI
    '0', '4', '6', '6', '0', ' ', '0', '3', '5', '4', '1', '8', '5', 0,    // IPEI text
    1,                                                                     // test mode
    7,                                                                     // hardware type
    1, 0,                                                                  // hardware version
    16, 44,                                                                // production date
    2, 3, 14,                                                              // firmware version
    0x0A, 0x3C,                                                            // locator firmware
    0x12, 0x34,                                                            // latest locator
    0x0F, 0xA0,                                                            // battery 4000 mV
    1, 0,                                                                  // charger, unused
    0x00, 0x11, 0x22, 0x33, 0xAA,                                          // unit number
};

TEST(ProductionLog, LineOfTwelveFields)
{
    // Date bytes 16 and 44 are joined to 1644 and firmware bytes 2, 3, 14 to 2.3.14, while the
    // locator firmware stays hexadecimal as 0A3C. The test mode, latest locator and charger bytes
    // do not appear in the line.
    const std::string line = ProductionLogLine(SampleAllInfo, {"12.010", "6A", "PN 1", "NARV"});
    EXPECT_EQ(line, "04660 0354185;00112233AA;12.010;6A;1644;2.3.14;1.0;7;0A3C;4000;PN 1;NARV;\n");
    // An IPEI text without its zero ends at byte 18.
    uint8_t unterminated[41];
    std::copy(std::begin(SampleAllInfo), std::end(SampleAllInfo), unterminated);
    // Byte 19 is the test mode; a result of 14 characters shows that reading stops before it.
    unterminated[18] = 'X';
    EXPECT_EQ(AllInfoIpeiText(unterminated), "04660 0354185X");
}

TEST(ProductionLog, HandsetTextCannotSplitTheLine)
{
    // A semicolon, CR or LF becomes one blank, so the text keeps its 13 characters and the line
    // its twelve columns.
    const struct {
        const char* ipeiText;  // 13 characters as the handset sends them
        const char* logged;
    } cases[] = {
        {"04660;035\n185", "04660 035 185"},
        {"\r\n;;;;;;;;;;;", "             "},
        {"04660 0354185", "04660 0354185"},
    };
    for (const auto& c : cases) {
        uint8_t allInfo[41];
        std::copy(std::begin(SampleAllInfo), std::end(SampleAllInfo), allInfo);
        std::copy(c.ipeiText, c.ipeiText + 13, allInfo + 5);
        const std::string line = ProductionLogLine(allInfo, {"12.010", "6A", "PN 1", "NARV"});
        EXPECT_EQ(line, std::string(c.logged) + ";00112233AA;12.010;6A;1644;2.3.14;1.0;7;0A3C;4000;PN 1;NARV;\n")
            << c.ipeiText;
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 12);
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1);
    }
}

TEST(ProductionLog, AppendsWholeLinesToOneFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/MX7-Production-Info.csv";
    {
        // The inner block closes the file, which flushes its text before the first append.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("written by another run;\n");
    }
    EXPECT_TRUE(AppendLogLine(path, "a;b;\n"));
    EXPECT_TRUE(AppendLogLine(path, "c;d;\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "written by another run;\na;b;\nc;d;\n");
    // A missing folder is not created, and a folder in the file's place is refused; both give
    // false.
    EXPECT_FALSE(AppendLogLine(dir.path() + "/missing-folder/log.csv", "x;\n"));
    EXPECT_FALSE(AppendLogLine(dir.path(), "x;\n"));
}

}  // namespace
