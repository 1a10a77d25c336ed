/*
 * Tests the audio tuning window from both sides: button clicks are checked by the frames they
 * write to the log, and replies are checked by the bars, edits, labels and radio buttons they
 * change. Most tests run without a port and feed mails straight into HandleTuningReply; two near
 * the end go through a simulated handset instead. A bar's position and the word in its edit are
 * linked both ways, so many tests first move the bars to fill the edits. The sweep tests step the
 * timer handler by hand, because its waits last up to seconds. SentFrames remembers how far it has
 * read, so the order of clicks and reads matters.
 */
#include "ToolFixture.h"

#include "Audiotuning.h"
#include "Comform.h"
#include "Ipqlp.h"
#include "PaecWordTables.h"
#include "SimHandset.h"
#include "SimHandsetDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds what the tests share: the window pointer, the read position in the log and builders for
// replies. The tool is started once per test, so bars, edits and radio buttons begin in their
// initial state each time.
class AudioTuningTest : public ToolTest {
protected:
    // The base set-up has to run before Start, and the form pointer is copied only after Start,
    // when the window exists.
    void SetUp() override
    {
        ToolTest::SetUp();
        Start();
        window = AudioTuningForm;
    }

    // Looks the button up by its object name and gives null when there is none, so a misspelt name
    // is noticed only by the check in Click.
    QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
    // The assertion leaves only this function, not the calling test: after a wrong name the test
    // goes on and also fails at its next check.
    void Click(const char* name) const
    {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The frames written to the (absent) port since the last call, without the "<".
    QStringList SentFrames()
    {
        // Lines that do not begin with "<" are passed over but still count as read. Calling this
        // and ignoring the result therefore discards what was sent so far, which several tests do
        // after their preparations. The trailing blank of each frame is kept, so expected strings
        // need it too.
        QStringList frames;
        const QStringList lines = LogLines();
        for (qsizetype i = seenLines; i < lines.size(); ++i) {
            if (lines[i].startsWith('<'))
                frames << lines[i].mid(1);
        }
        seenLines = lines.size();
        return frames;
    }

    // Hands the mail to the window directly and synchronously, without port or framing, so the
    // effects can be checked on the next line.
    void Reply(const Bytes& mail) { window->HandleTuningReply(mail.data(), mail.size()); }

    // Moves every parameter bar away and back to its start position, so that each edit holds
    // the word of the start position.
    void EditsFromStartPositions()
    {
        // Setting a slider to the value it already has emits no valueChanged, and the edit would
        // stay empty. One step away and back forces the change; a bar at its minimum has to step
        // up, since a step down would be clamped to the same value.
        for (QSlider* bar : Bars()) {
            const int start = bar->value();
            bar->setValue(start == bar->minimum() ? start + 1 : start - 1);
            bar->setValue(start);
        }
    }

    // The order is that of the parameter words in a mail.
    std::vector<QSlider*> Bars() const
    {
        const auto& ui = window->ui;
        return {ui.AttlimitTrackBar,  ui.NoiseattlimitTrackBar, ui.AttlimitthrTrackBar, ui.SmootthrTrackBar,
                ui.SmoothdefTrackBar, ui.SmoothlowTrackBar,     ui.SmoothtopTrackBar};
    }

    std::vector<QLineEdit*> Edits() const
    {
        const auto& ui = window->ui;
        return {ui.AttlimitEdit,      ui.NoiseattlimitEdit, ui.AttlimitthrEdit,  ui.SmooththrEdit,
                ui.SmoothdefDescEdit, ui.SmoothlowDescEdit, ui.SmoothtopDescEdit};
    }

    // Builds a reply of 23 bytes: seven leading bytes that include the mode, seven parameter words
    // and the echoed word, 2 bytes each with the high byte first. The caller has to pass exactly
    // seven words, since any other count makes a mail of the wrong length.
    static Bytes ParameterReply(uint16_t mode, const std::vector<uint16_t>& words, uint16_t echoed)
    {
        Bytes mail{0xBB, 0x30, 0x00, uint8_t(mode >> 8), uint8_t(mode), 0x00, 0xA0};
        for (uint16_t word : words) {
            mail.push_back(uint8_t(word >> 8));
            mail.push_back(uint8_t(word));
        }
        mail.push_back(uint8_t(echoed >> 8));
        mail.push_back(uint8_t(echoed));
        return mail;
    }

    TAudioTuningForm* window = nullptr;
    // Number of log lines already looked at by SentFrames. It starts at 0, so the first call also
    // covers what was logged during the start.
    qsizetype seenLines = 0;
    const std::vector<uint16_t> startWords{0x0104, 0x2879, 0x0CCC, 0x2879, 0x07FF, 0x07FF, 0x0FFF};
};

}  // namespace

