#pragma once
// A second configuration tool in a child process of the window tests, for what only another
// program can show: a kill at a chosen moment, two tools on one folder. The child takes the
// test's settings folder, port map and installation settings from the environment and runs in
// the given current folder; it connects to COM1, asks the handset for its all-info (BB 0C) and
// then runs until it is killed.

#include <QProcess>
#include <QString>

// The environment variable that makes the window-test program run as such a child.
constexpr const char* ToolChildVariable = "MX7_TEST_TOOL_CHILD";

// Starts the child in the folder; false when it did not start.
bool StartToolChild(QProcess& child, const QString& currentDir);
// The child's side: called by the test program's main instead of the tests.
int RunToolChild();
