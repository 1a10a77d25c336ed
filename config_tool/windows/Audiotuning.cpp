/*
 * Turns the window's controls into BB 30 mails and the replies back into control values. A read
 * button's handler only sends its request through MainForm; the controls are filled when
 * HandleTuningReply is given the answer and passes it to the matching Show method. parameterRows_
 * fixes the order of the echo-canceller words in both directions, while AudioModeByte and
 * EchoedPaecWord carry state from a reply into a later mail. The sweep uses the same power-level
 * request and is stepped by Timer2 and by the replies as long as sweepRunning_ is set.
 */
#include "Audiotuning.h"

#include "Dialogs.h"
#include "FieldConversion.h"
#include "Mx7.h"
#include "PaecConversion.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

TAudioTuningForm* AudioTuningForm = nullptr;

namespace {

constexpr uint8_t TestTask = 0xBB;
constexpr uint8_t TuningOpcode = 0x30;

// Third byte of each mail, at offset 2; a reply carries the code of its request there, which is
// how HandleTuningReply tells the layouts apart.
enum SubCode : uint8_t {
    ReadParameters = 0x00,
    WriteParameters = 0x01,
    ReadPowerLevels = 0x03,
    ReadAudioMode = 0x04,
    WriteAudioMode = 0x05,
    ReadEqRow = 0x08,
    WriteEqRow = 0x09,
    WriteAudioDebug = 0x0A,
    MicGain = 0x0B,
};

// Mail lengths of the replies.
constexpr std::size_t ParameterReplyLength = 23;
// Three leading bytes and five words: 3 + 5 * 2.
constexpr std::size_t PowerLevelReplyLength = 13;
constexpr std::size_t AudioModeReplyLength = 4;
// Three leading bytes, the row number, one unread byte and seven words: 5 + 7 * 2.
constexpr std::size_t EqRowReplyLength = 19;

constexpr int EqRowCount = 6;
constexpr int EqWordCount = 7;

// Words travel high byte first, so the bytes 12 34 give 0x1234. The caller must have checked that
// offset + 1 lies within the mail.
uint16_t WordAt(const uint8_t* mail, int offset)
{
    return static_cast<uint16_t>(mail[offset] << 8 | mail[offset + 1]);
}

void AppendWord(std::vector<uint8_t>& mail, uint16_t word)
{
    mail.push_back(static_cast<uint8_t>(word >> 8));
    mail.push_back(static_cast<uint8_t>(word));
}

QString Hex4(uint16_t word)
{
    return QString::asprintf("0x%04X", word);
}

// The gain shown in the labels: levels as floats, quotient and logarithm in double, the
// result kept as a float; -100 when either level is 0.
float LabelGain(int32_t numerator, int32_t denominator)
{
    // Keeps a zero level out of the division and the logarithm. Otherwise levels of 0x2000 over
    // 0x1000 give a quotient of 2 and so about 6.02 dB.
    if (numerator == 0 || denominator == 0)
        return -100.0f;
    const double quotient = static_cast<double>(static_cast<float>(numerator)) / static_cast<float>(denominator);
    return static_cast<float>(20.0 * std::log10(quotient));
}

// The handler is copied into the connection, so it may be a temporary, but whatever it captures by
// reference must outlive the connection. Qt drops the connection when the context object is
// destroyed.
template <typename Sender, typename Signal, typename Handler>
void ConnectGuarded(Sender* sender, Signal signal, QObject* context, Handler handler)
{
    QObject::connect(sender, signal, context, [handler] { Guarded(handler); });
}

}  // namespace

// One echo-canceller parameter: its track bar, value label and edit, the format of the label
// and the conversion of a position to its word and back.
struct TAudioTuningForm::ParameterRow {
    QSlider* trackBar;
    QLabel* valueLabel;
    QLineEdit* edit;
    const char* labelFormat;
    bool timeKind;  // positions in steps of 8 ms
    // Takes the value shown in the label, which is milliseconds for a time row, whereas fromQ15
    // returns a track bar position.
    int32_t (*toQ15)(int);
    int (*fromQ15)(uint16_t);
};

