/*
 * Surrounds each window test with its own temporary folders and drives the tool's event loop from
 * the test. SetUp has to come before Start, because the environment, the current folder and the
 * message-box recorder must be in place when the main window is created. The setting helpers write
 * through Registry, while Connect and LogLines use the global forms and need the window to exist.
 * The waiting helpers all go through WaitUntil, which keeps events running between two looks at
 * the condition.
 */
#include "ToolFixture.h"

#include "Comform.h"
#include "Monitor.h"
#include "Printers.h"
#include "Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBlock>
#include <cstdlib>

void ToolTest::SetUp()
{
    ASSERT_TRUE(base.isValid());
    configDir = base.path() + "/config";
    portDir = base.path() + "/ports";
    currentDir = base.path() + "/cwd";
    for (const QString& dir : {configDir, portDir, currentDir})
        ASSERT_TRUE(QDir().mkpath(dir));
    setenv("XDG_CONFIG_HOME", configDir.toLocal8Bit().constData(), 1);
    setenv("MX7_PORT_DIR", portDir.toLocal8Bit().constData(), 1);
    previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(currentDir));
    dialogs = std::make_unique<RecordingDialogs>();
    // These globals outlive a test, so values from the test before would otherwise carry over.
    FeatureBits = 0;
    ConfigRead = false;
}

void ToolTest::TearDown()
{
    // The window goes before the recorder, so that a box shown while it is destroyed is still
    // recorded.
    form.reset();
    dialogs.reset();
    // The temporary folder is deleted with the fixture, so the process must leave it first.
    QDir::setCurrent(previousDir);
}

void ToolTest::Start()
{
    form = std::make_unique<TMainForm>();
}

void ToolTest::Close()
{
    form->close();
    form.reset();
    FeatureBits = 0;
}

void ToolTest::WriteIntegerSetting(const QString& name, int value)
{
    Registry registry;
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", true));
    registry.WriteInteger(name, value);
}

void ToolTest::WriteStringSetting(const QString& name, const QString& value)
{
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", true));
    registry.WriteString(name, value);
}

void ToolTest::WriteCurrentDirFile(const QString& name, const QByteArray& content)
{
    QFile file(currentDir + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void ToolTest::WriteStandInLoader(const QByteArray& script)
{
    WriteCurrentDirFile("DM4", "#!/bin/sh\n" + script);
    // The file was closed when the write helper returned; a script still open for writing could
    // not be run.
    ASSERT_TRUE(QFile::setPermissions(currentDir + "/DM4", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ToolTest::MapPort(const QString& comName, const QString& device)
{
    // QFile::link does not replace an existing name, so mapping a port anew removes the old link
    // first.
    QFile::remove(portDir + "/" + comName);
    ASSERT_TRUE(QFile::link(device, portDir + "/" + comName));
}

void ToolTest::Connect(const QString& comName)
{
    ComportForm->ui.ComportComboBox->setEditText(comName);
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
}

QStringList ToolTest::LogLines() const
{
    QStringList lines;
    MonitorForm->FlushLog();
    const QTextDocument* log = MonitorForm->ui.Memo1->document();
    for (QTextBlock block = log->begin(); block.isValid(); block = block.next())
        lines << block.text();
    // An empty text document still has one empty block, which would otherwise count as a log line.
    if (lines.size() == 1 && lines[0].isEmpty())
        lines.clear();
    return lines;
}

bool ToolTest::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The time is checked only after the condition has failed, so a condition that already
        // holds succeeds even with a limit of zero.
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool ToolTest::WaitForLogLine(const QString& line, int timeoutMs)
{
    return WaitUntil([&] { return LogLines().contains(line); }, timeoutMs);
}

bool ToolTest::WaitForPrinterSelection()
{
    const auto limit = CurrentPrintTimeLimits().list;
    // Two queries at the list limit plus ten seconds: a limit of 3000 ms would give 16000 ms.
    const int timeoutMs = static_cast<int>(2 * limit.count()) + 10000;
    return WaitUntil([this] { return !form->PrinterSelectionPending(); }, timeoutMs);
}

void ToolTest::RunEvents(int ms)
{
    WaitUntil([] { return false; }, ms);
}
