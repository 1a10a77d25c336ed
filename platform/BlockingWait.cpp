#include "BlockingWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Modal dialogs shown now, on the user-interface thread.
int dialogsShown = 0;

// Input of the user, in whatever form the window system and the application deliver it.
bool IsUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        // Mouse, keys (shortcut overrides included), wheel, touch, tablet, hover, context menus.
        return event.isInputEvent();
    }
}

// Swallows timer events, and user input when asked and no dialog has been shown since the wait
// began. A dialog that was up before (the wait runs inside its event loop) is held by the wait
// as the windows are: it takes nothing, and so cannot be answered in the middle of the wait.
// A swallowed tick of a repeating timer is simply missed; a one-shot timer stays armed (it is
// only disarmed when its event is handled), so it fires at its next interval after the wait
// instead of being lost.
class Hold : public QObject {
public:
    explicit Hold(bool input) : input_(input), dialogsBefore_(dialogsShown) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        return event->type() == QEvent::Timer || (input_ && dialogsShown <= dialogsBefore_ && IsUserInput(*event));
    }

private:
    bool input_;
    int dialogsBefore_;
};

// Runs the events the flags allow until the time is up; with dropInput the user input among
// them is swallowed.
void RunEvents(int milliseconds, QEventLoop::ProcessEventsFlags flags, bool dropInput)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    Hold hold(dropInput);
    QCoreApplication* application = QCoreApplication::instance();
    if (application)
        application->installEventFilter(&hold);
    constexpr auto Step = std::chrono::milliseconds(5);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (application)
            QCoreApplication::processEvents(flags);
        std::this_thread::sleep_for(std::min<Clock::duration>(Step, deadline - Clock::now()));
    }
    if (application)
        application->removeEventFilter(&hold);
}

}  // namespace

void BlockingWait::Wait(int milliseconds)
{
    // The window system's user input, close requests included, stays in its queue.
    RunEvents(milliseconds, QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers, false);
}

void BlockingWait::WaitLettingCloseThrough(int milliseconds)
{
    // The window system hands its close requests over in the same class as user input, so
    // everything is taken from its queue and the input other than them is swallowed here.
    RunEvents(milliseconds, QEventLoop::ExcludeSocketNotifiers, true);
}

BlockingWait::DialogShown::DialogShown()
{
    ++dialogsShown;
}

BlockingWait::DialogShown::~DialogShown()
{
    --dialogsShown;
}
