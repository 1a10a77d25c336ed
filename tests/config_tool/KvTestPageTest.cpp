/*
 * Presses buttons on the KV test tab and compares the frames they produce, first in the log with
 * no port open, then at a simulated handset. The fixture stores the feature setting before it
 * starts the tool, and ClickKv finds a button by its object name. Without a port, a click leaves
 * its frame in the log, followed by "Comport not started". Tests that compare the whole log clear
 * it between steps.
 */
#include "ToolFixture.h"

#include "Comform.h"
#include "Comport.h"
#include "Monitor.h"
#include "SimHandset.h"

#include <QPushButton>
#include <QTest>

using sim::Bytes;

namespace {

class KvTestPageTest : public ToolTest {
protected:
    // The page is usable with the engineering feature bit.
    void StartWithKvPage()
    {
        WriteIntegerSetting("CAFE", 1);
        Start();
    }

    // A failed ASSERT_NE leaves only this helper, so the calling test goes on without the click.
    // click() works on hidden buttons too.
    void ClickKv(const char* name)
    {
        auto* button = form->ui.KVTestTabSheet->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
};

}  // namespace

TEST_F(KvTestPageTest, EachButtonLogsItsFrameAndWithoutAPortSaysSo)
{
    StartWithKvPage();
    // The byte after 0F or 10 counts the bytes between it and the last one, which is the low byte
    // of their sum. For DSPTest1Button, 3 bytes give 04 + 47 + 00 = 4B; for Button8, 8 bytes add
    // up to 1D5, sent as D5.
    const struct {
        const char* button;
        const char* frame;
    } cases[] = {
        {"DSPTest1Button", "FF FF 4D 0F 03 04 47 00 4B "},
        {"StopCodecButton", "FF FF 4D 0F 03 04 49 00 4D "},
        {"StartCodecButton1", "FF FF 4D 0F 04 04 48 01 00 4D "},
        {"Button3", "FF FF 4D 0F 04 04 48 01 03 50 "},
        {"Button7", "FF FF 4D 0F 04 04 48 01 07 54 "},
        {"Button8", "FF FF 4D 10 08 D2 00 06 BB 31 01 00 10 D5 "},
        {"WriteEepromButton", "FF FF 4D 10 08 D2 00 06 BB 32 01 00 FF C5 "},
        {"SetAudioTuningButton", "FF FF 4D 10 06 D2 00 04 BB 30 01 C2 "},
        {"SetAudioDefaultButton", "FF FF 4D 10 06 D2 00 04 BB 30 02 C3 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        MonitorForm->ClearButtonClick();
        ClickKv(c.button);
        EXPECT_EQ(LogLines(), (QStringList{QString("<") + c.frame, "Comport not started"}));
    }
    MonitorForm->ClearButtonClick();
    ClickKv("QLPTraceButton");
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(KvTestPageTest, EepromAddressAndValueTexts)
{
    StartWithKvPage();
    // Both numbers are too wide for the frame: 0x12345 keeps its low 16 bits, 23 45, and 511
    // (0x1FF) its low byte, FF.
    form->ui.EepromEdit->setText("0x12345");
    form->ui.WriteEEpromEdit->setText("511");
    ClickKv("Button8");
    ClickKv("WriteEepromButton");
    const QStringList lines = LogLines();
    // A click without a port logs two lines, so the frames are at 0 and 2.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("<FF FF 4D 10 08 D2 00 06 BB 31 23 45 10 ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("<FF FF 4D 10 08 D2 00 06 BB 32 23 45 FF ")) << lines[2].toStdString();

    // A text that does not convert: the conversion error, nothing logged or written.
    MonitorForm->ClearButtonClick();
    form->ui.EepromEdit->setText("0x");
    ClickKv("Button8");
    // 256 converts, so the second error can only come from the value text.
    form->ui.EepromEdit->setText("256");
    form->ui.WriteEEpromEdit->setText("");
    ClickKv("WriteEepromButton");
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              (QStringList{"'0x' is not a valid integer value", "'' is not a valid integer value"}));
}

TEST_F(KvTestPageTest, FramesGoToThePortWhateverTheLinkMode)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    StartWithKvPage();
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->ui.DSPTest1Button->isVisibleTo(form->ui.KVTestTabSheet));
    EXPECT_FALSE(form->ui.StartCodecButton1->isVisibleTo(form->ui.KVTestTabSheet));
    EXPECT_FALSE(form->ui.Button7->isVisibleTo(form->ui.KVTestTabSheet));

    ClickKv("Button5");
    ClickKv("SetAudioTuningButton");
    // The frames arrive some time after the clicks, so Frames() is indexed only once both are in.
    ASSERT_TRUE(handset.WaitForFrames(2, 2000));
    EXPECT_EQ(handset.Frames()[0].raw, (Bytes{0xFF, 0xFF, 0x4D, 0x0F, 0x04, 0x04, 0x48, 0x01, 0x05, 0x52}));
    EXPECT_EQ(handset.Frames()[0].kind, sim::ReceivedFrame::Kind::Command);
    EXPECT_EQ(handset.Frames()[1].payload, (Bytes{0xBB, 0x30, 0x01}));
    EXPECT_FALSE(LogLines().contains("Comport not started"));
}