TEST_F(AudioTuningTest, ReadHandsTheEnvelopeWithTheCallNumberToSendMail)
{
    Click("PAECReadButton");
    // Serial framing: 06 counts the bytes from D2 to the last mail byte, and 04 is the mail's
    // three bytes plus one. The final byte is the sum from D2 on, modulo 256: D2 + 00 + 04 + BB +
    // 30 + 00 = 0x1C1, which leaves C1.
    EXPECT_EQ(SentFrames(), (QStringList{"FF FF 4D 10 06 D2 00 04 BB 30 00 C1 "}));
    // The frame is logged although no port is open, and this is what lets most of these tests run
    // without a handset.
    EXPECT_EQ(LogLines().last(), "Comport not started");
    ComportForm->IPRadioButtonClick();
    Click("PAECReadButton");
    Click("Button27");
    Click("EnableMicGainButton");
    // IP framing carries no checksum. The third byte counts what follows it: 31 30 35 00 is the
    // call number "105" as text with its closing zero, 4 bytes, and with the 3 bytes of BB 30 00
    // that makes 07.
    EXPECT_EQ(SentFrames(), (QStringList{"21 39 07 31 30 35 00 BB 30 00 ", "21 39 07 31 30 35 00 BB 30 03 ",
                                         "21 39 08 31 30 35 00 BB 30 0B 01 "}));
    // The number is read from the edit at the time of sending. "7" is two characters shorter than
    // "105", so a mail of four bytes now gives 06 instead of 08.
    IPQLPForm->ui.IPCallnumberEdit->setText("7");
    Click("DisableMicGainButton");
    EXPECT_EQ(SentFrames(), (QStringList{"21 39 06 37 00 BB 30 0B 00 "}));
}

TEST_F(AudioTuningTest, ConstructionChecksTheModeBoxesOfTheStoredModeText)
{
    // 0x47FF has bits 0 to 10 and bit 14 set, so box 14 is checked and box 11 is not.
    EXPECT_EQ(window->ui.PAECModeEdit->text(), "0x47FF");
    EXPECT_EQ(window->GetModeBits(), 0x47FF);
    EXPECT_TRUE(window->ui.Bit14CheckBox->isChecked());
    EXPECT_FALSE(window->ui.Bit11CheckBox->isChecked());
    // Row 0 and column 0 of the grid hold headings, so the values lie in rows 1 to 6 and columns 1
    // to 7.
    EXPECT_EQ(window->ui.EQStringGrid->item(0, 6)->text(), "in_att");
    EXPECT_EQ(window->ui.EQStringGrid->item(6, 0)->text(), "-Tx2");
    EXPECT_TRUE(window->ui.AttlimitEdit->text().isEmpty());
    // This is the label's initial text. Once a bar moves, the label is written in another form,
    // such as "064 ms".
    EXPECT_EQ(window->ui.SmoothdefDescLabel->text(), "8.0 ms");
    EXPECT_FALSE(window->Timer2->isActive());
}

TEST_F(AudioTuningTest, MovingABarWritesItsLabelAndTheWordOfThePosition)
{
    // The words are fractions of 32767, cut to a whole number. 42 dB on the Attlimit bar is 32767
    // * 10^(-42/20) = 260.3, giving 0x0104, while the two threshold bars divide by 10 in the
    // exponent: 10 dB gives 3276.7, so 0x0CCC. Time constants divide by the position: 32767 / 16 =
    // 2047.9 gives 0x07FF. Positions 7 and 31 divide 32767 evenly into 4681 and 1057, yet their
    // words are one lower, 0x1248 and 0x0420; a changed formula that rounds differently would show
    // up here.
    const struct {
        QSlider* bar;
        int position;
        QLabel* label;
        const char* labelText;
        QLineEdit* edit;
        const char* word;
    } cases[] = {
        {window->ui.AttlimitTrackBar, 42, window->ui.AttlimitLabel, "-42dB", window->ui.AttlimitEdit, "0x0104"},
        {window->ui.AttlimitTrackBar, 0, window->ui.AttlimitLabel, "-0dB", window->ui.AttlimitEdit, "0x7FFF"},
        {window->ui.NoiseattlimitTrackBar, 10, window->ui.NoiseattlimitLabel, "-10dB", window->ui.NoiseattlimitEdit,
         "0x2879"},
        {window->ui.AttlimitthrTrackBar, 10, window->ui.AttlimitthrLabel, "10dB", window->ui.AttlimitthrEdit, "0x0CCC"},
        {window->ui.SmootthrTrackBar, 5, window->ui.SmooththrLabel, "05 dB", window->ui.SmooththrEdit, "0x2879"},
        {window->ui.SmoothdefTrackBar, 16, window->ui.SmoothdefDescLabel, "128 ms", window->ui.SmoothdefDescEdit,
         "0x07FF"},
        {window->ui.SmoothlowTrackBar, 16, window->ui.SmoothlowDescLabel, "128 ms", window->ui.SmoothlowDescEdit,
         "0x07FF"},
        {window->ui.SmoothtopTrackBar, 8, window->ui.SmoothtopDescLabel, "064 ms", window->ui.SmoothtopDescEdit,
         "0x0FFF"},
        {window->ui.SmoothtopTrackBar, 1, window->ui.SmoothtopDescLabel, "008 ms", window->ui.SmoothtopDescEdit,
         "0x7FFF"},
        {window->ui.SmoothtopTrackBar, 7, window->ui.SmoothtopDescLabel, "056 ms", window->ui.SmoothtopDescEdit,
         "0x1248"},
        {window->ui.SmoothlowTrackBar, 31, window->ui.SmoothlowDescLabel, "248 ms", window->ui.SmoothlowDescEdit,
         "0x0420"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar->objectName().toStdString() + " " + std::to_string(c.position));
        // Approaches the position from a neighbour, so that the bar really changes even when it
        // already stands there. At the maximum the neighbour has to be the one below.
        c.bar->setValue(c.position == c.bar->maximum() ? c.position - 1 : c.position + 1);
        c.bar->setValue(c.position);
        EXPECT_EQ(c.label->text(), c.labelText);
        EXPECT_EQ(c.edit->text(), c.word);
    }
}