TAudioTuningForm::TAudioTuningForm(QWidget* parent)
    : QWidget(parent),
      Sweep({[](int toneIndex) {
                 // The tone generator of the Test page plays the sweep's tones.
                 MainForm->ui.ToneGeneratorComboBox->setCurrentIndex(toneIndex);
                 MainForm->StartToneGeneratorButtonClick();
             },
             [this] { Button27Click(); },
             [this](const std::string& line) { AddMemoLine(QString::fromStdString(line)); },
             [] {
                 // Raises the volume by one step and stays at the slider's maximum once it is
                 // reached.
                 QSlider* volume = MainForm->ui.SpeechVolumeTrackBar;
                 volume->setValue(std::min(volume->value() + 1, volume->maximum()));
             },
             [] { MainForm->SendSpeechVolume(); },
             [this](int milliseconds) { Timer2->start(milliseconds); }})
{
    ui.setupUi(this);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    // The order of the rows is the order of the words in the mail: SendPaecParameters and
    // ShowPaecParameters both walk this list, so moving a row here would exchange values between
    // parameters.
    parameterRows_ = {
        {ui.AttlimitTrackBar, ui.AttlimitLabel, ui.AttlimitEdit, "-%ddB", false, AttlimitToQ15, Q15ToAttlimit},
        {ui.NoiseattlimitTrackBar, ui.NoiseattlimitLabel, ui.NoiseattlimitEdit, "-%ddB", false, NoiseattlimitToQ15,
         Q15ToNoiseattlimit},
        {ui.AttlimitthrTrackBar, ui.AttlimitthrLabel, ui.AttlimitthrEdit, "%02ddB", false, AttlimitthrToQ15,
         Q15ToAttlimitthr},
        {ui.SmootthrTrackBar, ui.SmooththrLabel, ui.SmooththrEdit, "%02d dB", false, SmooththrToQ15, Q15ToSmooththr},
        {ui.SmoothdefTrackBar, ui.SmoothdefDescLabel, ui.SmoothdefDescEdit, "%03d ms", true, SmoothdefToQ15,
         Q15ToSmoothdef},
        {ui.SmoothlowTrackBar, ui.SmoothlowDescLabel, ui.SmoothlowDescEdit, "%03d ms", true, SmoothlowToQ15,
         Q15ToSmoothlow},
        {ui.SmoothtopTrackBar, ui.SmoothtopDescLabel, ui.SmoothtopDescEdit, "%03d ms", true, SmoothtopToQ15,
         Q15ToSmoothtop},
    };
    // Has to follow the filling of parameterRows_, because the slider connections refer to its
    // elements. Adding or removing rows afterwards could leave those references dangling.
    ConnectControls();
    WriteGridHeadings();
    // The mode boxes start out from the text that the form's design gives the mode edit.
    Guarded([this] { SetModeBits(static_cast<uint16_t>(StrToInt(ui.PAECModeEdit->text()))); });
}

TAudioTuningForm::~TAudioTuningForm()
{
    // The global pointer is cleared only if it still names this window, so destroying another
    // instance leaves it alone.
    if (AudioTuningForm == this)
        AudioTuningForm = nullptr;
}

