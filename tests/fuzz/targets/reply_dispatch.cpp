// The tool's reply dispatch behind its mail receiver: a real main window (every page and
// window, the Audio Tuning window's reply handler included) receives the byte stream from
// the handset. The input's first byte sets how many bytes arrive per poll tick (0: all in
// one tick), the rest is the stream. Each tick runs guarded as the serial poll does.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>

#include "Audiotuning.h"
#include "Dialogs.h"
#include "FieldConversion.h"
#include "FuzzSupport.h"
#include "Monitor.h"
#include "Mx7.h"
#include "Registry.h"

namespace {

// Message boxes answer OK at once; file dialogs are cancelled.
class SilentDialogs : public Dialogs {
public:
    int MessageBox(const QString&, const QString&, Buttons) override { return IdOk; }
    void ShowMessage(const QString&) override {}
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

TMainForm* form = nullptr;
QString toolFolder;

// The tool reads and writes its files in the current directory: it works in its own folder,
// and the fuzzer's paths, relative to the directory it was started in, stay valid between runs.
class InToolFolder {
public:
    InToolFolder() : previous_(QDir::currentPath())
    {
        if (!QDir::setCurrent(toolFolder))
            std::abort();
    }
    ~InToolFolder() { QDir::setCurrent(previous_); }
    InToolFolder(const InToolFolder&) = delete;
    InToolFolder& operator=(const InToolFolder&) = delete;

private:
    QString previous_;
};

}  // namespace

// Fontconfig keeps what it loads for the font fallback in caches of its own for the life of
// the process, where the leak checker cannot see them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::SilenceStandardOutput();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The tool's settings, current directory and printers live in a folder of their own.
    static QTemporaryDir home;
    if (!home.isValid())
        std::abort();
    const QByteArray path = home.path().toLocal8Bit();
    setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    setenv("XDG_CONFIG_DIRS", (path + "/system").constData(), 1);
    setenv("MX7_PORT_DIR", (path + "/ports").constData(), 1);
    setenv("XDG_RUNTIME_DIR", path.constData(), 1);
    setenv("CUPS_SERVER", (path + "/no-cups.sock").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    toolFolder = home.path();
    const InToolFolder inToolFolder;
    // The application and the window live until the process ends, as in the tool; neither is
    // torn down at exit, where Qt's own statics may already be gone.
    static QApplication* application = new QApplication(*argc, *argv);
    (void)application;
    static SilentDialogs dialogs;
    Dialogs::Install(&dialogs);
    {
        // Every page and window: the test pages, the factory test and Audio Tuning.
        Registry registry;
        if (!registry.OpenKey("\\Software\\VAM\\MX7", true))
            std::abort();
        registry.WriteInteger("CAFE", 3);
    }
    form = new TMainForm;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const InToolFolder inToolFolder;
    form->Receiver.Reset();
    // The logs would otherwise grow with every input.
    MonitorForm->ClearButtonClick();
    AudioTuningForm->ui.Memo2->clear();
    const size_t bytesPerTick = data[0] == 0 ? size : data[0];
    for (size_t start = 1; start < size; start += bytesPerTick) {
        const size_t end = std::min(size, start + bytesPerTick);
        Guarded([&] {
            for (size_t i = start; i < end; ++i)
                form->Receiver.ReceiveByte(data[i]);
            form->Receiver.CheckCharTimeout();
        });
    }
    return 0;
}
