/*
 * Runs StrToInt over one table of field texts that convert and another of texts that must throw
 * ConversionError, then passes handlers that throw and one that does not to Guarded. The two meet
 * in the message: the text StrToInt throws is what Guarded puts into its box. RecordingDialogs
 * captures those boxes, so it is created before the first Guarded call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "FieldConversion.h"
#include "RecordingDialogs.h"

namespace {

struct Conversion {
    const char* text;
    int value;
};

class StrToIntValid : public testing::TestWithParam<Conversion> {};

TEST_P(StrToIntValid, Converts) { EXPECT_EQ(StrToInt(GetParam().text), GetParam().value); }

// Hexadecimal digits fill a 32-bit pattern, so 0xFFFFFFFF gives -1 and 0x80000000 the smallest
// int, while decimal texts end at the int range. A sign stands before the prefix: -$10 is -16.
INSTANTIATE_TEST_SUITE_P(Fields, StrToIntValid,
                         testing::Values(Conversion{"0", 0}, Conversion{"42", 42}, Conversion{"-17", -17},
                                         Conversion{"+5", 5}, Conversion{"007", 7}, Conversion{"  12", 12},
                                         Conversion{"0x1F", 31}, Conversion{"0X1f", 31}, Conversion{"0xff", 255},
                                         Conversion{"-0x10", -16}, Conversion{"2147483647", 2147483647},
                                         Conversion{"-2147483648", -2147483647 - 1},
                                         Conversion{"0x7FFFFFFF", 2147483647}, Conversion{"0xFFFFFFFF", -1},
                                         Conversion{"0x80000000", -2147483647 - 1}, Conversion{"$1F", 31},
                                         Conversion{"x10", 16}, Conversion{"-$10", -16}));

class StrToIntInvalid : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntInvalid, ThrowsWithTheFieldText) {
    const QString text = GetParam();
    try {
        StrToInt(text);
        FAIL() << "no error for '" << GetParam() << "'";
    } catch (const ConversionError& e) {
        EXPECT_EQ(QString(e.what()), "'" + text + "' is not a valid integer value");
    }
}

// Blanks may lead but not trail: "  12" converts, "12 " throws. The decimal limits are passed by
// one, and 0x100000000 needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(Fields, StrToIntInvalid,
                         testing::Values("", " ", "12 ", "1 2", "abc", "12a", "0x", "0xG1", "$", "0x$1", "-", "1.5",
                                         "2147483648", "-2147483649", "0x100000000", "1e3", "--1"));

TEST(Guarded, ShowsWhatTheHandlerThrowsInTheApplicationErrorBox) {
    RecordingDialogs dialogs;
    Guarded([] { StrToInt("12x"); });
    Guarded([] { throw std::runtime_error("Invalid data type for 'CAFE'"); });
    // An int carries no message, so the box falls back to a fixed text.
    Guarded([] { throw 7; });
    ASSERT_EQ(dialogs.Records().size(), 3u);
    for (const auto& record : dialogs.Records()) {
        EXPECT_EQ(record.kind, RecordingDialogs::Kind::MessageBox);
        EXPECT_EQ(record.caption, "Wendalith Configuration Tool");
        EXPECT_EQ(record.buttons, Dialogs::Ok);
    }
    EXPECT_EQ(dialogs.Texts(RecordingDialogs::Kind::MessageBox),
              QStringList({"'12x' is not a valid integer value", "Invalid data type for 'CAFE'", "Unknown exception"}));
}

TEST(Guarded, RunsAHandlerThatDoesNotThrowWithoutABox) {
    RecordingDialogs dialogs;
    int runs = 0;
    Guarded([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.Records().empty());
}

}  // namespace