TEST_F(AudioTuningTest, EveryPositionOfEveryBarShowsItsLabelAndItsWord)
{
    const auto& ui = window->ui;
    // Level10Words begins with the word for 0 dB. The Smootthr bar begins at 1, so its row passes
    // the table from the second entry on. TimeWords needs no such shift, as its first entry
    // already belongs to position 1.
    const struct {
        QSlider* bar;
        int minimum, maximum;
        QLabel* label;
        const char* labelFormat;
        int labelScale;  // 8 for the time constants: the label shows 8 * position ms
        QLineEdit* edit;
        const int32_t* words;  // the word of the bar's lowest position first
    } bars[] = {
        {ui.AttlimitTrackBar, 0, 90, ui.AttlimitLabel, "-%ddB", 1, ui.AttlimitEdit, Level20Words},
        {ui.NoiseattlimitTrackBar, 0, 20, ui.NoiseattlimitLabel, "-%ddB", 1, ui.NoiseattlimitEdit, Level20Words},
        {ui.AttlimitthrTrackBar, 0, 42, ui.AttlimitthrLabel, "%02ddB", 1, ui.AttlimitthrEdit, Level10Words},
        {ui.SmootthrTrackBar, 1, 45, ui.SmooththrLabel, "%02d dB", 1, ui.SmooththrEdit, Level10Words + 1},
        {ui.SmoothdefTrackBar, 1, 124, ui.SmoothdefDescLabel, "%03d ms", 8, ui.SmoothdefDescEdit, TimeWords},
        {ui.SmoothlowTrackBar, 1, 124, ui.SmoothlowDescLabel, "%03d ms", 8, ui.SmoothlowDescEdit, TimeWords},
        {ui.SmoothtopTrackBar, 1, 124, ui.SmoothtopDescLabel, "%03d ms", 8, ui.SmoothtopDescEdit, TimeWords},
    };
    for (const auto& b : bars) {
        EXPECT_EQ(b.bar->minimum(), b.minimum) << b.bar->objectName().toStdString();
        EXPECT_EQ(b.bar->maximum(), b.maximum) << b.bar->objectName().toStdString();
        // Starting from the far end makes the first setValue of the loop, to the minimum, a real
        // change that writes label and edit.
        b.bar->setValue(b.maximum);
        for (int position = b.minimum; position <= b.maximum; ++position) {
            SCOPED_TRACE(b.bar->objectName().toStdString() + " " + std::to_string(position));
            b.bar->setValue(position);
            EXPECT_EQ(b.label->text(), QString::asprintf(b.labelFormat, b.labelScale * position));
            // The table index counts from the bar's lowest position: for a time bar, position 20
            // reads entry 19.
            EXPECT_EQ(b.edit->text(), QString::asprintf("0x%04X", b.words[position - b.minimum]));
        }
    }
}

TEST_F(AudioTuningTest, SendAndSaveCarryTheModeBoxesTheEditsAndTheEchoedWord)
{
    EditsFromStartPositions();
    ComportForm->IPRadioButtonClick();
    Click("PAECSendButton");
    Click("PAECSaveEEpromButton");
    // Nine words: the mode from the boxes, seven edits in bar order and the echoed word, which is
    // 0 as no reply has come yet. With the call number's 4 bytes and 4 more before the words, 4 +
    // 4 + 18 = 26 = 0x1A.
    const QString words = "47 FF 01 04 28 79 0C CC 28 79 07 FF 07 FF 0F FF 00 00 ";
    EXPECT_EQ(SentFrames(), (QStringList{"21 39 1A 31 30 35 00 BB 30 01 01 " + words,
                                         "21 39 1A 31 30 35 00 BB 30 01 02 " + words}));

    // The mode edit takes no part; the word of an edit is cut to 16 bits.
    window->ui.PAECModeEdit->setText("0x0000");
    // Clearing box 0 turns 47 FF into 47 FE in the frame, while the 0x0000 typed into the mode
    // edit leaves no trace. 0x12345 loses its top digit and goes out as 23 45.
    window->ui.Bit0CheckBox->setChecked(false);
    window->ui.AttlimitEdit->setText("0x12345");
    Click("PAECSendButton");
    EXPECT_EQ(SentFrames(), (QStringList{"21 39 1A 31 30 35 00 BB 30 01 01 47 FE 23 45 28 79 0C CC 28 79 07 FF 07 FF "
                                         "0F FF 00 00 "}));
}