void TAudioTuningForm::ConnectControls()
{
    for (const ParameterRow& row : parameterRows_)
        ConnectGuarded(row.trackBar, &QSlider::valueChanged, this, [this, &row] { TrackBarChanged(row); });

    ConnectGuarded(ui.PAECReadButton, &QPushButton::clicked, this, [this] { PAECReadButtonClick(); });
    ConnectGuarded(ui.PAECSendButton, &QPushButton::clicked, this, [this] { PAECSendButtonClick(); });
    ConnectGuarded(ui.PAECSaveEEpromButton, &QPushButton::clicked, this, [this] { PAECSaveEEpromButtonClick(); });
    ConnectGuarded(ui.Button30, &QPushButton::clicked, this, [this] { Button30Click(); });

    QPushButton* const getRam[EqRowCount] = {ui.GetEQButton1, ui.GetEQButton2, ui.GetEQButton3,
                                             ui.GetEQButton4, ui.GetEQButton5, ui.GetEQButton6};
    QPushButton* const getEeprom[EqRowCount] = {ui.EQGetEEButton1, ui.EQGetEEButton2, ui.EQGetEEButton3,
                                                ui.EQGetEEButton4, ui.EQGetEEButton5, ui.EQGetEEButton6};
    QPushButton* const setRam[EqRowCount] = {ui.SetEQButton1, ui.SetEQButton2, ui.SetEQButton3,
                                             ui.SetEQButton4, ui.SetEQButton5, ui.SetEQButton6};
    QPushButton* const setEeprom[EqRowCount] = {ui.EESetEQButton1, ui.EESetEQButton2, ui.EESetEQButton3,
                                                ui.EESetEQButton4, ui.EESetEQButton5, ui.EESetEQButton6};
    // The buttons of all six rows share two methods: the captured row is the number counted from 0
    // that goes into the mail, and the last argument selects the memory.
    for (int row = 0; row < EqRowCount; ++row) {
        ConnectGuarded(getRam[row], &QPushButton::clicked, this, [this, row] { RequestEqRow(row, 2); });
        ConnectGuarded(getEeprom[row], &QPushButton::clicked, this, [this, row] { RequestEqRow(row, 1); });
        ConnectGuarded(setRam[row], &QPushButton::clicked, this, [this, row] { SendEqRow(row, 2); });
        ConnectGuarded(setEeprom[row], &QPushButton::clicked, this, [this, row] { SendEqRow(row, 5); });
    }

    const struct {
        QRadioButton* button;
        void (TAudioTuningForm::*handler)();
    } radios[] = {{ui.PAECModeRadioButton, &TAudioTuningForm::PAECModeRadioButtonClick},
                  {ui.HFModeRadioButton, &TAudioTuningForm::HFModeRadioButtonClick},
                  {ui.DefaultAudioModeRadioButton, &TAudioTuningForm::DefaultAudioModeRadioButtonClick}};
    for (const auto& radio : radios) {
        const auto handler = radio.handler;
        // The toggled signal comes for the button that goes off as well as for the one that goes
        // on, and also when code checks a button. Only the one going on acts, so a change of mode
        // runs one handler.
        connect(radio.button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                Guarded([this, handler] { (this->*handler)(); });
        });
    }
    ConnectGuarded(ui.AudioModeButton, &QPushButton::clicked, this, [this] { AudioModeButtonClick(); });
    ConnectGuarded(ui.SetAudioDebugButton, &QPushButton::clicked, this, [this] { SetAudioDebugButtonClick(); });
    ConnectGuarded(ui.GetAudioModeButton, &QPushButton::clicked, this, [this] { GetAudioModeButtonClick(); });
    ConnectGuarded(ui.EnableMicGainButton, &QPushButton::clicked, this, [this] { EnableMicGainButtonClick(); });
    ConnectGuarded(ui.DisableMicGainButton, &QPushButton::clicked, this, [this] { DisableMicGainButtonClick(); });

    ConnectGuarded(ui.Button27, &QPushButton::clicked, this, [this] { Button27Click(); });
    ConnectGuarded(ui.SweepButton, &QPushButton::clicked, this, [this] { SweepButtonClick(); });
    ConnectGuarded(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    ConnectGuarded(ui.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TAudioTuningForm::WriteGridHeadings()
{
    const char* const columns[] = {"", "c0", "c1", "c2", "c3", "c4", "in_att", "out_gain"};
    const char* const rows[] = {"Rx0", "Rx1", "-Rx2", "Tx0", "Tx1", "-Tx2"};
    QTableWidget* grid = ui.EQStringGrid;
    // Each cell gets an item, the empty ones too, because SendEqRow and ShowEqRow use item()
    // without a null check. The grid takes ownership of the items. The heading arrays allow at
    // most 7 rows and 8 columns.
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            auto* cell = new QTableWidgetItem;
            if (row == 0 || column == 0) {
                cell->setText(row == 0 ? columns[column] : rows[row - 1]);
                // Without the editable flag the operator cannot overwrite a heading.
                cell->setFlags(Qt::ItemIsEnabled);
            }
            grid->setItem(row, column, cell);
        }
    }
}

void TAudioTuningForm::AddMemoLine(const QString& line)
{
    ui.Memo2->appendPlainText(line);
}

