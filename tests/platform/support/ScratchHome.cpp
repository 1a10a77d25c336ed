/*
 * Makes the folders before it touches the environment, so a failure leaves the variables as they
 * were.
 */
#include "ScratchHome.h"

#include <QDir>
#include <cstdlib>

ScratchHome::ScratchHome()
{
    valid_ = home_.isValid() && QDir().mkpath(PortDir()) && QDir().mkpath(WorkDir()) && QDir::setCurrent(WorkDir());
    if (!valid_)
        return;
    setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("MX7_PORT_DIR", PortDir().toLocal8Bit().constData(), 1);
    // The final 0 keeps a runtime folder that is already set.
    setenv("XDG_RUNTIME_DIR", home_.path().toLocal8Bit().constData(), 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
