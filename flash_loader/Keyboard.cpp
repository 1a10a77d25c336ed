/*
 * Switches a terminal on standard input to single-key reading and polls it for keys.
 * PrepareKeyboard saves the old settings, which RestoreKeyboard, the exit handler or a signal
 * handler puts back; Prepared tells them whether there is anything to restore.
 */
#include "Keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

namespace {

termios SavedSettings{};
volatile sig_atomic_t Prepared = 0;

// Ctrl-C (or a kill) must not leave the user's terminal without echo: put the saved settings
// back, then let the signal end the program as it would have.
void RestoreAndRaise(int signalNumber)
{
    if (Prepared)
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedSettings);
    // With the default action back in place, the raised signal ends the program instead of
    // entering this handler again.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

}  // namespace

bool KeyboardPresent()
{
    return isatty(STDIN_FILENO) == 1;
}

void PrepareKeyboard()
{
    if (Prepared || !KeyboardPresent() || tcgetattr(STDIN_FILENO, &SavedSettings) != 0)
        return;
    termios settings = SavedSettings;
    settings.c_lflag &= ~(ICANON | ECHO);
    // A read returns as soon as one byte is there, with no time limit.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0) {
        Prepared = 1;
        std::atexit(RestoreKeyboard);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            signal(signalNumber, RestoreAndRaise);
    }
}

void RestoreKeyboard()
{
    if (Prepared)
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedSettings);
    Prepared = 0;
}

bool KeyPressed()
{
    if (!KeyboardPresent())
        return false;
    // A timeout of 0 makes poll return at once.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLIN);
}

int ReadKey()
{
    if (!KeyboardPresent())
        return -1;
    unsigned char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

void DropKeys()
{
    if (KeyboardPresent())
        tcflush(STDIN_FILENO, TCIFLUSH);
}
