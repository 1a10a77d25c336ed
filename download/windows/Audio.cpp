/*
 * Turns the enabled prompt rows of the window into one audio image, which the form owns and the
 * flash handler reaches through a raw pointer. The download and the bin file share one order:
 * refuse while a download runs, fill the image with 0xFF, check the WAV headers of the enabled
 * rows, then build. A failing row is shown by a message box and a red path field, while trouble
 * with the settings file leaves its click handler as an exception. The players of the rows work on
 * the path fields alone and do not touch the image.
 */
#include "Audio.h"

#include "Dialogs.h"
#include "DownloadHost.h"
#include "FieldConversion.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "OutputFile.h"
#include "RegularFile.h"
#include "WavFile.h"

#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

TAudioForm* AudioForm = nullptr;

namespace {

void SetPathColour(QLineEdit* edit, bool red)
{
    // An empty style sheet takes the red away and gives the field its inherited look back.
    edit->setStyleSheet(red ? QStringLiteral("QLineEdit { background-color: red; }") : QString());
}

// Cuts at '\n' only, so a '\r' before it stays in its line. Text that ends in a newline yields one
// more, empty line: "a\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(const QByteArray& text)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

}  // namespace

TAudioForm::TAudioForm(QWidget* parent) : QWidget(parent), AudioImage(AudioImageSize, 0xFF)
{
    ui.setupUi(this);
    // The slots are looked up by object name, so this has to follow setupUi.
    SetUpAudioSlots();
    connect(ui.VerifyAudioFilesButton, &QPushButton::clicked, this, [this] { Guarded([this] { VerifyAudioFilesButtonClick(); }); });
    connect(ui.LoadAudioSettingsButton, &QPushButton::clicked, this, [this] { Guarded([this] { LoadAudioSettingsButtonClick(); }); });
    connect(ui.SaveAudioSettingsButton, &QPushButton::clicked, this, [this] { Guarded([this] { SaveAudioSettingsButtonClick(); }); });
    connect(ui.StartAudioFilesButton, &QPushButton::clicked, this, [this] { Guarded([this] { StartAudioFilesButtonClick(); }); });
    connect(ui.Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    // The handler keeps the bare address of the vector's storage. From here on AudioImage may be
    // refilled but not resized, since a reallocation would leave that address dangling.
    if (FlashHandlerInstance)
        FlashHandlerInstance->AudioImage = AudioImage.data();
}

TAudioForm::~TAudioForm()
{
    // Cleared only while it still points at this form's image, so a buffer installed by another
    // owner is left alone.
    if (FlashHandlerInstance && FlashHandlerInstance->AudioImage == AudioImage.data())
        FlashHandlerInstance->AudioImage = nullptr;
    if (AudioForm == this)
        AudioForm = nullptr;
}

// Every control name built here must exist in the form: findChild returns null for an unknown
// name, and the results are used without a test.
void TAudioForm::SetUpAudioSlots()
{
    for (int row = 0; row < RowCount; ++row) {
        const QString number = QString::number(row + 1);
        AudioSlot& slot = AudioSlots[row];
        slot.SlotIndex = row;
        slot.EnabledCheckBox = EnabledBoxes[row] = findChild<QCheckBox*>("AudioEnabledCheckBox" + number);
        slot.TypeCombo = TypeCombos[row] = findChild<QComboBox*>("AudioComboBox" + number);
        slot.PathEdit = PathEdits[row] = findChild<QLineEdit*>("AudioFileEdit" + number);
        slot.BrowseButton = findChild<QPushButton*>("AudioFileBrowseButton" + number);
        slot.SlotPlayer = findChild<QWidget*>("MediaPlayer" + number);
        for (QWidget* control : {static_cast<QWidget*>(slot.TypeCombo), static_cast<QWidget*>(slot.EnabledCheckBox),
                                 static_cast<QWidget*>(slot.PathEdit), static_cast<QWidget*>(slot.BrowseButton),
                                 slot.SlotPlayer})
            control->setProperty("Tag", row);
        // Entries the form already holds are dropped, so the list shows the names of
        // PromptTypeNames once.
        slot.TypeCombo->clear();
        for (const char* name : PromptTypeNames)
            slot.TypeCombo->addItem(name);
        // Filling selects the first name; a row starts with no type text until one is chosen or loaded.
        slot.TypeCombo->setCurrentIndex(-1);
        connect(slot.BrowseButton, &QPushButton::clicked, this, [this, row] { Guarded([this, row] { AudioFileBrowseButtonClick(row); }); });
        auto* play = slot.SlotPlayer->findChild<QPushButton*>("MediaPlayer" + number + "PlayButton");
        auto* stop = slot.SlotPlayer->findChild<QPushButton*>("MediaPlayer" + number + "StopButton");
        connect(play, &QPushButton::clicked, this, [this, row] { Guarded([this, row] { MediaPlayerClick(row, true); }); });
        connect(stop, &QPushButton::clicked, this, [this, row] { Guarded([this, row] { MediaPlayerClick(row, false); }); });
        slot.SlotPlayer->setEnabled(true);
    }
}

// The type is taken as text, not as an index, so a row without a chosen type gives an empty string
// and typed text is kept as it is.
std::vector<AudioRow> TAudioForm::Rows() const
{
    std::vector<AudioRow> rows(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        rows[row].enabled = EnabledBoxes[row]->isChecked();
        rows[row].type = TypeCombos[row]->currentText().toStdString();
        rows[row].path = PathEdits[row]->text().toStdString();
    }
    return rows;
}

bool TAudioForm::CheckWavFile(const QString& path)
{
    const WavFile wav(path.toStdString(), true);
    if (wav.GetReadError() != 0) {
        DownloadHostInstance->WavErrorText() = QString::fromStdString(wav.GetReadErrorText());
        return false;
    }
    DownloadHostInstance->WavErrorText().clear();
    return true;
}

// Marks are cleared on every row first, disabled ones included, which also removes the red of an
// earlier image that was too large. The loop goes on after a failure, so three bad files give
// three messages in turn. With no row enabled the result is true.
bool TAudioForm::CheckPromptRows()
{
    for (QLineEdit* edit : PathEdits)
        SetPathColour(edit, false);
    bool allPassed = true;
    for (int row = 0; row < RowCount; ++row) {
        // The enabled test comes first, so the file of a disabled row is not opened.
        if (!EnabledBoxes[row]->isChecked() || CheckWavFile(PathEdits[row]->text()))
            continue;
        allPassed = false;
        SetPathColour(PathEdits[row], true);
        Dialogs::Current().MessageBox(DownloadHostInstance->WavErrorText(), "Info", Dialogs::Ok);
    }
    return allPassed;
}

void TAudioForm::FillAudioImage()
{
    std::fill(AudioImage.begin(), AudioImage.end(), 0xFF);
}

void TAudioForm::BuildAudioImage()
{
    // A negative result means that every row fitted; otherwise it is the index of the row that did
    // not, so 4 marks the fifth row.
    const int full = ::BuildAudioImage(AudioImage.data(), Rows());
    if (full < 0)
        return;
    SetPathColour(PathEdits[full], true);
    Dialogs::Current().MessageBox("Not enough space for audio", "Info", Dialogs::Ok);
}

void TAudioForm::VerifyAudioFilesButtonClick()
{
    // Affects the message only: the check also passes when no row is enabled, and "No errors"
    // would then mislead.
    const bool anyEnabled = std::any_of(EnabledBoxes.begin(), EnabledBoxes.end(), [](QCheckBox* box) { return box->isChecked(); });
    if (!CheckPromptRows())
        return;
    Dialogs::Current().MessageBox(anyEnabled ? "No errors" : "No enabled files to check", "Info", Dialogs::Ok);
}

void TAudioForm::SaveAudioSettingsButtonClick()
{
    const QString name = Dialogs::Current().SaveFileName("Save settings", "txt files (*.txt)", "txt");
    if (name.isEmpty())
        return;
    QFile file;
    if (!OpenRegularFileForWriting(file, name))
        throw std::runtime_error(("Cannot create file " + name).toStdString());
    const std::string text = AudioSettingsText(Rows());
    // The text waits in the file's buffer: a full disk shows only when it is flushed or closed.
    const bool written =
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        throw std::runtime_error(("Cannot write file " + name).toStdString());
}

void TAudioForm::LoadAudioSettingsButtonClick()
{
    const QString name = Dialogs::Current().OpenFileName("Load settings", "txt files (*.txt)", "txt");
    if (name.isEmpty())
        return;
    const FileContent file = ReadRegularFile(name, TextFileLimit);
    if (file.failure != FileFailure::None)
        throw std::runtime_error(("Cannot open file " + name).toStdString());
    // The whole file is read and parsed before a control changes, so a cancelled dialog or a
    // failed read leaves the rows as they were. The loop below relies on getting at least RowCount
    // rows.
    const std::vector<AudioRow> rows = ParseAudioSettings(SplitLines(file.bytes));
    for (int row = 0; row < RowCount; ++row) {
        EnabledBoxes[row]->setChecked(rows[row].enabled);
        // Sets the text itself, so a type that is not in the list is shown too; this has an effect
        // only on an editable combo box.
        TypeCombos[row]->setEditText(QString::fromStdString(rows[row].type));
        PathEdits[row]->setText(QString::fromStdString(rows[row].path));
    }
}

void TAudioForm::StartAudioFilesButtonClick()
{
    if (RefuseWhileDownloading())
        return;
    DownloadHostInstance->BootCore();
    DownloadHostInstance->SetFirmwareAndAudio(false);
    FillAudioImage();
    if (!CheckPromptRows())
        return;
    BuildAudioImage();
    FlashHandler& handler = *FlashHandlerInstance;
    // Measured on the finished image, so it has to follow BuildAudioImage.
    handler.AudioLength = TrimmedAudioLength(AudioImage.data(), AudioImage.size());
    DownloadHostInstance->SetBootCode(BootCodeImageBytes());
    handler.AudioOnly = true;
    // Set before the start event, so that received bytes already go to the flash handler when the
    // first answer comes.
    FirmwareForm->FlashMode = 1;
    // The start event is handled from idle, whatever state the last download ended in.
    handler.FlashState = FlashStateIdle;
    handler.DispatchFlashEvent(FlashEventStart, 0);
}

void TAudioForm::Button1Click()
{
    if (RefuseWhileDownloading())
        return;
    const QString name = Dialogs::Current().SaveFileName("Save as bin file", "bin files (*.bin)", "bin");
    if (name.isEmpty())
        return;
    FillAudioImage();
    if (!CheckPromptRows())
        return;
    BuildAudioImage();
    QFile file;
    // Opened only after the rows have passed, so a failed check leaves an existing file untouched.
    if (!OpenRegularFileForWriting(file, name)) {
        Dialogs::Current().MessageBox("Cannot create file", "Info", Dialogs::Ok);
        return;
    }
    // The full image is written, 0xFF padding included; the download uses the trimmed length
    // instead.
    const auto size = static_cast<qint64>(AudioImage.size());
    if (file.write(reinterpret_cast<const char*>(AudioImage.data()), size) != size || !file.flush())
        Dialogs::Current().MessageBox("Write file failed", "Info", Dialogs::Ok);
}

void TAudioForm::AudioFileBrowseButtonClick(int slot)
{
    const QString name = Dialogs::Current().OpenFileName("Open", "wav files (*.wav)", "wav");
    if (name.isEmpty())
        return;
    PathEdits[slot]->setText(name);
    AudioSlots[slot].SlotPlayer->setEnabled(true);
    Player(slot)->setSource(QUrl::fromLocalFile(name));
}

QMediaPlayer* TAudioForm::Player(int slot)
{
    // Created at first use, so a row that is never browsed or played costs no media player. The
    // form is the parent of both objects and deletes them.
    if (!players_[slot]) {
        players_[slot] = new QMediaPlayer(this);
        outputs_[slot] = new QAudioOutput(this);
        players_[slot]->setAudioOutput(outputs_[slot]);
    }
    return players_[slot];
}

void TAudioForm::MediaPlayerClick(int slot, bool play)
{
    // Stopping a row that has no player yet must not create one.
    if (!play) {
        if (players_[slot])
            players_[slot]->stop();
        return;
    }
    QMediaPlayer* player = Player(slot);
    // Taken from the path field at each play, so a typed or loaded path is played as well as a
    // browsed one.
    player->setSource(QUrl::fromLocalFile(PathEdits[slot]->text()));
    player->play();
}