TEST_F(AudioTuningTest, AnEditThatIsNoNumberStopsTheSend)
{
    // The edits are empty until a bar moves or a reply comes.
    Click("PAECSendButton");
    EditsFromStartPositions();
    window->ui.SmoothtopDescEdit->setText("fast");
    Click("PAECSaveEEpromButton");
    EXPECT_TRUE(SentFrames().isEmpty());
    // There is one message per click although all seven edits were empty at the first: the
    // conversion stops at the first edit that fails, and nothing is sent.
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              (QStringList{"'' is not a valid integer value", "'fast' is not a valid integer value"}));
    EXPECT_EQ(dialogs->Records()[0].caption, ApplicationTitle);
}

TEST_F(AudioTuningTest, ParameterReplyMovesBarsAndReencodesTheEditsOfMovedBars)
{
    EditsFromStartPositions();
    // Attlimit 0x0100 reads back as 42, where the bar stands: the received word stays.
    // Smoothdef 0x7FFF puts its bar at 1; Smoothlow 0x0666 at 20.
    Reply(ParameterReply(0xC7FF, {0x0100, 0x2879, 0x0CCC, 0x2879, 0x7FFF, 0x0666, 0x0FFF}, 0xBEEF));
    // The edit shows the mode word as received, but bit 15 is missing from GetModeBits: 0xC7FF
    // comes back as 0x47FF.
    EXPECT_EQ(window->ui.PAECModeEdit->text(), "0xC7FF");
    EXPECT_EQ(window->GetModeBits(), 0x47FF);
    // 0x0100 is 256, and 20 * log10(32767 / 256) is 42.1, so position 42. The bar does not move,
    // no new word is computed, and the edit differs from the 0x0104 that the bar itself would
    // write.
    EXPECT_EQ(window->ui.AttlimitTrackBar->value(), 42);
    EXPECT_EQ(window->ui.AttlimitEdit->text(), "0x0100");
    EXPECT_EQ(window->ui.SmoothdefTrackBar->value(), 1);
    EXPECT_EQ(window->ui.SmoothdefDescLabel->text(), "008 ms");
    EXPECT_EQ(window->ui.SmoothdefDescEdit->text(), "0x7FFF");
    EXPECT_EQ(window->ui.SmoothlowTrackBar->value(), 20);
    // 0x0666 is 1638, and 32767 / 1638 is 20.0; position 20 stands for 20 * 8 = 160 ms.
    EXPECT_EQ(window->ui.SmoothlowDescLabel->text(), "160 ms");
    EXPECT_EQ(window->ui.SmoothlowDescEdit->text(), "0x0666");
    EXPECT_EQ(window->ui.SmoothtopDescLabel->text(), "064 ms");  // unmoved time bars are relabelled too
    EXPECT_EQ(window->EchoedPaecWord, 0xBEEF);

    // With the bar at 10 the same word moves it to 42, and the edit shows the word of 42.
    window->ui.AttlimitTrackBar->setValue(10);
    // A word below 1 dB of the Attlimitthr range end clamps to the bar's maximum.
    Reply(ParameterReply(0x0001, {0x0100, 0x0000, 0x0CCC, 0x2879, 0x7FFF, 0x0666, 0x0FFF}, 0x0102));
    EXPECT_EQ(window->ui.AttlimitTrackBar->value(), 42);
    EXPECT_EQ(window->ui.AttlimitEdit->text(), "0x0104");
    EXPECT_EQ(window->ui.AttlimitLabel->text(), "-42dB");
    EXPECT_EQ(window->ui.NoiseattlimitTrackBar->value(), 20);  // a word of 0 is the most attenuation
    EXPECT_EQ(window->ui.NoiseattlimitEdit->text(), "0x0CCC");
    EXPECT_TRUE(window->ui.Bit0CheckBox->isChecked());
    EXPECT_FALSE(window->ui.Bit1CheckBox->isChecked());

    ComportForm->IPRadioButtonClick();
    // Drops whatever was logged before, so that the single click below accounts for the only
    // frame.
    SentFrames();
    Click("PAECSendButton");
    const QStringList sent = SentFrames();
    ASSERT_EQ(sent.size(), 1);
    // The frame carries the re-encoded 01 04, not the received 01 00, so reading and sending back
    // can alter a word slightly. It ends with the echoed word of the latest reply.
    EXPECT_TRUE(sent[0].startsWith("21 39 1A 31 30 35 00 BB 30 01 01 00 01 01 04 0C CC ")) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].endsWith("01 02 ")) << sent[0].toStdString();
}

