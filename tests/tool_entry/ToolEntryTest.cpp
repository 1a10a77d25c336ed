// The configuration tool's program entry, run in this process: a fatal error at start is
// shown in the standard error box and the program ends with a non-zero status, so that a
// caller (a start script, a production line) does not take the run for a success.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "Dialogs.h"
#include "RecordingDialogs.h"

int Wendalith2ConfigMain(int argc, char* argv[]);  // config_tool/windows/Wendalith2Config.cpp

namespace {

TEST(ToolEntry, FatalErrorAtStartIsShownAndEndsWithNonZeroStatus)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("MX7_PORT_DIR", (home.path() + "/ports").toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(QDir().mkpath(home.path() + "/config/VAM"));
    QFile settings(home.path() + "/config/VAM/MX7.ini");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nCAFE=\"3\"\n");  // a text where a number belongs stops the start
    settings.close();
    ASSERT_TRUE(QDir::setCurrent(home.path()));

    RecordingDialogs dialogs;
    char program[] = "Wendalith2Config";
    char* argv[] = {program, nullptr};
    int argc = 1;
    EXPECT_EQ(Wendalith2ConfigMain(argc, argv), 1);
    ASSERT_EQ(dialogs.Count(RecordingDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(dialogs.Records()[0].text, "Invalid data type for 'CAFE'");
    EXPECT_EQ(dialogs.Records()[0].caption, ApplicationTitle);
}

}  // namespace
