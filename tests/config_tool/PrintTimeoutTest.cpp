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

    // Starts the tool with its own limits while the server is stalled; the time the window
    // took to show, against the wait of one printer query.
    qint64 ShowWindowWhileTheServerStalls()
    {
        SetPrintTimeLimits({});
        cups.Pause();
        QElapsedTimer timer;
        timer.start();
        Start();
        form->show();
        return timer.elapsed();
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
    ASSERT_TRUE(WaitForPrinterSelection());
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
    // A label of its own after them: the queue prints in order, so once it is out anything
    // left of the timed-out label would be out too.
    form->ui.ProdNrLabelInput->setText("12.011");
    form->PrintLabelButtonClick();
    EXPECT_TRUE(WaitUntil([&] { return cups.CompletedJobs() >= 2 && Printed() == "^XA^FD12.011^FS^XZ\r\n"; },
                          10000));
    EXPECT_EQ(cups.CompletedJobs(), 2);
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PrintTimeoutTest, AStalledServerAtStartLeavesThePrinterListEmptyInTime)
{
    cups.Pause();
    QElapsedTimer timer;
    timer.start();
    Start();
    EXPECT_TRUE(form->PrinterSelectionPending());
    // The printer list and the default printer: one query each.
    ASSERT_TRUE(WaitUntil([&] { return !form->PrinterSelectionPending(); }, 2 * ListLimitMs + SlackMs));
    EXPECT_LT(timer.elapsed(), 2 * ListLimitMs + SlackMs);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
}

// With the tool's own limits a stalled server at start would hold the window for two queries
// of 10 s each; it shows at once instead and fills the list when the server answers.
TEST_F(PrintTimeoutTest, TheWindowShowsAtOnceAndTheListFillsWhenTheServerAnswers)
{
    EXPECT_LT(ShowWindowWhileTheServerStalls(), CurrentPrintTimeLimits().list.count());
    EXPECT_TRUE(form->PrinterSelectionPending());
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
    // The rest of the page is set meanwhile.
    EXPECT_EQ(form->ui.PrinterSetupComboBox2->currentText(), "RAW");
    EXPECT_EQ(form->ui.PrinterOnComboBox->currentText(), "Print: Yes");
    EXPECT_EQ(form->ui.InfoLogOnComboBox->currentText(), "Log to file: Yes");

    cups.Resume();
    ASSERT_TRUE(WaitForPrinterSelection());
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 1);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
}

TEST_F(PrintTimeoutTest, TheToolClosesAtOnceWhileThePrinterQueriesWait)
{
    QElapsedTimer timer;
    timer.start();
    ShowWindowWhileTheServerStalls();
    ASSERT_TRUE(form->PrinterSelectionPending());
    Close();
    EXPECT_LT(timer.elapsed(), CurrentPrintTimeLimits().list.count());
    // A new window after the closed one gets its list once the server goes on.
    cups.Resume();
    Start();
    ASSERT_TRUE(WaitForPrinterSelection());
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
}

}  // namespace