void TAudioTuningForm::HandleTuningReply(const uint8_t* mail, std::size_t received)
{
    // The sub-code at offset 2 can be read only from three bytes on. The exact length checks below
    // then keep the Show methods within the mail: the last parameter word, for instance, takes
    // offsets 21 and 22 of 23 bytes.
    if (received < 3)
        return;
    switch (mail[2]) {
    case ReadParameters:
        if (received == ParameterReplyLength)
            ShowPaecParameters(mail);
        break;
    case ReadPowerLevels:
        if (received == PowerLevelReplyLength)
            ShowPowerLevels(mail);
        break;
    case ReadAudioMode:
        if (received == AudioModeReplyLength)
            ShowAudioMode(mail);
        break;
    case ReadEqRow:
        if (received == EqRowReplyLength)
            ShowEqRow(mail);
        break;
    default:
        break;
    }
}

// Echo-canceller parameters

void TAudioTuningForm::PAECReadButtonClick()
{
    MainForm->SendMail({TestTask, TuningOpcode, ReadParameters});
}

void TAudioTuningForm::PAECSendButtonClick()
{
    SendPaecParameters(1);
}

void TAudioTuningForm::PAECSaveEEpromButtonClick()
{
    SendPaecParameters(2);
}

// The mail has 22 bytes: four leading bytes, the mode word, seven parameter words and the echoed
// word. The parameters come from the edits and not from the track bars, so a typed value between
// two positions is sent as it stands.
void TAudioTuningForm::SendPaecParameters(uint8_t destination)
{
    std::vector<uint8_t> mail{TestTask, TuningOpcode, WriteParameters, destination};
    AppendWord(mail, GetModeBits());
    // A text that does not convert throws before anything is sent.
    for (const ParameterRow& row : parameterRows_)
        AppendWord(mail, static_cast<uint16_t>(StrToInt(row.edit->text())));
    // The last word of the latest parameter reply goes back unchanged; before the first reply it
    // is 0.
    AppendWord(mail, EchoedPaecWord);
    MainForm->SendMail(mail);
}

namespace {

template <typename Form>
QCheckBox* ModeBox(const Form& ui, int bit)
{
    // The index is not checked, so bit must lie between 0 and ModeBoxCount - 1.
    QCheckBox* const boxes[15] = {ui.Bit0CheckBox,  ui.Bit1CheckBox,  ui.Bit2CheckBox,  ui.Bit3CheckBox,
                                  ui.Bit4CheckBox,  ui.Bit5CheckBox,  ui.Bit6CheckBox,  ui.Bit7CheckBox,
                                  ui.Bit8CheckBox,  ui.Bit9CheckBox,  ui.Bit10CheckBox, ui.Bit11CheckBox,
                                  ui.Bit12CheckBox, ui.Bit13CheckBox, ui.Bit14CheckBox};
    return boxes[bit];
}

constexpr int ModeBoxCount = 15;  // bit 15 has no box and is always sent as 0

}  // namespace

uint16_t TAudioTuningForm::GetModeBits() const
{
    uint16_t word = 0;
    for (int bit = 0; bit < ModeBoxCount; ++bit) {
        if (ModeBox(ui, bit)->isChecked())
            word |= static_cast<uint16_t>(1u << bit);
    }
    return word;
}

void TAudioTuningForm::SetModeBits(uint16_t word)
{
    // The shift binds tighter than the mask, so each box takes its own bit: 0x0005 checks boxes 0
    // and 2 and clears the others.
    for (int bit = 0; bit < ModeBoxCount; ++bit)
        ModeBox(ui, bit)->setChecked(word >> bit & 1);
}

// Runs on each change of position, by the operator or by code, and overwrites the edit. A time row
// at position 5 stands for 40, shown as "040 ms", and 40 is what its conversion gets.
void TAudioTuningForm::TrackBarChanged(const ParameterRow& row)
{
    const int position = row.trackBar->value();
    const int value = row.timeKind ? 8 * position : position;
    row.valueLabel->setText(QString::asprintf(row.labelFormat, value));
    row.edit->setText(Hex4(static_cast<uint16_t>(row.toQ15(value))));
}

