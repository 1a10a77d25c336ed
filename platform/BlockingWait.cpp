#include "BlockingWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Swallows timer events. A swallowed tick of a repeating timer is simply missed; a one-shot
// timer stays armed (it is only disarmed when its event is handled), so it fires at its next
// interval after the wait instead of being lost.
class TimerHold : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override { return event->type() == QEvent::Timer; }
};

}  // namespace

void BlockingWait::Wait(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    TimerHold hold;
    QCoreApplication* application = QCoreApplication::instance();
    if (application)
        application->installEventFilter(&hold);
    constexpr auto Step = std::chrono::milliseconds(5);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (application)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        std::this_thread::sleep_for(std::min<Clock::duration>(Step, deadline - Clock::now()));
    }
    if (application)
        application->removeEventFilter(&hold);
}
