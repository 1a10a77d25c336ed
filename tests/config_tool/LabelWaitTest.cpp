// A label's wait for the printer list (the print server was down when the tool started, so
// the label asks it again) with the windows shown: what the operator and the handsets do
// meanwhile changes nothing until the label is done. Clicks and keys are dropped, also when a
// box was up before the wait began; the handsets' mails are handled after the label.

#include "FactoryFixture.h"

#include "Deadline.h"
#include "PrintServerProxy.h"
#include "WindowSystemInput.h"

#include <QMessageBox>
#include <QPointer>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

const Bytes EndTestRequest = {0xBB, 0x20};
const Bytes PassResult = {0xBB, 0x20, 0x01};
const char* const IpeiTextB = "11111 0000007";
const std::string LogLineB = std::string(IpeiTextB) + ";00112233BB;" + LogLineTail.toStdString();

int Count(const std::vector<Bytes>& mails, const Bytes& mail)
{
    return static_cast<int>(std::count(mails.begin(), mails.end(), mail));
}

// Shows every event of the application to a function, for as long as it lives.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QObject*, QEvent*)> see) : see_(std::move(see))
    {
        qApp->installEventFilter(this);
    }
    ~EventWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        see_(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> see_;
};

class LabelWaitTest : public FactoryTest {
protected:
    // The tool starts while the print server is down, so its printer list is empty and a label
    // asks the server again and waits for its answer. The server then comes up behind a
    // go-between that holds the label's printer query until duringWait has run on the window
    // thread (within the label's wait) and what it queued has had time to be handled.
    void StartWithoutPrinter(std::function<void()> duringWait)
    {
        cups.Stop();
        StartTool();
        ASSERT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
        ASSERT_TRUE(cups.Start()) << cups.Problem().toStdString();
        duringWait_ = std::move(duringWait);
        proxy = std::make_unique<PrintServerProxy>(cups.SocketPath(), output.path() + "/proxy.sock",
                                                   PrintServerProxy::Behaviour{.connected = [this](int number) {
                                                       if (number == 1)
                                                           HoldLabelQuery();
                                                   }});
        ASSERT_TRUE(proxy->IsListening());
        form->ui.PageControl1->setCurrentWidget(form->ui.FactoryTestTabSheet);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(form->ui.EndTestButton->isVisible());
    }

    // On the go-between's thread, while the label's printer query waits to be served.
    void HoldLabelQuery()
    {
        const auto ran = std::make_shared<std::promise<void>>();
        QMetaObject::invokeMethod(
            form.get(),
            [this, ran] {
                // The label's query is the only one since start: it is pending only in its wait.
                ranInWait = form->PrinterSelectionPending();
                duringWait_();
                ran->set_value();
            },
            Qt::QueuedConnection);
        ran->get_future().wait_for(5s);
        handset.WaitUntilSent(3000);
        // Long enough for the port's poll and the queued input to be handled many times over,
        // were the wait to let them through.
        std::this_thread::sleep_for(400ms);
    }

    std::unique_ptr<PrintServerProxy> proxy;
    bool ranInWait = false;

private:
    std::function<void()> duringWait_;
};

