// A print server that stops answering (frozen with SIGSTOP) while the tool prints a label or
// lists its printers: the tool waits no longer than its limit and then says so. A label that
// finds no printer chosen, as after a server that was down at start, asks the server again.

#include "ToolFixture.h"

#include "PrintServerProxy.h"
#include "Printers.h"
#include "PrivateCupsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <thread>

namespace {

using std::chrono::milliseconds;

// A call to the print server ends at its limit; the slack is for a loaded machine.
constexpr int JobLimitMs = 2000;
constexpr int ListLimitMs = 1500;
constexpr int SlackMs = 700;

const QByteArray Template = "^XA^FDXXXXXX^FS^XZ\r\n";
const QString PrintingError = "There was a problem printing the file PrinterTemplate_narv.tmpl";

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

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

    // The label of production number 12010, printed from the template as "^XA^FD12.010^FS^XZ\r\n".
    void PrepareLabel()
    {
        form->ui.ProductionNrInputEdit->setText("12010");
        form->ui.ProdNrLabelInput->setText("12.010");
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
    PrepareLabel();

    cups.Pause();
    QElapsedTimer timer;
    timer.start();
    form->PrintLabelButtonClick();
    EXPECT_LT(timer.elapsed(), JobLimitMs + SlackMs);
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintingError});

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

// A server that creates the label's job and then stops answering: the document's reply never
// comes, and the label gets the printing error by its limit instead of counting as printed.
TEST_F(PrintTimeoutTest, AServerThatHangsAfterCreatingTheJobGivesThePrintingErrorInTime)
{
    Start();
    ASSERT_TRUE(WaitForPrinterSelection());
    PrepareLabel();
    const PrintServerProxy hanging(cups.SocketPath(), output.path() + "/hanging.sock", {.answeredRequests = 1});
    ASSERT_TRUE(hanging.IsListening());
    QElapsedTimer timer;
    timer.start();
    form->PrintLabelButtonClick();
    EXPECT_LT(timer.elapsed(), JobLimitMs + SlackMs);
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintingError});
}

// A server that answers every request with "Connection: close": the label goes out over a
// connection of its own for each request, and prints.
TEST_F(PrintTimeoutTest, AServerThatClosesEveryConnectionPrintsTheLabel)
{
    Start();
    ASSERT_TRUE(WaitForPrinterSelection());
    PrepareLabel();
    {
        const PrintServerProxy closing(cups.SocketPath(), output.path() + "/closing.sock", {.closeAfterReply = true});
        ASSERT_TRUE(closing.IsListening());
        form->PrintLabelButtonClick();
    }
    EXPECT_TRUE(dialogs->Records().empty());
    EXPECT_TRUE(WaitUntil([&] { return cups.CompletedJobs() >= 1; }, 10000));
    EXPECT_EQ(Printed(), "^XA^FD12.010^FS^XZ\r\n");
}

TEST_F(PrintTimeoutTest, AStalledServerAtStartLeavesThePrinterListEmptyInTime)
{
    cups.Pause();
    Start();
    EXPECT_TRUE(form->PrinterSelectionPending());
    // The printer list and the default printer: one query each, which started with the window.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WaitUntil([&] { return !form->PrinterSelectionPending(); }, 10000));
    EXPECT_LT(timer.elapsed(), 2 * ListLimitMs + SlackMs);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
}

