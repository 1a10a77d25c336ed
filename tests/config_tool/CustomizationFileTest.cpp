/*
 * Checks how a settings file is read into lines and how a value is then found by name in those
 * lines. LoadTextLines reports success and can also give the reason of a failure, leaving the
 * caller's lines untouched in that case. ValueOfName works on lines alone, so its test needs no
 * file.
 */
#include "CustomizationFile.h"
#include "UnreadableFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// mkstemp replaces the X characters in place, so the path has to be a writable array. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value. The caller removes
// the file.
std::string WriteFile(const std::string& content)
{
    char path[] = "/tmp/wendalXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return path;
}

}  // namespace

TEST(CustomizationFile, LinesWithAnyLineEnd)
{
    // A carriage return with a line feed counts as one end, so no empty line appears after "A=1",
    // and the last line counts without an end.
    const std::string path = WriteFile("A=1\r\nB=2\nC=3\rD=4");
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadTextLines(path, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"A=1", "B=2", "C=3", "D=4"}));
    std::remove(path.c_str());
}

TEST(CustomizationFile, MissingOrUnreadableFile)
{
    // The old entry shows whether a failed load clears or changes the list.
    std::vector<std::string> lines{"old"};
    FileFailure failure = FileFailure::None;
    EXPECT_FALSE(LoadTextLines("/nonexistent/wendal.ini", lines, &failure));
    EXPECT_EQ(failure, FileFailure::Missing);
    EXPECT_EQ(lines, std::vector<std::string>{"old"});

    char folder[] = "/tmp/wendalXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/wendal.ini";
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(QString::fromStdString(path), c.kind, TextFileLimit)) << c.name;
        // Starting from true makes sure that the false expected below was returned by the call.
        bool loaded = true;
        const RunCost cost = MeasureRun([&] { loaded = LoadTextLines(path, lines, &failure); });
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(failure, FileFailure::CannotOpen) << c.name;
        EXPECT_EQ(lines, std::vector<std::string>{"old"}) << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
    QDir(folder).removeRecursively();
}

TEST(CustomizationFile, ValueLookup)
{
    // The explicit length 6 keeps the zero byte inside the last string; a plain literal would end
    // at "BIN". The name there is four characters long, so a search for "BIN" must not match it.
    const std::vector<std::string> lines{
        "; comment", "IMAGE", "addinfo=First=with equals", "ADDINFO=Second", "LOCATORVISIBLE=0", "EMPTY=",
        " IMAGE=leading blank", std::string("BIN\0=x", 6)};
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"ADDINFO", "First=with equals"},  // first match wins, case ignored, text after the first '='
        {"LOCATORVISIBLE", "0"},
        {"EMPTY", ""},
        {"IMAGE", ""},       // a line without '=' has no value; " IMAGE" is another name
        {"MISSING", ""},
        {"BIN", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueOfName(lines, c.name), c.value) << c.name;
}
