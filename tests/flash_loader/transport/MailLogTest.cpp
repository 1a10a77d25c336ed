/*
 * Checks, character for character, the text LogMail writes for a mail payload. A payload goes to
 * LogMail through a session whose log is a temporary file; the file is then read back, time stamps
 * and source line numbers are evened out, and the result is compared with the expected line. No
 * port is opened, so nothing here depends on a peer or on timing. The first payload byte is the
 * primitive code, and fields of several bytes follow low byte first. The closing test looks at the
 * primitive names alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "LoaderPrimitives.h"
#include "PortSession.h"
#include "Session.h"
#include "Tovrel.h"

namespace {

using Payload = std::vector<uint8_t>;

// A session without a port whose log goes to a temporary file.
class LogSession {
public:
    explicit LogSession(uint32_t mailLogSetup = LogOn) : session_(std::make_unique<Idata>()) {
        session_->Options.MailLogSetup = mailLogSetup;
        session_->LogFile = std::tmpfile();
    }
    // The destructor body runs before session_ is released, so LogFile can still be reached
    // through it here.
    ~LogSession() { std::fclose(session_->LogFile); }
    Idata* get() { return session_.get(); }

    // The log so far, without time stamps and with source lines as "Line=N".
    std::string text() {
        FILE* file = session_->LogFile;
        // Buffered output has to reach the file before the position moves back to the start for
        // reading.
        std::fflush(file);
        std::rewind(file);
        std::string all;
        char chunk[4096];
        // Reading on until fread returns 0 takes logs longer than one chunk and leaves the
        // position at the end of the file, so later output is appended and text() can be called
        // again.
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) all.append(chunk, n);
        // The number is a source line that shifts with any edit of the logging code, so the
        // expected texts hold the letter N instead. Being static, the pattern is compiled once.
        static const std::regex line(R"(Line=\d+)");
        return std::regex_replace(transport_test::WithoutTimeStamps(all), line, "Line=N");
    }

private:
    std::unique_ptr<Idata> session_;
};

// Uses a fresh log for each payload, so the returned string holds the output of this one call and
// nothing from earlier cases.
std::string Logged(const Payload& payload, uint32_t mailLogSetup = LogOn) {
    LogSession log(mailLogSetup);
    LogMail(log.get(), payload.data(), payload.size());
    return log.text();
}

// The %s is a placeholder that UnknownLine fills with the code as four hex digits, for example
// 00C8 for code 200.
const std::string Unknown = "\n## Unknown primitive [%s] ## ..\\Components\\TOVREL\\Tovrel Line=N";
std::string UnknownLine(const char* code) { return std::regex_replace(Unknown, std::regex("%s"), code); }

TEST(MailLogTest, EveryPrimitiveLayout) {
    struct Case {
        Payload payload;
        std::string text;
    };
    // In the first row 78 56 34 12 becomes Addr=12345678 and 10 00 becomes Lg=0010. Layouts differ
    // by primitive: CALC_CRC32 carries a four-byte length, so 00 00 03 00 prints as 30000, and
    // WRITE_CONFIG_REQ prints its last byte first, as Config. Code 32 with request id 01 prints
    // its name and id before the unknown line, while codes without a layout give an empty line and
    // then the unknown line.
    const std::vector<Case> cases = {
        {{1, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00}, "\nREAD_MEM8_REQ   Addr=12345678, Lg=0010 "},
        {{3, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00}, "\nREAD_MEM16_REQ  Addr=00FF0000, Lg=0002 "},
        {{5, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00}, "\nREAD_MEM32_REQ  Addr=00000004, Lg=0001 "},
        {{33, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04}, "\nREAD_PROG_MEM16_REQ  Addr=00001000, Lg=0400 "},
        {{2, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0x0B}, "\nREAD_MEM8_CFM   Addr=00000000, Lg=0002, Data=AA,0B,"},
        {{7, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F}, "\nWRITE_MEM8_REQ  Addr=00000001, Lg=0001, Data=7F,"},
        {{4, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x34, 0x12, 0x78, 0x56},
         "\nREAD_MEM16_CFM  Addr=00FF0000, Lg=0002, Data=1234,5678,"},
        {{9, 0x18, 0x40, 0xFF, 0x00, 0x01, 0x00, 0x02, 0x00}, "\nWRITE_MEM16_REQ Addr=00FF4018, Lg=0001, Data=0002,"},
        {{17, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0xCD, 0xAB}, "\nPROG_FLASH_REQ  Addr=01000000, Lg=0001, Data=ABCD,"},
        {{34, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF}, "\nREAD_PROG_MEM16_CFM  Addr=00000000, Lg=0001, Data=FFFF,"},
        {{29, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xFF}, "\nFILL_MEM16_REQ Addr=00001000, Lg=0800, Data=FFFF,"},
        {{6, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12}, "\nREAD_MEM32_CFM  Addr=00000000, Lg=0001, Data=12345678,"},
        {{11, 0x14, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00},
         "\nWRITE_MEM32_REQ Addr=00FF0014, Lg=0001, Data=00020000,"},
        {{8, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, "\nWRITE_MEM8_CFM  Addr=00000001, Lg=0001, Data=Cfm=01 "},
        {{10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, "\nWRITE_MEM16_CFM Addr=00000000, Lg=0001, Data=Cfm=01 "},
        {{12, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, "\nWRITE_MEM32_CFM Addr=00000000, Lg=0001, Data=Cfm=00 "},
        {{18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x01}, "\nPROG_FLASH_CFM  Addr=01000000, Lg=0400, Data=Cfm=01 "},
        {{30, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x01}, "\nFILL_MEM16_CFM Addr=00001000, Lg=0800, Data=Cfm=01 "},
        {{13}, "\nREAD_SW_VERSION_REQ "},
        {{14, 1, 35, 7}, "\nREAD_SW_VERSION_CFM Version=1 Revision=35 FlashLoaderId=7 "},
        {{15, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0xAA, 0xAA, 0x00, 0x00, 0x01},
         "\nWRITE_CONFIG_REQ Config=00000001, FirstProgWord=11111111, SecondProgWord=22222222, OffsetAddr=0000AAAA "},
        {{16, 0x01}, "\nWRITE_CONFIG_CFM Cfm=01 "},
        {{19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}, "\nCALC_CRC32_REQ  Addr=00000000, Lg=30000, "},
        {{20, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x26, 0x39, 0xF4, 0xCB},
         "\nCALC_CRC32_CFM  Addr=00000000, Lg=FFFF, Crc32=CBF43926"},
        {{21, 0x00, 0x00, 0x00, 0x01, 0x30, 0x00}, "\nFLASH_ERASE_REQ Addr=01000000, EraseCommand=0030"},
        {{22, 0x00, 0x00, 0x00, 0x01, 0x01}, "\nFLASH_ERASE_CFM Addr=01000000, Cfm=01"},
        {{23, 0x00, 0xC2, 0x01, 0x00}, "\nSET_BAUDRATE_REQ Baudrate=115200 "},
        {{24, 0x01}, "\nSET_BAUDRATE_CFM Cfm=01 "},
        {{25, 0x18, 0x40, 0xFF, 0x00, 0x02, 0x00}, "\nWRITE_BMC_REG_REQ Register[00FF4018]=0002 "},
        {{26, 0x00}, "\nWRITE_BMC_REG_CFM Cfm=00 "},
        {{27, 0x00, 0x00, 0x08, 0x00}, "\nJUMP_TO_ADDR_REQ JumpToAddress[00080000]"},
        {{28, 0x01}, "\nJUMP_TO_ADDR_CFM Cfm=01 "},
        {{31, 0x00}, "\nREAD_PROPRIETARY_DATA_REQ RequestID=00 "},
        {{32, 0x00, 0x50, 0x68, 0xEF, 0x16, 0x40, 0x00, 0x00, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00},
         "\nREAD_PROPRIETARY_DATA_CFM RequestID=00 MaxFreqSingle=50 MaxFreqQuad=68 Manufacturer=EF DeviceId=4016 "
         "TotalSize=00400000 SectorSize=00001000 "},
        {{32, 0x01, 0x50}, "\nREAD_PROPRIETARY_DATA_CFM RequestID=01 " + UnknownLine("0020")},
        {{0}, "\n" + UnknownLine("0000")},
        {{35}, "\n" + UnknownLine("0023")},
        {{200, 1, 2}, "\n" + UnknownLine("00C8")},
    };
    // EXPECT lets the remaining rows run after a mismatch. The int cast makes the code print as a
    // number, since a uint8_t would be streamed as a character.
    for (const Case& c : cases) EXPECT_EQ(Logged(c.payload), c.text) << "code " << int(c.payload[0]);
}

TEST(MailLogTest, LargeProgrammingDataCanBeLeftOut) {
    const Payload request = {17, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00};
    // Address and count are still printed; the dots stand in for the two words 0001 and 0002.
    EXPECT_EQ(Logged(request, LogOn | DontLogLargeData), "\nPROG_FLASH_REQ  Addr=01000000, Lg=0002, Data= .....");
    // Other word mails print their data all the same.
    const Payload write = {9, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00};
    EXPECT_EQ(Logged(write, LogOn | DontLogLargeData), "\nWRITE_MEM16_REQ Addr=01000000, Lg=0001, Data=0001,");
}

TEST(MailLogTest, PrintsOnlyTheItemsTheMailCarries) {
    // The count claims 1000 words, the mail holds two.
    const Payload lying = {4, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x02, 0x00};
    // The printed count is the field as received, E8 03 as 03E8, but the items come from the
    // payload size: 11 bytes less the 7 before the data leave 4 bytes, or two words.
    EXPECT_EQ(Logged(lying), "\nREAD_MEM16_CFM  Addr=00000000, Lg=03E8, Data=0001,0002,");
    // Fields beyond a short mail read as 0.
    EXPECT_EQ(Logged({23, 0x80}), "\nSET_BAUDRATE_REQ Baudrate=128 ");
}

TEST(MailLogTest, LargestMailIsLoggedWhole) {
    Payload confirm = {4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04};
    std::string expected = "\nREAD_MEM16_CFM  Addr=00000000, Lg=0400, Data=";
    for (int i = 0; i < 1024; ++i) {
        // Each word holds its own index, low byte first: index 0x0123 is stored as 23 01 and
        // printed as "0123,". A lost or swapped item therefore shows up at its place.
        confirm.push_back(static_cast<uint8_t>(i));
        confirm.push_back(static_cast<uint8_t>(i >> 8));
        char word[8];
        std::snprintf(word, sizeof word, "%04X,", i);
        expected += word;
    }
    // Seven leading bytes and 1024 words of two bytes make 2055. The assertion ties the test to
    // the limit, so a changed maximum cannot quietly turn this into an ordinary mail.
    ASSERT_EQ(confirm.size(), MAX_MAIL_PAYLOAD);
    EXPECT_EQ(Logged(confirm), expected);
}

TEST(MailLogTest, NothingWrittenWhenLogIsOff) {
    LogSession log(0);
    // With LogOn this payload would print a READ_MEM16_CFM line, so the empty text is due to the
    // setup value 0.
    const Payload confirm = {4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    LogMail(log.get(), confirm.data(), confirm.size());
    EXPECT_EQ(log.text(), "");
}

TEST(MailLogTest, PaddedNames) {
    // The trailing spaces belong to the name and line up the log columns; the mail lines add one
    // more space before the first field.
    EXPECT_STREQ(PrimitiveLogName(READ_MEM8_REQ), "READ_MEM8_REQ  ");
    EXPECT_STREQ(PrimitiveLogName(FILL_MEM16_CFM), "FILL_MEM16_CFM");
    EXPECT_STREQ(PrimitiveLogName(LAST_PRIMITIVE), "LAST_PRIMITIVE");
    EXPECT_STREQ(PrimitiveLogName(READ_PROG_MEM16_CFM), "READ_PROG_MEM16_CFM ");
    EXPECT_STREQ(PrimitiveLogName(READ_PROPRIETARY_DATA_REQ), "READ_PROPRIETARY_DATA_REQ");
    // A code outside the table yields a null pointer, which a caller has to test for before
    // printing the name.
    EXPECT_EQ(PrimitiveLogName(36), nullptr);
}

}  // namespace