void TAudioTuningForm::ShowPaecParameters(const uint8_t* mail)
{
    const uint16_t mode = WordAt(mail, 3);
    ui.PAECModeEdit->setText(Hex4(mode));
    SetModeBits(mode);
    // The frame size at offset 5 is not shown.
    int offset = 7;
    for (const ParameterRow& row : parameterRows_) {
        const uint16_t word = WordAt(mail, offset);
        offset += 2;
        // Written before the track bar is moved: a slider whose position stays the same emits no
        // signal, so the edit then keeps the exact word received.
        row.edit->setText(Hex4(word));
        // A position that changes re-encodes the edit from the new position.
        row.trackBar->setValue(std::clamp(row.fromQ15(word), row.trackBar->minimum(), row.trackBar->maximum()));
        if (row.timeKind)
            row.valueLabel->setText(QString::asprintf("%03d ms", 8 * row.trackBar->value()));
    }
    // Seven words from offset 7 end just before offset 21, where this one starts. It is kept for
    // the next SendPaecParameters.
    EchoedPaecWord = WordAt(mail, 21);
}

void TAudioTuningForm::Button30Click()
{
    ui.Memo2->clear();
}

// Equaliser

void TAudioTuningForm::RequestEqRow(int row, uint8_t source)
{
    MainForm->SendMail({TestTask, TuningOpcode, ReadEqRow, static_cast<uint8_t>(row), source});
}

void TAudioTuningForm::SendEqRow(int row, uint8_t destination)
{
    std::vector<uint8_t> mail{TestTask, TuningOpcode, WriteEqRow, static_cast<uint8_t>(row), destination};
    // Grid row 0 and column 0 hold the headings, hence row + 1 and a start at column 1. A cell
    // that does not convert throws before the mail is sent, so no partly filled row goes out.
    for (int column = 1; column <= EqWordCount; ++column)
        AppendWord(mail, static_cast<uint16_t>(StrToInt(ui.EQStringGrid->item(row + 1, column)->text())));
    MainForm->SendMail(mail);
}

void TAudioTuningForm::ShowEqRow(const uint8_t* mail)
{
    const int row = mail[3];
    // The row number comes from the handset, and a larger one would address a grid row without
    // items.
    if (row >= EqRowCount)
        return;
    // The byte at offset 4 is not read.
    for (int k = 0; k < EqWordCount; ++k)
        ui.EQStringGrid->item(row + 1, k + 1)->setText(Hex4(WordAt(mail, 5 + 2 * k)));
}

// Audio mode and microphone gain

void TAudioTuningForm::PAECModeRadioButtonClick()
{
    if (!ui.PAECModeRadioButton->isChecked())
        return;
    // Clears the mode bits but keeps bit 7, which stands for the use of the EEPROM values.
    AudioModeByte &= 0x80;
}

void TAudioTuningForm::HFModeRadioButtonClick()
{
    if (!ui.HFModeRadioButton->isChecked())
        return;
    AudioModeByte = static_cast<uint8_t>((AudioModeByte & 0x80) | 0x01);
}

void TAudioTuningForm::DefaultAudioModeRadioButtonClick()
{
    if (!ui.DefaultAudioModeRadioButton->isChecked())
        return;
    // This value is a mode of its own and not a set of flags, so SendAudioMode leaves its bit 7
    // alone.
    AudioModeByte = 0xFF;
}

void TAudioTuningForm::AudioModeButtonClick()
{
    SendAudioMode(WriteAudioMode);
}

void TAudioTuningForm::SetAudioDebugButtonClick()
{
    SendAudioMode(WriteAudioDebug);
}

// Both write commands send the same byte and differ only in the sub-code. Bit 7 is taken from the
// check box at this moment: hands-free mode goes out as 0x81 with the box checked and as 0x01
// without. With no mode chosen nothing is sent.
void TAudioTuningForm::SendAudioMode(uint8_t subCode)
{
    if (!ui.PAECModeRadioButton->isChecked() && !ui.HFModeRadioButton->isChecked() &&
        !ui.DefaultAudioModeRadioButton->isChecked()) {
        Dialogs::Current().MessageBox("No mode selected", "Error", Dialogs::Ok);
        return;
    }
    if (AudioModeByte != 0xFF) {
        if (ui.UseEepromValuesCheckBox->isChecked())
            AudioModeByte |= 0x80;
        else
            AudioModeByte &= 0x7F;
    }
    MainForm->SendMail({TestTask, TuningOpcode, subCode, AudioModeByte});
}

void TAudioTuningForm::GetAudioModeButtonClick()
{
    MainForm->SendMail({TestTask, TuningOpcode, ReadAudioMode});
}