TEST_F(AudioTuningTest, RepliesOfTheWrongLengthOrUnknownSubCodeChangeNothing)
{
    EditsFromStartPositions();
    // These values differ from the start state in every parameter, so a reply that is wrongly
    // accepted is bound to move a bar, rewrite an edit or change the echoed word.
    Bytes full = ParameterReply(0x0000, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, 0x1234);
    Bytes shorter(full.begin(), full.end() - 1);
    Bytes longer = full;
    longer.push_back(0x00);
    Bytes otherCode = full;
    otherCode[2] = 0x02;
    // The mails below miss their full length by some bytes or exceed it: an equaliser reply has 19
    // bytes, a level reply 13 and a mode reply 4. The two-byte mail in the loop does not even
    // reach its sub code.
    const Bytes eqShort{0xBB, 0x30, 0x08, 0x00, 0x00, 0x00, 0x01};
    const Bytes levelsLong{0xBB, 0x30, 0x03, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00};
    const Bytes modeShort{0xBB, 0x30, 0x04};
    for (const Bytes& reply : {shorter, longer, otherCode, eqShort, levelsLong, modeShort, Bytes{0xBB, 0x30}}) {
        SCOPED_TRACE(reply.size());
        Reply(reply);
        EXPECT_EQ(window->ui.AttlimitEdit->text(), "0x0104");
        EXPECT_EQ(window->ui.AttlimitTrackBar->value(), 42);
        EXPECT_EQ(window->ui.PAECModeEdit->text(), "0x47FF");
        EXPECT_EQ(window->EchoedPaecWord, 0);
        EXPECT_TRUE(window->ui.EQStringGrid->item(1, 1)->text().isEmpty());
        EXPECT_EQ(window->ui.CodecInPowerLevelLabel->text(), "Codec In :");
        EXPECT_FALSE(window->ui.PAECModeRadioButton->isChecked());
    }
}

TEST_F(AudioTuningTest, EqualiserButtonsNameTheirRowAndCode)
{
    // Buttons count from 1 but the row byte counts from 0, so button 3 sends 02 and button 6 sends
    // 05. The byte after the row differs between the plain and the EE buttons: 02 and 01 when
    // reading, 02 and 05 when writing.
    Click("GetEQButton3");
    Click("EQGetEEButton1");
    QTableWidget* grid = window->ui.EQStringGrid;
    const char* const cells[] = {"0x1000", "0", "1", "2", "3", "4", "65535"};
    // Cells may be written in hexadecimal or decimal: "0x1000" goes out as 10 00 and "65535" as FF
    // FF. Column 0 is the heading, hence k + 1.
    for (int k = 0; k < 7; ++k)
        grid->item(6, k + 1)->setText(cells[k]);
    Click("EESetEQButton6");
    Click("SetEQButton6");
    grid->item(6, 1)->setText("0x12345");
    Click("SetEQButton6");
    EXPECT_EQ(SentFrames(),
              (QStringList{"FF FF 4D 10 08 D2 00 06 BB 30 08 02 02 CF ", "FF FF 4D 10 08 D2 00 06 BB 30 08 00 01 CC ",
                           "FF FF 4D 10 16 D2 00 14 BB 30 09 05 05 10 00 00 00 00 01 00 02 00 03 00 04 FF FF FC ",
                           "FF FF 4D 10 16 D2 00 14 BB 30 09 05 02 10 00 00 00 00 01 00 02 00 03 00 04 FF FF F9 ",
                           "FF FF 4D 10 16 D2 00 14 BB 30 09 05 02 23 45 00 00 00 01 00 02 00 03 00 04 FF FF 51 "}));

    // An empty or unconvertible cell stops the send.
    grid->item(1, 4)->setText("");
    Click("SetEQButton1");
    grid->item(6, 7)->setText("-x");
    Click("EESetEQButton6");
    EXPECT_TRUE(SentFrames().isEmpty());
    EXPECT_EQ(dialogs->Count(RecordingDialogs::Kind::MessageBox), 2);
}

TEST_F(AudioTuningTest, EqualiserReplyFillsItsRowAndRowsAboveFiveAreIgnored)
{
    // Row byte 05 fills grid row 6. The byte after it, 0x77, appears in no cell; the seven words
    // begin at index 5.
    Bytes reply{0xBB, 0x30, 0x08, 0x05, 0x77, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07};
    Reply(reply);
    QTableWidget* grid = window->ui.EQStringGrid;
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(grid->item(6, k + 1)->text(), QString::asprintf("0x%04X", k + 1));
    EXPECT_EQ(grid->item(6, 0)->text(), "-Tx2");
    // Row byte 06 lies one past the last row. 0xAB becomes the high byte of the first word, so a
    // value written to any cell in error would be recognised by its text, and the whole grid is
    // searched for it.
    reply[3] = 0x06;
    reply[5] = 0xAB;
    Reply(reply);
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column)
            EXPECT_FALSE(grid->item(row, column)->text().startsWith("0xAB"));
    }
    EXPECT_TRUE(grid->item(1, 1)->text().isEmpty());
}

