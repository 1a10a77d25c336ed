// The tool's waits on the window thread: they hold its timers, and the wait that lets a close
// through, with the default Qt dialogs, lets only a box shown during it take input; a box that
// was up before it (the wait then runs inside the box's event loop) takes none, nor do the
// windows behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "BlockingWait.h"
#include "Deadline.h"
#include "QtDialogs.h"
#include "WindowSystemInput.h"

namespace {

// A box that takes no input is closed after this long, and its test fails.
constexpr std::chrono::seconds BoxInputLimit{5};

// The modal box on top, or nullptr.
QMessageBox* TopBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// Runs f on the window thread at its next pass through the event loop.
template <typename F>
void Post(F f) {
    QMetaObject::invokeMethod(qApp, f, Qt::QueuedConnection);
}

// The time-out box is up when the tool begins to wait (its end-test result came while the box
// was shown). During the wait a click on the box, Return on it and a click on the window behind
// it are dropped; a question shown during the wait takes its click, and once it is answered the
// first box takes nothing again. After the wait the first box takes its click.
TEST(BlockingWait, OnlyABoxShownDuringTheWaitTakesInput) {
    int argc = 1;
    char name[] = "platform_dialogs_tests";
    char* argv[] = {name};
    QApplication app(argc, argv);
    QPushButton behind("Test & Print Label");
    int clicksBehind = 0;
    QObject::connect(&behind, &QPushButton::clicked, [&] { ++clicksBehind; });
    behind.show();
    // Closes every box still up once the limit has passed, so that a box that takes no input
    // ends the test with its checks instead of hanging it.
    Deadline deadline("a box takes no input", [] {
        Post([] {
            if (QMessageBox* box = TopBox()) box->reject();
        });
    });
    deadline.Start(BoxInputLimit);

    int question = 0;
    bool firstUpAfterWait = false;
    int clicksBehindAfterWait = -1;
    QTimer::singleShot(0, [&] {
        QMessageBox* first = TopBox();
        if (!first) return;
        const auto dropped = [&] {
            ClickThroughWindowSystem(first->button(QMessageBox::Ok));
            PressThroughWindowSystem(first, Qt::Key_Return);
            ClickThroughWindowSystem(&behind);
        };
        Post([&] {
            dropped();
            // The question's box takes the click queued once it shows.
            Post([] {
                if (QMessageBox* box = TopBox()) ClickThroughWindowSystem(box->button(QMessageBox::Yes));
            });
            question = QtDialogs().MessageBox("Send the IPEI again?", "Warning", Dialogs::YesNoDefaultNo);
            dropped();
        });
        BlockingWait::WaitLettingCloseThrough(500);
        firstUpAfterWait = first->isVisible();
        clicksBehindAfterWait = clicksBehind;
        ClickThroughWindowSystem(first->button(QMessageBox::Ok));
    });
    const int answer = QtDialogs().MessageBox("Timeout on reply from device", "GetAllInfoTimer", Dialogs::Ok);
    EXPECT_TRUE(deadline.Stop()) << "a box took no input";

    EXPECT_EQ(question, Dialogs::IdYes);
    EXPECT_TRUE(firstUpAfterWait) << "the box shown before the wait was answered during it";
    EXPECT_EQ(clicksBehindAfterWait, 0);
    EXPECT_EQ(answer, Dialogs::IdOk);
    // Dropped, not kept for later.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicksBehind, 0);
}

// Both waits hold the windows' timers (the port's poll among them, whose mails are handled
// after the wait) but run what is posted to the windows (their painting among it). A one-shot
// timer that was due during the wait fires after it.
TEST(BlockingWait, TimersTickOnlyAfterTheWait) {
    int argc = 1;
    char name[] = "platform_dialogs_tests";
    char* argv[] = {name};
    QApplication app(argc, argv);
    for (const auto wait : {&BlockingWait::Wait, &BlockingWait::WaitLettingCloseThrough}) {
        int ticks = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] { ++ticks; });
        poll.start();
        bool shot = false;
        QTimer::singleShot(20, [&] { shot = true; });
        bool posted = false;
        Post([&] { posted = true; });
        wait(200);
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(shot);
        EXPECT_TRUE(posted);
        QElapsedTimer after;
        after.start();
        while ((!shot || ticks == 0) && after.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(shot);
        EXPECT_GT(ticks, 0);
    }
}

}  // namespace
