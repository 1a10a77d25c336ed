#pragma once
// A second configuration tool in a child process of the window tests, for what only another
// program can show: a kill at a chosen moment, two tools on one folder. The child takes the
// test's settings folder, port map and installation settings from the environment and runs in
// the given current folder on COM1. By its role it either connects and asks the handset for
// its all-info (BB 0C), or starts "Start Firmware only" on the flash file MAIN.HEX (DM4 and
// DM4.cfg in that folder); then it runs until it is killed.

#include <QProcess>
#include <QString>

// The environment variable that makes the window-test program run as such a child.
constexpr const char* ToolChildVariable = "MX7_TEST_TOOL_CHILD";

enum class ToolChildRole { ReadAllInfo, FirmwareDownload };

// Starts the child in the folder; false when it did not start.
bool StartToolChild(QProcess& child, const QString& currentDir, ToolChildRole role = ToolChildRole::ReadAllInfo);
// The child's side: called by the test program's main instead of the tests.
int RunToolChild();