TEST_F(AudioTuningTest, AudioModeButtonsSendTheModeByte)
{
    // No mode chosen yet: both buttons refuse.
    Click("AudioModeButton");
    Click("SetAudioDebugButton");
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), (QStringList{"No mode selected", "No mode selected"}));
    EXPECT_EQ(dialogs->Records()[0].caption, "Error");
    EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::Ok);
    EXPECT_TRUE(SentFrames().isEmpty());

    const struct {
        QRadioButton* mode;
        bool eeprom;
        const char* button;
        const char* sent;
    } cases[] = {
        {window->ui.DefaultAudioModeRadioButton, false, "AudioModeButton", "BB 30 05 FF "},
        {window->ui.HFModeRadioButton, true, "AudioModeButton", "BB 30 05 81 "},
        {window->ui.HFModeRadioButton, false, "AudioModeButton", "BB 30 05 01 "},
        {window->ui.PAECModeRadioButton, false, "AudioModeButton", "BB 30 05 00 "},
        {window->ui.PAECModeRadioButton, true, "SetAudioDebugButton", "BB 30 0A 80 "},
        {window->ui.DefaultAudioModeRadioButton, true, "SetAudioDebugButton", "BB 30 0A FF "},
        {window->ui.HFModeRadioButton, true, "SetAudioDebugButton", "BB 30 0A 81 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        c.mode->click();
        window->ui.UseEepromValuesCheckBox->setChecked(c.eeprom);
        Click(c.button);
        const QStringList sent = SentFrames();
        ASSERT_EQ(sent.size(), 1);
        // Each byte takes three characters, so this skips the 8 bytes of framing and takes the 4
        // bytes of the mail. The mode byte is 00, 01 or FF, and the EEPROM box adds 0x80 to the
        // first two; FF stays the same with or without it.
        EXPECT_EQ(sent[0].mid(24, 12), c.sent);
    }
    Click("GetAudioModeButton");
    EXPECT_EQ(SentFrames(), (QStringList{"FF FF 4D 10 06 D2 00 04 BB 30 04 C5 "}));
}

