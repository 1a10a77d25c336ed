// Program entry of the configuration tool.

#include "Dialogs.h"
#include "Mx7.h"

#include <QApplication>
#include <exception>
#include <memory>

int main(int argc, char* argv[])
{
    // The form is created inside the try block, so it is destroyed before the application object,
    // which still exists while the handler reports an error.
    QApplication application(argc, argv);
    try {
        QApplication::setApplicationName(ApplicationTitle);
        auto mainForm = std::make_unique<TMainForm>();
        mainForm->show();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowApplicationError(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
