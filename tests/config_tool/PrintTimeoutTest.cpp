// A print server that stops answering (frozen with SIGSTOP) while the tool prints a label or
// lists its printers: the tool waits no longer than its limit and then says so.

#include "ToolFixture.h"

#include "Printers.h"
#include "PrivateCupsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

using std::chrono::milliseconds;

constexpr int JobLimitMs = 2000;
constexpr int ListLimitMs = 1000;
constexpr int SlackMs = 700;

const QByteArray Template = "^XA^FDXXXXXX^FS^XZ\r\n";

class PrintTimeoutTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_TRUE(cups.IsRunning()) << cups.Problem().toStdString();
        ASSERT_TRUE(cups.AddFilePrinter("Label", output.path() + "/label.out"));
        ASSERT_TRUE(cups.SetDefaultPrinter("Label"));
        WriteCurrentDirFile("PrinterTemplate_narv.tmpl", Template);
        SetPrintTimeLimits({milliseconds(JobLimitMs), milliseconds(ListLimitMs)});
    }
    void TearDown() override
    {
        cups.Resume();
        SetPrintTimeLimits({});
        ToolTest::TearDown();
    }

    QByteArray Printed() const
    {
        QFile file(output.path() + "/label.out");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir output;
    PrivateCupsServer cups;
};

TEST_F(PrintTimeoutTest, AStalledServerEndsTheLabelWithThePrintingErrorInTime)
{
    Start();
    ASSERT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
    form->ui.ProductionNrInputEdit->setText("12010");
    form->ui.ProdNrLabelInput->setText("12.010");

    cups.Pause();
    QElapsedTimer timer;
    timer.start();
    form->PrintLabelButtonClick();
    EXPECT_LT(timer.elapsed(), JobLimitMs + SlackMs);
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message),
              QStringList{"There was a problem printing the file PrinterTemplate_narv.tmpl"});

    // The label that timed out never comes out; the next one does.
    cups.Resume();
    dialogs->Clear();
    form->PrintLabelButtonClick();
    EXPECT_TRUE(WaitUntil([&] { return cups.CompletedJobs() >= 1; }, 10000));
    EXPECT_EQ(Printed(), "^XA^FD12.010^FS^XZ\r\n");
    RunEvents(300);
    EXPECT_EQ(cups.CompletedJobs(), 1);
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PrintTimeoutTest, AStalledServerAtStartLeavesThePrinterListEmptyInTime)
{
    cups.Pause();
    QElapsedTimer timer;
    timer.start();
    Start();
    // The printer list and the default printer: one query each.
    EXPECT_LT(timer.elapsed(), 2 * ListLimitMs + SlackMs);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
}

}  // namespace