void TAudioTuningForm::ShowAudioMode(const uint8_t* mail)
{
    const uint8_t mode = mail[3];
    AudioModeByte = mode;
    // Checking a button that was not checked runs its handler through its signal.
    if (mode == 0xFF) {
        ui.DefaultAudioModeRadioButton->setChecked(true);
        ui.UseEepromValuesCheckBox->setChecked(false);
        return;
    }
    if (mode & 0x01) {
        ui.HFModeRadioButton->setChecked(true);
        // Called directly too, because a button that is already checked emits no signal. The
        // handler reduces the byte to bit 7 and the mode bit, so a reply of 0x85 is kept as 0x81;
        // running it twice changes nothing more.
        HFModeRadioButtonClick();
    } else {
        ui.PAECModeRadioButton->setChecked(true);
        PAECModeRadioButtonClick();
    }
    ui.UseEepromValuesCheckBox->setChecked(AudioModeByte & 0x80);
}

void TAudioTuningForm::EnableMicGainButtonClick()
{
    MainForm->SendMail({TestTask, TuningOpcode, MicGain, 0x01});
}

void TAudioTuningForm::DisableMicGainButtonClick()
{
    MainForm->SendMail({TestTask, TuningOpcode, MicGain, 0x00});
}

// Power levels and the sweep

void TAudioTuningForm::Button27Click()
{
    MainForm->SendMail({TestTask, TuningOpcode, ReadPowerLevels});
}

void TAudioTuningForm::ShowPowerLevels(const uint8_t* mail)
{
    // The five words fill PowerLevels in the order of its members, so that order has to match the
    // reply.
    Levels = {WordAt(mail, 3), WordAt(mail, 5), WordAt(mail, 7), WordAt(mail, 9), WordAt(mail, 11)};
    ui.CodecInPowerLevelLabel->setText(QString::asprintf("Codec In : 0x%04X", Levels.CodecInLevel));
    ui.CodecOutPowerLevelLabel->setText(QString::asprintf("Codec Out : 0x%04X", Levels.CodecOutLevel));
    ui.PAECMicPowerLevelLabel->setText(QString::asprintf("PAEC Mic : 0x%04X", Levels.PaecMicLevel));
    ui.PAECSpkPowerLevelLabel->setText(QString::asprintf("PAEC Spk : 0x%04X", Levels.PaecSpkLevel));
    ui.PAECOutPowerLevelLabel->setText(QString::asprintf("PAEC Out : 0x%04X", Levels.PaecOutLevel));
    ui.AcuCodecGainLabel->setText(
        QString::asprintf("Acoutic Codec Gain : %2.2f dB", LabelGain(Levels.CodecInLevel, Levels.CodecOutLevel)));
    ui.AcuPAECGainLabel->setText(
        QString::asprintf("PAEC Acoustic Gain : %2.2f dB", LabelGain(Levels.PaecMicLevel, Levels.PaecSpkLevel)));
    ui.PAECAttLabel->setText(
        QString::asprintf("PAEC Att : %2.2f dB", LabelGain(Levels.PaecOutLevel, Levels.PaecMicLevel)));
    // Levels must be filled before this step, which hands them to the sweep. While a sweep runs, a
    // reply to a press of Button27 counts as a step too; after a stop, a late reply only updates
    // the labels.
    if (sweepRunning_)
        Sweep.SweepStep(LevelSweep::Event::Reply, Levels);
}

void TAudioTuningForm::SweepButtonClick()
{
    if (!sweepRunning_) {
        ui.SweepButton->setText("Stop");
        // Set before the first step, so that a reply to a request made by that step is passed on
        // to the sweep.
        sweepRunning_ = true;
        Sweep.Restart();
        MainForm->SendSpeechVolume();
        // The first step is made here; later ones come from Timer2, which the sweep starts through
        // its callback, and from the power-level replies.
        Sweep.SweepStep(LevelSweep::Event::Tick);
    } else {
        ui.SweepButton->setText("Sweep");
        sweepRunning_ = false;
        MainForm->StopToneGeneratorButtonClick();
        // Without this a pending tick would step the sweep again after the stop, since Timer2Timer
        // does not look at sweepRunning_.
        Timer2->stop();
    }
}

void TAudioTuningForm::Timer2Timer()
{
    Sweep.SweepStep(LevelSweep::Event::Tick);
}

void TAudioTuningForm::Button1Click()
{
    MainForm->SendSpeechVolume();
}
