/*
 * Brings firmware to the device in two ways. One runs the external loader as a child process and
 * holds the click until it has ended, moving its output into the memo at intervals. The other
 * reads the flash file into FlashFileBuffer, points the flash handler into it, has the audio form
 * build its image and starts the handler with an event. The combined file is written from the same
 * two buffers. The handler holds a bare pointer into FlashFileBuffer, so the clicks that reload
 * the buffer first refuse while a download runs.
 */
#include "Firmware.h"

#include "Audio.h"
#include "BlockingWait.h"
#include "Dialogs.h"
#include "DownloadHost.h"
#include "FieldConversion.h"
#include "FlashFile.h"
#include "Flashhandler.h"
#include "LoaderCommand.h"
#include "LogMemo.h"
#include "OutputFile.h"
#include "RegularFile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TFirmwareForm* FirmwareForm = nullptr;

namespace {

const char* const CombinedFileName = "mx6.bin";

void LogLine(const QString& line)
{
    DownloadHostInstance->Log(line);
}

}  // namespace

TFirmwareForm::TFirmwareForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    // The flash loader writes for an 80-column console (its banner is a drawn box): a
    // fixed-pitch font without wrapping keeps its lines as it wrote them. "Courier" is not
    // installed everywhere; the substitute must be fixed-pitch too.
    QFont font = ui.Memo1->font();
    font.setStyleHint(QFont::TypeWriter);
    ui.Memo1->setFont(font);
    memo_ = new LogMemo(ui.Memo1, LogEntryLimit);
    connect(ui.BrowseFlashFileButton, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseFlashFileButtonClick(); }); });
    connect(ui.StartFlashFirmwareButton, &QPushButton::clicked, this, [this] { Guarded([this] { StartDownloadButtonClick(); }); });
    connect(ui.StartBothFirmwareAndAudioButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { StartBothFirmwareAndAudioButtonClick(); }); });
    connect(ui.FirmwareGenCombinedFileButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { FirmwareGenCombinedFileButtonClick(); }); });
}

TFirmwareForm::~TFirmwareForm()
{
    // A range test, because the pointer is either the start of the buffer or, for a combined file,
    // CombinedHeaderSize bytes into it. A pointer to other memory is left alone.
    if (FlashHandlerInstance && FlashHandlerInstance->FirmwareData >= FlashFileBuffer.data() &&
        FlashHandlerInstance->FirmwareData < FlashFileBuffer.data() + FlashFileBuffer.size())
        FlashHandlerInstance->FirmwareData = nullptr;
    if (FirmwareForm == this)
        FirmwareForm = nullptr;
}

void TFirmwareForm::WidenDownloadButton()
{
    QPushButton* button = ui.StartFlashFirmwareButton;
    button->setSizePolicy(QSizePolicy::Expanding, button->sizePolicy().verticalPolicy());
    // The spacer beside the button gives up its width; otherwise it could keep a share of the row.
    ui.FirmwareButtonRowRest->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Laid out at once, so the button has its width before the window is first shown.
    layout()->activate();
    // Changing the size of a spacer does not mark its layout as outdated, so without this call the
    // new size might not take effect.
    ui.FirmwareGroupBox->layout()->invalidate();
    ui.FirmwareGroupBox->layout()->activate();
}

void TFirmwareForm::BrowseFlashFileButtonClick()
{
    const QString name = Dialogs::Current().OpenFileName("Open", "bin files (*.hex)", "bin");
    if (!name.isEmpty())
        ui.FlashFileEdit->setText(name);
}

void TFirmwareForm::PrepareDownload()
{
    DownloadHostInstance->BootCore();
    DownloadHostInstance->Connect();
}

void TFirmwareForm::StartDownloadButtonClick()
{
    if (RefuseWhileDownloading())
        return;
    LogLine("Start MX7 firmware download");
    PrepareDownload();
    RunFlashLoader(ui.FlashFileEdit->text(), DownloadHostInstance->PortName());
    // The loader has ended by now or was never started, so the core is reset in both cases and not
    // under a running loader.
    DownloadHostInstance->ResetCore();
}

void TFirmwareForm::RunFlashLoader(const QString& path, const QString& portName)
{
    // Links handed to the loader live until it has ended.
    QTemporaryDir linkFolder(QDir::tempPath() + "/mx7-flash-XXXXXX");
    // A target with an error text ends the run here, with the text in the memo and no process
    // started.
    const LoaderTarget target = PrepareLoaderTarget(portName, path, linkFolder.path());
    if (!target.error.isEmpty()) {
        memo_->Append(target.error);
        return;
    }
    RunProcess(LoaderCommandLine(target.portNumber, target.path));
}

