/*
 * Checks what the console part prints and the names and texts it builds: progress events, result
 * codes, the automatic log name and the banner. The progress tests build a message, pass it to the
 * callback with stdout captured and compare the exact text, including the leading newline or
 * carriage return. The thread events also change the global SessionRunning, so their test sets it
 * first.
 */
#include <gtest/gtest.h>

#include "Console.h"
#include "ResultCodes.h"
#include "TestSupport.h"

using dm4test::CapturedStdout;

namespace {

std::string Printed(ProgressMessage message)
{
    CapturedStdout out;
    ConsoleProgressCallBack(&message);
    return out.text();
}

ProgressMessage Plain(uint32_t event)
{
    // Zeroing the rest gives the callback defined values in every field that a test does not set.
    ProgressMessage message{};
    message.Event = event;
    return message;
}

struct PrintCase {
    uint32_t Event;
    std::string Text;
};

class ConsolePrinterTest : public testing::TestWithParam<PrintCase> {};

TEST_P(ConsolePrinterTest, PrintsTheEventsText)
{
    EXPECT_EQ(Printed(Plain(GetParam().Event)), GetParam().Text);
}

// Event 0 and numbers without a text, such as 1000, print nothing. Events 5, 8, 12 and 15 are left
// out because they print the range fields and are tested below.
INSTANTIATE_TEST_SUITE_P(
    PlainEvents, ConsolePrinterTest,
    testing::Values(PrintCase{0, ""}, PrintCase{1, "\nBEGIN DOWNLOAD FLASHLOADER"},
                    PrintCase{2, "\nDOWNLOAD FLASHLOADER PROGRSS"}, PrintCase{3, "\nEND DOWNLOAD FLASHLOADER"},
                    PrintCase{4, "\nBEGIN PROGRAMMING\n"}, PrintCase{6, "\nEND PROGRAMMING"},
                    PrintCase{7, "\nBEGIN READ BACK\n"}, PrintCase{9, "\nEND READ BACK"},
                    PrintCase{10, "\nBEGIN ERASE\n"}, PrintCase{11, "\nERASE CHIP"}, PrintCase{13, "\nEND ERASE"},
                    PrintCase{14, "\nBEGIN CALC CRC32\n"}, PrintCase{17, "\nCRC32 OK"},
                    PrintCase{18, "\nCRC32 ERROR"}, PrintCase{19, "\nEND CALC CRC32"},
                    PrintCase{24, "\nTARGET NOT BOOT MODE"}, PrintCase{25, "\nTARGET IN BOOT MODE"},
                    PrintCase{26, ""}, PrintCase{1000, ""}));

// The line starts with a carriage return and has no newline, so the next one replaces it on
// screen. Addresses are padded to eight hexadecimal digits and the percentage to three decimal
// ones: 50 becomes 050.
TEST(ConsolePrinter, ProgressLinesOverwriteEachOther)
{
    for (uint32_t event : {5u, 8u, 12u, 15u}) {
        ProgressMessage message = Plain(event);
        message.Start = 0x10000;
        message.Size = 0x8000;
        message.Current = 0x14000;
        message.Percent = 50;
        EXPECT_EQ(Printed(message), "\rPROGRESS : 00010000,00008000,00014000 (050)") << event;
    }
}

TEST(ConsolePrinter, CrcTextAndErrorEvents)
{
    ProgressMessage crc = Plain(CRC32_RESULT_PROGRESS_EVENT);
    crc.TargetCrc = 0xCBF43926;
    crc.FileCrc = 0xA;
    EXPECT_EQ(Printed(crc), "\rCRC32 RESULT TgCrc32=CBF43926 FileCrc32=0000000A");
    ProgressMessage text = Plain(TEXT_STRING_PROGRESS_EVENT);
    text.Text = "Flash id 00BF";
    EXPECT_EQ(Printed(text), "\nFlash id 00BF");
    ProgressMessage error = Plain(ERROR_CODE_PROGRESS_EVENT);
    error.ErrorCode = 15;
    EXPECT_EQ(Printed(error), "\nERROR CODE : 0015  No boot mode detected - No STX char received");
}

// The two events must run in this order, since the end event is checked by clearing what the begin
// event set.
TEST(ConsolePrinter, ThreadEventsSetAndClearSessionRunning)
{
    SessionRunning = false;
    EXPECT_EQ(Printed(Plain(THREAD_BEGIN_EVENT)), "\nTHREAD BEGIN");
    EXPECT_TRUE(SessionRunning);
    EXPECT_EQ(Printed(Plain(THREAD_END_EVENT)), "\nTHREAD END");
    EXPECT_FALSE(SessionRunning);
}

TEST(ResultCodesTest, EveryTextCarriesItsNumberAndTwoBlanks)
{
    for (int code = 0; code < RESULT_CODE_COUNT; ++code) {
        char prefix[8];
        // Indexes 0 to 44 equal the printed number, but from 45 on the number is one higher: index
        // 45 carries 0046. Four digits, two blanks and the terminator need seven of the eight
        // bytes.
        std::snprintf(prefix, sizeof prefix, "%04d  ", code < 45 ? code : code + 1);
        EXPECT_EQ(std::string(ResultCodeTexts[code]).rfind(prefix, 0), 0u) << code;
    }
}

TEST(ResultCodesTest, PrintErrorCodeUsesTheTableOrTheUnknownText)
{
    // 47 is the first value past the table. Although a text numbered 0047 exists, it belongs to
    // index 46.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "0000  Success"},
        {9, "0009  The choice og BMC type is unsupported"},
        {45, "0046  Downloading Flashloader code in target failed - Preloader failed!"},
        {46, "0047  Downloading Flashloader code in target failed - Preloader crc error!"},
        {47, "UNKNOWN ERROR CODE 47"},
        {820, "UNKNOWN ERROR CODE 820"},
    };
    for (const auto& [code, text] : cases) {
        CapturedStdout out;
        PrintErrorCode(code);
        EXPECT_EQ(out.text(), text);
    }
}

TEST(ConsoleTest, AutoLogNameFromTheLocalTime)
{
    // std::tm counts years from 1900 and months from 0, so 114 and 5 stand for June 2014 and
    // appear as 1406.
    std::tm t{};
    t.tm_year = 114;
    t.tm_mon = 5;
    t.tm_mday = 10;
    t.tm_hour = 13;
    t.tm_min = 18;
    t.tm_sec = 20;
    EXPECT_EQ(AutoLogFileName(t), "DM4_140610_1318_20.log");
    t = std::tm{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_min = 5;
    EXPECT_EQ(AutoLogFileName(t), "DM4_260102_0005_00.log");
}

TEST(ConsoleTest, BannerBoxIsDrawnInBoxCharacters)
{
    CapturedStdout out;
    PrintBanner();
    const std::string text = out.text();
    std::string rule;
    for (int i = 0; i < 76; ++i)
        rule += "─";
    // The text row must be as wide as the rule: 25 characters, 43 blanks and 8 more characters
    // make 76.
    const std::string box = "\n┌" + rule + "┐\n│ DM4.exe Flashloader tool" + std::string(43, ' ') + "YLM Lab │\n└" + rule + "┘\n";
    // Only the beginning is compared, so whatever follows "Build" may change freely.
    EXPECT_EQ(text.rfind(box + " Version 1.35\n Build ", 0), 0u) << text;
    EXPECT_NE(text.find("\n DM4 FlashLoader YLM Lab 2014\n "), std::string::npos);
}

}  // namespace
