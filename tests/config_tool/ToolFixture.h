#pragma once
// A fresh configuration tool for each test: its own configuration folder, port map and
// current directory, recorded message boxes, and helpers to drive the event loop.

#include "Mx7.h"
#include "RecordingDialogs.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the main window with everything it creates at start-up.
    void Start();
    // Closes the main window (which saves the settings) and destroys it.
    void Close();

    // A value in the settings key Software\VAM\MX7, written before the tool starts.
    void WriteIntegerSetting(const QString& name, int value);
    void WriteStringSetting(const QString& name, const QString& value);
    // A file in the test's current directory.
    void WriteCurrentDirFile(const QString& name, const QByteArray& content);
    // A stand-in DM4 in the current directory: a shell script that the Firmware window runs.
    void WriteStandInLoader(const QByteArray& script);
    // Makes a COM name of the port map point at a device.
    void MapPort(const QString& comName, const QString& device);
    // Sets the port name and ticks Connect in the COM-port window.
    void Connect(const QString& comName);

    // Every entry of the log window, in order, once the lines logged so far are in its memo.
    QStringList LogLines() const;
    // Runs the event loop until the condition holds or the time is up.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
    bool WaitForLogLine(const QString& line, int timeoutMs);
    static void RunEvents(int ms);
    // Runs the event loop until the printer list has the print server's answer, or its
    // queries have given up (both list queries' time limits and a margin at most).
    bool WaitForPrinterSelection();

    QTemporaryDir base;
    QString configDir, portDir, currentDir;
    QString previousDir;
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<TMainForm> form;
};