// True once the loader has ended, false when the read interval is over and it still runs, so that
// the caller can fetch output. With 500 ms and a look every 20 ms, that is about 25 looks per
// interval at most.
bool TFirmwareForm::WaitForLoaderEnd(QProcess& process)
{
    // The tool waits for the loader, but its windows keep painting meanwhile, and closing
    // this window or the main window ends the loader and so the wait.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // waitForFinished also returns false for a process that has already ended, for instance
        // one killed by EndLoader during the wait below; the state test catches that case.
        if (process.waitForFinished(0) || process.state() == QProcess::NotRunning)
            return true;
        if (waited.elapsed() >= ReadIntervalMs)
            return false;
        BlockingWait::WaitLettingCloseThrough(LoaderPollMs);
    }
}

void TFirmwareForm::RunProcess(const QString& commandLine)
{
    QStringList words = SplitCommandLine(commandLine);
    const QString program = words.isEmpty() ? QString() : FindLoaderProgram(QCoreApplication::applicationDirPath());
    QProcess process(this);
    process.setObjectName("LoaderProcess");
    // Lets EndLoader and ReadLoaderOutput reach the process, which lives on this function's stack.
    // It must therefore be null again before the function returns.
    process_ = &process;
    // Standard output and error arrive in one stream, so one read takes both in the order they
    // were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // The loader holds the serial port: it ends with the tool, even a killed one. The signal is
    // tied to the thread that starts it, the window thread, which lives as long as the tool.
    const pid_t tool = ::getpid();
    // Runs in the child between fork and exec, where only simple system calls are allowed. The
    // tool's process id is taken beforehand, because getpid would give the child's own id in here.
    process.setChildProcessModifier([tool] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != tool)  // the tool died before the signal was set
            ::_exit(127);
    });
    bool started = false;
    // Also true for an empty command line, so removeFirst below always has a word to remove.
    if (program.isEmpty()) {
        memo_->Append("CreateProcess failed (2).\n");
        memo_->Append("DM4 not found beside the tool, in the current directory or on PATH");
    } else {
        // The first word names the program and is replaced by the path that was found; the rest
        // are its arguments.
        words.removeFirst();
        process.start(program, words);
        started = process.waitForStarted();
        if (started)
            memo_->Append("Process Creation Success");
        else
            memo_->Append(QString("CreateProcess failed (%1).\n").arg(static_cast<int>(process.error())) +
                          process.errorString());
    }
    if (started) {
        // One read follows each interval in which the loader is still running. When it ends, the
        // loop stops without a read, and the loop below takes the rest: 20000 waiting bytes go
        // into the memo as 8192, 8192 and 3616.
        while (!WaitForLoaderEnd(process))
            ReadLoaderOutput();
    }
    // Whatever is left after the end, in reads of at most one buffer each.
    while (process.bytesAvailable() > 0)
        ReadLoaderOutput();
    process_ = nullptr;
}

// Does nothing without a running loader, so it may be called at any time. It leaves process_ set,
// because RunProcess is still waiting further up the stack and clears it itself.
void TFirmwareForm::EndLoader()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    process_->kill();
    // Gone before the caller goes on: the port is free again for what follows the close.
    process_->waitForFinished(KilledLoaderWaitMs);
}

void TFirmwareForm::closeEvent(QCloseEvent* event)
{
    // While the loader runs, this is reached from inside the wait of RunProcess, which still has
    // to return through this form afterwards.
    EndLoader();
    QWidget::closeEvent(event);
}

void TFirmwareForm::ReadLoaderOutput()
{
    if (!process_)
        return;
    // Fetches what the pipe holds into the process's buffer without waiting; bytesAvailable counts
    // only what has got there.
    process_->waitForReadyRead(0);
    if (process_->bytesAvailable() <= 0)
        return;
    // What exceeds one buffer stays for the next call: of 10000 bytes, 1808 are left.
    const QByteArray output = process_->read(PipeBufferSize);
    if (output.isEmpty())
        return;
    memo_->Append(QString::fromLocal8Bit(output));
}

// A file that is missing or cannot be opened leaves the earlier buffer and the handler's pointer
// as they were. After a read error the buffer is empty and the pointer null.
bool TFirmwareForm::ReadFlashFile(bool forCombinedFile)
{
    FlashFileName = ui.FlashFileEdit->text();
    // Anything but a regular file of at most FlashFileLimit bytes cannot be opened.
    const FileContent file = ReadRegularFile(FlashFileName, FlashFileLimit);
    if (file.failure == FileFailure::Missing || file.failure == FileFailure::CannotOpen) {
        if (forCombinedFile)
            LogLine("Could not open flash file");
        return false;
    }
    FlashFileBuffer.clear();
    // The buffer may move when it is filled again, so the old pointer must not survive. After a
    // successful read it stays null until the caller has recognised the kind of file.
    FlashHandlerInstance->FirmwareData = nullptr;
    if (file.failure != FileFailure::None) {
        LogLine(forCombinedFile ? "Read error on flash file" : "Read error on flash file\n");
        return false;
    }
    FlashFileBuffer.assign(file.bytes.begin(), file.bytes.end());
    return true;
}

bool TFirmwareForm::FirmwareFits(uint32_t length)
{
    if (length <= MaxFirmwareLength)
        return true;
    LogLine(QString("Firmware of %1 bytes is larger than the firmware area (%2 bytes)").arg(length).arg(MaxFirmwareLength));
    return false;
}

