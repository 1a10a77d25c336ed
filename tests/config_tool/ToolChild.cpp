#include "ToolChild.h"

#include "Comform.h"
#include "Mx7.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

bool StartToolChild(QProcess& child, const QString& currentDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ToolChildVariable, "1");
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(currentDir);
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
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    form.GetAllInfoButtonClick();
    return QApplication::exec();
}