TEST_F(AudioTuningTest, AudioModeReplyChecksTheModeAndTheEepromBox)
{
    // FF is the default mode and leaves the EEPROM box clear although its top bit is set.
    // Otherwise bit 7 sets the box and bit 0 picks the mode: 0x03 is odd and counts as HF, 0x7E is
    // even and counts as PAEC. The stored byte keeps only these two bits.
    const struct {
        uint8_t mode;
        QRadioButton* checked;
        bool eeprom;
        uint8_t modeByte;
    } cases[] = {
        {0x81, window->ui.HFModeRadioButton, true, 0x81},
        {0xFF, window->ui.DefaultAudioModeRadioButton, false, 0xFF},
        {0x00, window->ui.PAECModeRadioButton, false, 0x00},
        {0x03, window->ui.HFModeRadioButton, false, 0x01},
        {0x80, window->ui.PAECModeRadioButton, true, 0x80},
        {0x7E, window->ui.PAECModeRadioButton, false, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Puts the box into the opposite state first, so that the reply has to change it in every
        // case.
        window->ui.UseEepromValuesCheckBox->setChecked(!c.eeprom);
        Reply({0xBB, 0x30, 0x04, c.mode});
        EXPECT_TRUE(c.checked->isChecked());
        int checkedCount = 0;
        for (QRadioButton* r : {window->ui.PAECModeRadioButton, window->ui.HFModeRadioButton,
                                window->ui.DefaultAudioModeRadioButton})
            checkedCount += r->isChecked();
        EXPECT_EQ(checkedCount, 1);
        EXPECT_EQ(window->ui.UseEepromValuesCheckBox->isChecked(), c.eeprom);
        EXPECT_EQ(window->AudioModeByte, c.modeByte);
    }
}

TEST_F(AudioTuningTest, PowerLevelReplyShowsLevelsAndGains)
{
    // The gains are 20 * log10 of the ratio of two levels: 0x1000 to 0x0800 is a factor of 2,
    // giving 6.02 dB, and a quarter, such as 0x0100 to 0x0400, gives -12.04 dB.
    Reply({0xBB, 0x30, 0x03, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01, 0x00});
    const auto& ui = window->ui;
    EXPECT_EQ(ui.CodecInPowerLevelLabel->text(), "Codec In : 0x1000");
    EXPECT_EQ(ui.CodecOutPowerLevelLabel->text(), "Codec Out : 0x0800");
    EXPECT_EQ(ui.PAECMicPowerLevelLabel->text(), "PAEC Mic : 0x0400");
    EXPECT_EQ(ui.PAECSpkPowerLevelLabel->text(), "PAEC Spk : 0x1000");
    EXPECT_EQ(ui.PAECOutPowerLevelLabel->text(), "PAEC Out : 0x0100");
    EXPECT_EQ(ui.AcuCodecGainLabel->text(), "Acoutic Codec Gain : 6.02 dB");
    EXPECT_EQ(ui.AcuPAECGainLabel->text(), "PAEC Acoustic Gain : -12.04 dB");
    EXPECT_EQ(ui.PAECAttLabel->text(), "PAEC Att : -12.04 dB");

    // A ratio with a zero level has no finite logarithm and is shown as -100.00 dB, whichever side
    // of the ratio is zero.
    Reply({0xBB, 0x30, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00});
    EXPECT_EQ(ui.CodecInPowerLevelLabel->text(), "Codec In : 0xFFFF");
    EXPECT_EQ(ui.AcuCodecGainLabel->text(), "Acoutic Codec Gain : -100.00 dB");
    EXPECT_EQ(ui.AcuPAECGainLabel->text(), "PAEC Acoustic Gain : -100.00 dB");
    EXPECT_EQ(ui.PAECAttLabel->text(), "PAEC Att : -100.00 dB");
    EXPECT_EQ(window->Levels.CodecInLevel, 0xFFFF);  // unsigned
    // A level reply on its own only updates the display; it neither starts a sweep nor its timer.
    EXPECT_FALSE(window->SweepRunning());
    EXPECT_FALSE(window->Timer2->isActive());
}

TEST_F(AudioTuningTest, ClearEmptiesTheMemo)
{
    window->ui.Memo2->appendPlainText("line");
    Click("Button30");
    EXPECT_TRUE(window->ui.Memo2->toPlainText().isEmpty());
}

TEST_F(AudioTuningTest, SweepStartsWithVolumeAndToneThenRequestsLevelsAndTimesOut)
{
    ComportForm->IPRadioButtonClick();
    form->ui.SpeechVolumeTrackBar->setValue(2);
    // Throws away what moving the volume bar may have logged, so that the next read begins with
    // the sweep.
    SentFrames();
    Click("SweepButton");
    EXPECT_EQ(window->ui.SweepButton->text(), "Stop");
    EXPECT_TRUE(window->SweepRunning());
    EXPECT_EQ(SentFrames(), (QStringList{"21 39 0A 31 30 35 00 ED 01 12 02 1D 01 ",
                                         "21 39 0C 31 30 35 00 BB 04 01 0D 14 89 7E 00 "}));
    EXPECT_EQ(form->ui.ToneGeneratorComboBox->currentText(), "200");
    EXPECT_TRUE(window->Timer2->isActive());
    EXPECT_EQ(window->Timer2->interval(), 1000);

    // The first tick after the tone asks for the levels and allows 5 s for the answer. A second
    // tick without an answer means that time has run out: it writes "Timeout" and asks again for
    // the same tone.
    window->Timer2Timer();
    EXPECT_EQ(SentFrames(), QStringList{"21 39 07 31 30 35 00 BB 30 03 "});
    EXPECT_EQ(window->Timer2->interval(), 5000);
    window->Timer2Timer();
    EXPECT_EQ(SentFrames(), QStringList{"21 39 07 31 30 35 00 BB 30 03 "});
    EXPECT_EQ(window->ui.Memo2->toPlainText(), "Timeout");

    // A reply during the wait adds a line to the memo and moves on to the next tone index. That
    // tone is not played yet; the tick after 1.5 s does so.
    Reply({0xBB, 0x30, 0x03, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01, 0x00});
    EXPECT_EQ(window->ui.Memo2->toPlainText(),
              "Timeout\n200 Hz: Acoustic Codec Gain 6.02 dB, PAEC Acoustic Gain -12.04 dB");
    EXPECT_EQ(window->Timer2->interval(), 1500);
    EXPECT_EQ(window->Sweep.ToneIndex, 1);
    EXPECT_EQ(window->Sweep.SweepState, 0);
    // A second reply outside the wait only updates the labels.
    Reply({0xBB, 0x30, 0x03, 0x20, 0x00, 0x08, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01, 0x00});
    EXPECT_EQ(window->ui.CodecInPowerLevelLabel->text(), "Codec In : 0x2000");
    EXPECT_EQ(window->Sweep.ToneIndex, 1);
    window->Timer2Timer();
    EXPECT_EQ(form->ui.ToneGeneratorComboBox->currentText(), "300");
    EXPECT_EQ(SentFrames().size(), 1);

    Click("SweepButton");
    EXPECT_EQ(window->ui.SweepButton->text(), "Sweep");
    EXPECT_FALSE(window->SweepRunning());
    EXPECT_FALSE(window->Timer2->isActive());
    // Stopping sends a frame of its own, BB 04 02, in place of another tone.
    EXPECT_EQ(SentFrames(), QStringList{"21 39 07 31 30 35 00 BB 04 02 "});
    EXPECT_EQ(window->Sweep.ToneIndex, 1);  // kept until the next start
}

TEST_F(AudioTuningTest, EveryPassRaisesTheSpeechVolumeUpToItsMaximum)
{
    ComportForm->IPRadioButtonClick();
    QSlider* volume = form->ui.SpeechVolumeTrackBar;
    volume->setValue(4);
    Click("SweepButton");
    const Bytes levels{0xBB, 0x30, 0x03, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x10, 0x00, 0x01, 0x00};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // A pass covers tone indices 0 to 32. Each tone takes a tick for the request, the reply
        // and a tick for the next tone. The last one has no such tick, because its reply ends the
        // pass and the following tick sends the volume instead.
        for (int tone = 0; tone < 33; ++tone) {
            EXPECT_EQ(form->ui.ToneGeneratorComboBox->currentIndex(), tone);
            window->Timer2Timer();  // request
            Reply(levels);
            if (tone < 32)
                window->Timer2Timer();  // next tone
        }
        EXPECT_EQ(window->Sweep.SweepState, 3);
        EXPECT_EQ(window->Timer2->interval(), 3000);
        // The first pass raises the volume from 4 to 5. The second leaves it at 5, the maximum.
        EXPECT_EQ(volume->value(), 5);
        EXPECT_EQ(form->ui.SpeechVolumeValLabel->text(), "5");
        SentFrames();
        // After a pass two ticks are needed: the first sends the volume and returns to state 0,
        // the second plays the first tone again.
        window->Timer2Timer();
        EXPECT_EQ(SentFrames(), QStringList{"21 39 0A 31 30 35 00 ED 01 12 05 1D 01 "});
        EXPECT_EQ(window->Sweep.SweepState, 0);
        window->Timer2Timer();
        EXPECT_EQ(SentFrames(), QStringList{"21 39 0C 31 30 35 00 BB 04 01 0D 14 89 7E 00 "});
    }
    // Two passes of 33 tones write 66 lines, with 65 line breaks between them.
    EXPECT_EQ(window->ui.Memo2->toPlainText().count('\n'), 65);

    // Stopped and started again: 200 Hz at the raised volume.
    Click("SweepButton");
    Click("SweepButton");
    const QStringList sent = SentFrames();
    // The first of the three frames comes from stopping; the restart then sends the volume and the
    // tone.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1], "21 39 0A 31 30 35 00 ED 01 12 05 1D 01 ");
    EXPECT_EQ(sent[2], "21 39 0C 31 30 35 00 BB 04 01 0D 14 89 7E 00 ");
}