// False without a log line for an unknown kind or an unusable combined header; the caller reports
// that it cannot go on.
bool TFirmwareForm::LoadFlashFile()
{
    if (!ReadFlashFile(false))
        return false;
    // Reset first, so that a plain file does not inherit the setting of a combined one loaded
    // before it.
    DownloadHostInstance->SetFirmwareAndAudio(false);
    FlashHandler& handler = *FlashHandlerInstance;
    switch (FlashFileKind(FlashFileBuffer.data(), FlashFileBuffer.size())) {
    case CombinedFlashFile: {
        uint32_t length = 0;
        if (!CombinedFirmwareLength(FlashFileBuffer.data(), FlashFileBuffer.size(), length) || !FirmwareFits(length))
            return false;
        // The length comes from the header and the firmware starts right behind it. The conversion
        // to a signed value waits until the size limit has been checked.
        handler.FirmwareLength = static_cast<int32_t>(length);
        handler.FirmwareData = FlashFileBuffer.data() + CombinedHeaderSize;
        DownloadHostInstance->SetFirmwareAndAudio(true);
        return true;
    }
    case PlainFlashImage:
        if (!FirmwareFits(static_cast<uint32_t>(FlashFileBuffer.size())))
            return false;
        handler.FirmwareLength = static_cast<int32_t>(FlashFileBuffer.size());
        handler.FirmwareData = FlashFileBuffer.data();
        return true;
    default:
        return false;
    }
}

void TFirmwareForm::StartBothFirmwareAndAudioButtonClick()
{
    if (RefuseWhileDownloading())
        return;
    // Loaded before the core is booted, so an unusable file does not disturb the device.
    if (!LoadFlashFile()) {
        LogLine("Unable to proceed with flashloader");
        return;
    }
    PrepareDownload();
    // A plain file has left this false, but the audio of the rows is sent with it here too.
    DownloadHostInstance->SetFirmwareAndAudio(true);
    DownloadHostInstance->SetBootCode(BootCodeImageBytes());
    // Assigning the same size refills the vector in place, so the address the flash handler holds
    // stays valid.
    AudioForm->AudioImage.assign(AudioForm->AudioImage.size(), 0xFF);
    if (!AudioForm->CheckPromptRows())
        return;
    AudioForm->BuildAudioImage();
    FlashHandler& handler = *FlashHandlerInstance;
    handler.AudioLength = TrimmedAudioLength(AudioForm->AudioImage.data(), AudioForm->AudioImage.size());
    FlashMode = 1;
    handler.AudioOnly = false;
    handler.FlashState = FlashStateIdle;
    handler.DispatchFlashEvent(FlashEventStart, 0);
}

void TFirmwareForm::FirmwareGenCombinedFileButtonClick()
{
    if (RefuseWhileDownloading())
        return;
    if (!ReadFlashFile(true))
        return;
    const int kind = FlashFileKind(FlashFileBuffer.data(), FlashFileBuffer.size());
    // Only a plain image may get a header; a combined file would otherwise be wrapped a second
    // time.
    if (kind != PlainFlashImage) {
        LogLine(kind == CombinedFlashFile ? "Already combined!" : "Unknown binary file");
        return;
    }
    FlashHandlerInstance->FirmwareData = FlashFileBuffer.data();
    AudioForm->AudioImage.assign(AudioForm->AudioImage.size(), 0xFF);
    if (!AudioForm->CheckPromptRows())
        return;
    AudioForm->BuildAudioImage();

    QFile output;
    if (!OpenRegularFileForWriting(output, CombinedFileName)) {
        Dialogs::Current().MessageBox("Unable to create Output file", "Warning", Dialogs::Ok);
        return;
    }
    const std::vector<uint8_t>& audio = AudioForm->AudioImage;
    const auto firmwareLength = static_cast<uint32_t>(FlashFileBuffer.size());
    // Describes the whole audio image, padding included, as that is what is written below.
    const std::vector<uint8_t> header =
        CombinedFileHeader(FlashFileBuffer.data(), firmwareLength, audio.data(), static_cast<uint32_t>(audio.size()));
    // The order header, firmware, audio must stay, since LoadFlashFile expects the firmware
    // directly behind the header. A short write counts as a failure and stops the chain.
    const bool written =
        output.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size())) ==
            static_cast<qint64>(header.size()) &&
        output.write(reinterpret_cast<const char*>(FlashFileBuffer.data()), firmwareLength) == firmwareLength &&
        output.write(reinterpret_cast<const char*>(audio.data()), static_cast<qint64>(audio.size())) ==
            static_cast<qint64>(audio.size()) &&
        output.flush();
    output.close();
    if (!written) {
        Dialogs::Current().MessageBox("Unable to create Output file", "Warning", Dialogs::Ok);
        return;
    }
    Dialogs::Current().MessageBox("File is found in " + QDir::currentPath() + "/" + CombinedFileName, "Info",
                                  Dialogs::Ok);
}