// Handset A passes its end test. While its label waits, the operator clicks "Test & Print Label"
// and presses Space on it, A reports a second result and handset B reports its all-info. One
// label, A's, and A's log line; then B's report is handled and B can be tested and labelled.
TEST_F(LabelWaitTest, InputAndMailsDuringALabelsWaitChangeNothingUntilTheLabelIsDone)
{
    handset.Answer(EndTestRequest, PassResult);
    QWidget* focusInWait = nullptr;
    StartWithoutPrinter([&] {
        focusInWait = QApplication::focusWidget();
        ClickThroughWindowSystem(form->ui.EndTestButton);
        PressThroughWindowSystem(form->ui.EndTestButton, Qt::Key_Space);
        handset.SendReply(PassResult);
        handset.SendReply(AllInfoReply(OwnIpei, IpeiTextB, UnitB));
    });
    ReadForeignHandset();
    form->ui.EndTestButton->setFocus();
    form->ui.EndTestButton->click();

    // B's report is handled once the label is done.
    ASSERT_TRUE(WaitUntil([&] { return form->ui.IPEInrLabelInput->text() == IpeiTextB; }, 15000));
    WaitUntilHandled();
    EXPECT_TRUE(ranInWait) << "the input came after the label's wait";
    EXPECT_EQ(focusInWait, form->ui.EndTestButton) << "the key went to another control";
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    EXPECT_EQ(SpooledJobs(), 1);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    // The click and the key started no second end test, neither during the wait nor after it.
    EXPECT_EQ(Count(MailsSoFar(), EndTestRequest), 1);
    EXPECT_FALSE(dialogs->Texts(RecordingDialogs::Kind::Message).contains(
        "There was a problem printing the file PrinterTemplate_narv.tmpl"));

    // After the wait the same key and click are taken: the key tests B, which gets its label
    // and its log line, since its read was not used up; the click starts one more end test.
    PressThroughWindowSystem(form->ui.EndTestButton, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile(LogFileName).toStdString() == PassLogLine + LogLineB; }, 10000));
    EXPECT_TRUE(WaitForJobs(2));
    EXPECT_EQ(Count(MailsSoFar(), EndTestRequest), 2);
    handset.ClearAnswers();
    ClickThroughWindowSystem(form->ui.EndTestButton);
    QWindowSystemInterface::flushWindowSystemEvents();
    EXPECT_EQ(Count(MailsSoFar(), EndTestRequest), 3);
}

// The handset does not answer the end test: "Timeout on reply from device" comes up (the real
// box), and its result comes while the box is up, so the label waits inside the box's event
// loop. A click on the box's OK, Return and a click on "Test & Print Label" during the wait are
// dropped: the box is still up when the label is done, and no second end test starts.
TEST_F(LabelWaitTest, ABoxUpBeforeTheWaitTakesNoInputDuringIt)
{
    QPointer<QMessageBox> timeoutBox;
    StartWithoutPrinter([&] {
        if (!timeoutBox)
            return;
        ClickThroughWindowSystem(timeoutBox->button(QMessageBox::Ok));
        PressThroughWindowSystem(timeoutBox, Qt::Key_Return);
        ClickThroughWindowSystem(form->ui.EndTestButton);
    });
    ReadForeignHandset();

    // Every box is the real one. The time-out box gets the handset's result while it is up, and
    // is answered once the label's log line is there; any other box is closed at once.
    QStringList boxes;
    bool upWhenLabelDone = false;
    bool timeoutBoxClosed = false;
    std::thread labelling;
    Deadline deadline("the time-out box is not answered", [&] {
        QMetaObject::invokeMethod(form.get(), [&] { if (timeoutBox) timeoutBox->reject(); }, Qt::QueuedConnection);
    });
    EventWatch watch([&](QObject* watched, QEvent* event) {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && box == timeoutBox && event->type() == QEvent::Hide)
            timeoutBoxClosed = true;
        if (!box || event->type() != QEvent::Show)
            return;
        boxes << box->text();
        if (box->text() != "Timeout on reply from device" || timeoutBox) {
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        timeoutBox = box;
        deadline.Start(20s);
        labelling = std::thread([&] {
            handset.SendReply(PassResult);
            const auto logged = [&] { return CurrentDirFile(LogFileName).toStdString() == PassLogLine; };
            for (int waited = 0; !logged() && waited < 15000; waited += 20)
                std::this_thread::sleep_for(20ms);
            QMetaObject::invokeMethod(
                form.get(),
                [&] {
                    if (!timeoutBox)
                        return;
                    upWhenLabelDone = timeoutBox->isVisible();
                    ClickThroughWindowSystem(timeoutBox->button(QMessageBox::Ok));
                },
                Qt::QueuedConnection);
        });
    });
    Dialogs::Install(nullptr);
    form->ui.EndTestButton->click();
    EXPECT_TRUE(WaitUntil([&] { return timeoutBoxClosed; }, 20000));
    deadline.Stop();
    if (labelling.joinable())
        labelling.join();
    WaitUntilHandled();
    Dialogs::Install(dialogs.get());

    EXPECT_TRUE(ranInWait) << "the input came after the label's wait";
    EXPECT_TRUE(upWhenLabelDone) << "the box was answered during the label's wait";
    EXPECT_EQ(boxes, QStringList{"Timeout on reply from device"});
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    EXPECT_EQ(SpooledJobs(), 1);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    EXPECT_EQ(Count(MailsSoFar(), EndTestRequest), 1);
}

}  // namespace