// With the tool's own limits a stalled server at start would hold the window for two queries
// of 10 s each; it shows at once instead and fills the list when the server answers.
TEST_F(PrintTimeoutTest, TheWindowShowsAtOnceAndTheListFillsWhenTheServerAnswers)
{
    // Against the tool's own limit, which is in force only once the helper has set it.
    const qint64 shownMs = ShowWindowWhileTheServerStalls();
    EXPECT_LT(shownMs, CurrentPrintTimeLimits().list.count());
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

// The server is down when the tool starts and comes up later: the list stays empty until a
// label, which asks the server again; while the server is still down the label gets the
// printing error as before, once it is up the list fills and the label prints.
TEST_F(PrintTimeoutTest, ALabelAsksForThePrintersAgainAndPrintsOnceTheServerIsUp)
{
    cups.Stop();
    Start();
    ASSERT_TRUE(WaitForPrinterSelection());
    ASSERT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
    PrepareLabel();

    form->PrintLabelButtonClick();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintingError});
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
    EXPECT_FALSE(form->PrinterSelectionPending());

    ASSERT_TRUE(cups.Start()) << cups.Problem().toStdString();
    dialogs->Clear();
    form->PrintLabelButtonClick();
    // The list is filled and preset as at start, and the job is with the server once the
    // label's call has returned.
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 1);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
    EXPECT_EQ(cups.SpooledJobs(), 1);
    EXPECT_TRUE(dialogs->Records().empty());
    const PrivateCupsServer::Job job = cups.WaitForJob(1, 5000);
    EXPECT_TRUE(job.control.contains("Etiket1"));
    EXPECT_EQ(job.data, "^XA^FD12.010^FS^XZ\r\n");
    EXPECT_TRUE(WaitUntil([&] { return cups.CompletedJobs() >= 1; }, 10000));
    EXPECT_EQ(Printed(), "^XA^FD12.010^FS^XZ\r\n");
    EXPECT_EQ(cups.SpooledJobs(), 1);
}

// The server stalls from the start and stays so: a label waits for the queries that started
// with the tool rather than asking anew, the window keeps painting meanwhile, and the label
// then gets the printing error as before.
TEST_F(PrintTimeoutTest, ALabelWaitsForTheRunningQueriesWithTheWindowPainting)
{
    // Queries long enough that a loaded machine still clicks in the middle of the second one.
    constexpr int QueryLimitMs = 3000;
    SetPrintTimeLimits({milliseconds(JobLimitMs), milliseconds(QueryLimitMs)});
    cups.Pause();
    Start();
    form->show();
    PrepareLabel();
    // Halfway through the second query: the running queries end about half a limit after the
    // label, queries asked anew would end about two limits after it.
    RunEvents(3 * QueryLimitMs / 2);
    ASSERT_TRUE(form->PrinterSelectionPending());

    // A change of the status panel during the wait, which it shows at once.
    QLabel* panel = form->findChild<QLabel*>("StatusBar1Panel1");
    ASSERT_NE(panel, nullptr);
    PaintCounter counter(panel);
    std::thread changer([panel] {
        std::this_thread::sleep_for(milliseconds(QueryLimitMs / 8));
        QMetaObject::invokeMethod(panel, [panel] { panel->setText("Changed"); }, Qt::QueuedConnection);
    });
    QElapsedTimer sinceLabel;
    sinceLabel.start();
    form->PrintLabelButtonClick();
    const qint64 elapsed = sinceLabel.elapsed();
    changer.join();

    EXPECT_EQ(panel->text(), "Changed");
    EXPECT_GT(counter.paints, 0);
    EXPECT_LT(elapsed, QueryLimitMs);
    EXPECT_FALSE(form->PrinterSelectionPending());
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintingError});
}

// The main window's close button ends a label's wait for the printers at once, with no message,
// and the tool then closes at once, although the tool's own limits would hold it for 20 s.
TEST_F(PrintTimeoutTest, TheCloseButtonEndsALabelsWaitForThePrinters)
{
    QElapsedTimer timer;
    timer.start();
    ShowWindowWhileTheServerStalls();
    PrepareLabel();
    // Queued as the window system sends it; the label's wait hands it over.
    QWindowSystemInterface::handleCloseEvent(form->windowHandle());
    form->PrintLabelButtonClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialogs->Records().empty());
    form.reset();
    EXPECT_LT(timer.elapsed(), CurrentPrintTimeLimits().list.count());
}

}  // namespace