TEST_F(AudioTuningTest, Button1SendsTheMainWindowsSpeechVolume)
{
    form->ui.SpeechVolumeTrackBar->setValue(3);
    Click("Button1");
    EXPECT_EQ(SentFrames(), QStringList{"FF FF 4D 10 09 D2 00 07 ED 01 12 03 1D 01 FA "});
}

TEST_F(AudioTuningTest, RepliesFromTheHandsetReachTheWindow)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
    // The answers have to be registered before the clicks that ask for them.
    handset.Answer({0xBB, 0x30, 0x00}, ParameterReply(0x0001, {0x7FFF, 0x0CCC, 0x0CCC, 0x2879, 0x0666, 0x0666, 0x0FFF}, 0x4242));
    handset.Answer({0xBB, 0x30, 0x04}, {0xBB, 0x30, 0x04, 0x81});
    Click("PAECReadButton");
    Click("GetAudioModeButton");
    // The replies come in through the port while events run, so each is waited for. Both waits
    // have to succeed before the remaining fields are compared.
    ASSERT_TRUE(WaitUntil([&] { return window->ui.HFModeRadioButton->isChecked(); }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return window->EchoedPaecWord == 0x4242; }, 3000));
    EXPECT_EQ(window->ui.AttlimitTrackBar->value(), 0);
    EXPECT_EQ(window->ui.AttlimitEdit->text(), "0x7FFF");
    EXPECT_EQ(window->ui.NoiseattlimitTrackBar->value(), 20);
    EXPECT_EQ(window->ui.SmoothdefTrackBar->value(), 20);
    EXPECT_EQ(window->GetModeBits(), 0x0001);
    EXPECT_TRUE(window->ui.UseEepromValuesCheckBox->isChecked());
    EXPECT_EQ(handset.Frames()[0].raw, (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x06, 0xD2, 0x00, 0x04, 0xBB, 0x30, 0x00, 0xC1}));
}

TEST_F(AudioTuningTest, PlausibleHandsetFillsTheWindow)
{
    sim::SimHandset handset;
    sim::AnswerLikeAHandset(handset);
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
    Click("PAECReadButton");
    Click("Button27");
    Click("GetAudioModeButton");
    for (const char* button : {"GetEQButton1", "GetEQButton2", "GetEQButton3", "EQGetEEButton4", "EQGetEEButton5",
                               "EQGetEEButton6"})
        Click(button);
    QTableWidget* grid = window->ui.EQStringGrid;
    // Waits for the last cell of row 6, which the button clicked last asks for. The checks below
    // rely on the earlier replies having arrived by then.
    ASSERT_TRUE(WaitUntil([&] { return !grid->item(6, 7)->text().isEmpty(); }, 3000));
    EXPECT_EQ(grid->item(1, 1)->text(), "0x0000");
    EXPECT_EQ(grid->item(6, 7)->text(), "0x0056");
    EXPECT_EQ(window->ui.AttlimitEdit->text(), "0x0104");
    EXPECT_EQ(window->ui.SmoothtopDescEdit->text(), "0x0FFF");
    EXPECT_EQ(window->ui.CodecOutPowerLevelLabel->text(), "Codec Out : 0x0800");
    EXPECT_TRUE(window->ui.PAECModeRadioButton->isChecked());
    EXPECT_TRUE(window->ui.UseEepromValuesCheckBox->isChecked());
}

TEST_F(AudioTuningTest, SweepTimerTicksOnItsOwnAndTheTimeoutRepeats)
{
    // Puts the sweep straight into its wait for a reply and lets the real timer fire, which shows
    // that the timer is connected to its handler; the other sweep tests call the handler
    // themselves.
    window->Sweep.Restart();
    window->Sweep.SweepState = 2;
    window->Timer2->start(50);  // stands in for the 5 s wait of state 2
    EXPECT_TRUE(WaitUntil([&] { return window->ui.Memo2->toPlainText().startsWith("Timeout"); }, 2000));
    EXPECT_EQ(window->Timer2->interval(), 5000);
    // Ends the repeating timeout, which would otherwise go on ticking every 5 s.
    window->Timer2->stop();
}
