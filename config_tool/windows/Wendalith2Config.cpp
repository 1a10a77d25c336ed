// Program entry of the configuration tool.

#include "Dialogs.h"
#include "Mx7.h"

#include <QApplication>
#include <exception>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    try {
        QApplication::setApplicationName(ApplicationTitle);
        auto mainForm = std::make_unique<TMainForm>();
        mainForm->show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        // A fatal error has been shown; the caller must not take the run for a success.
        ShowApplicationError(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
