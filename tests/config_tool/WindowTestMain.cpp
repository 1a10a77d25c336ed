// The window tests share one application object; it is created after the configuration
// folder and the port map point at a temporary folder, so no test touches the user's own.
// Started as a tool child (ToolChild.h), the program runs that tool instead of the tests,
// in the folders of the test that started it.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "ToolChild.h"

int main(int argc, char* argv[])
{
    if (std::getenv(ToolChildVariable)) {
        QApplication application(argc, argv);
        return RunToolChild();
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("MX7_PORT_DIR", (home.path() + "/ports").toLocal8Bit().constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
