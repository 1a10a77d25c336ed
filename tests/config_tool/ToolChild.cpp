/*
 * Runs the test program a second time as a configuration tool of its own. The parent side puts the
 * role into the child's environment and starts the same executable without arguments; the child
 * side reads the role back, opens the main window and acts on it. The child needs an existing
 * QApplication, since its timers and its event loop depend on it.
 */
#include "ToolChild.h"

#include "Comform.h"
#include "Firmware.h"
#include "Mx7.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace {

const char* const FirmwareRole = "firmware";

}  // namespace

bool StartToolChild(QProcess& child, const QString& currentDir, ToolChildRole role)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ToolChildVariable, role == ToolChildRole::FirmwareDownload ? FirmwareRole : "1");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(currentDir);
    // The variables that ToolTest::SetUp set in this process go along with the copied environment.
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForStarted(10000);
}

int RunToolChild()
{
    // A child left behind by a failed test ends with the test program, or after a minute.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    RecordingDialogs dialogs;
    TMainForm form;
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    if (qgetenv(ToolChildVariable) == FirmwareRole) {
        FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");
        // The click waits for the event loop, so it comes after exec has begun.
        QTimer::singleShot(0, FirmwareForm, [] { FirmwareForm->ui.StartFlashFirmwareButton->click(); });
    } else {
        ComportForm->ui.ComportConnectCheckBox->setChecked(true);
        form.GetAllInfoButtonClick();
    }
    return QApplication::exec();
}
