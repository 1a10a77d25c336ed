// Draws the main window, connected to the simulated handset and filled from it, and the
// Firmware window halfway through a firmware download into that handset, off-screen, and
// saves them as main-window.png and firmware-window.png in the folder given.

#include "Comform.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Mx7.h"
#include "ScratchHome.h"
#include "SimHandset.h"
#include "SimHandsetDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Checks the condition before each pass and hands the event loop at most about 10 ms at a time, so
// a condition that already holds returns true at once. False means the time ran out first.
bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The condition never holds, so the events run for the whole time and the result carries nothing.
void RunEvents(int ms)
{
    RunEventsUntil([] { return false; }, ms);
}

bool Save(QWidget* window, const QString& path)
{
    if (window->grab().save(path, "PNG"))
        return true;
    std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
    return false;
}

// A plain firmware image: its start marker, then filler bytes.
bool WriteFirmware(const QString& path, int length)
{
    // The length is given because the marker contains a zero byte, at which a plain C string would
    // end.
    QByteArray image("\x70\x00\xFE\xCA\xBE\xBA", 6);
    // The cast keeps the low byte: index 6 gives 85, index 20 gives 267, stored as 11.
    for (int i = image.size(); i < length; ++i)
        image.append(static_cast<char>(i * 13 + 7));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

    // Made before the QApplication and therefore destroyed after it.
    const ScratchHome home;
    if (!home.IsValid())
        return 1;
    const QString portDir = home.PortDir();
    const QString workDir = home.WorkDir();
    QApplication application(argc, argv);

    sim::SimHandset handset;
    sim::AnswerLikeAHandset(handset);
    if (!QFile::link(QString::fromStdString(handset.PortPath()), portDir + "/COM1"))
        return 1;

    auto main = std::make_unique<TMainForm>();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    main->show();
    main->ReadAllConfigButtonClick();
    // A fixed wait: the picture shows whatever has been read by then.
    RunEvents(1500);
    if (!Save(main.get(), outDir + "/main-window.png"))
        return 1;

    if (!WriteFirmware(workDir + "/firmware.bin", 6 * 8192))
        return 1;
    FirmwareForm->ui.FlashFileEdit->setText("firmware.bin");
    FirmwareForm->show();
    bool saved = false;
    QProgressBar* bar = FirmwareForm->ui.ProgressBar1;
    // Two fifths in whole numbers: with a maximum of 100, the first value from 40 to 99 takes the
    // picture. A failed save leaves saved false, so the next value tries again.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (!saved && value * 5 >= bar->maximum() * 2 && value < bar->maximum())
            saved = Save(FirmwareForm, outDir + "/firmware-window.png");
    });
    FirmwareForm->StartBothFirmwareAndAudioButtonClick();
    // Running out of time is no error by itself; only saved decides the exit code.
    RunEventsUntil([] { return !FlashHandlerInstance->Running(); }, 60000);
    if (!saved) {
        std::fprintf(stderr, "The download ended before its picture was taken\n");
        return 1;
    }
    return 0;
}
