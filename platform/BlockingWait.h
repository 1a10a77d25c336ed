#pragma once
// A wait that blocks the tool's work but not its windows: during the wait the windows keep
// painting, user input stays queued until afterwards, and no timer of the tool fires (the
// serial poll, the state time-out and every other timer get their ticks only after the wait,
// as after a sleep of the user-interface thread).

class BlockingWait {
public:
    // Waits the given time on the user-interface thread.
    static void Wait(int milliseconds);
    // As Wait, except that a window's close request from the window system (its title bar's
    // close button) is acted on during the wait; every other user input that arrives meanwhile
    // (mouse, keys, wheel, touch, shortcuts, context menus, drag and drop) is dropped, not kept
    // for afterwards. For long waits that closing a window or the tool must be able to end.
    static void WaitLettingCloseThrough(int milliseconds);

    // Marks a modal dialog while it is shown. A WaitLettingCloseThrough during which one was
    // shown drops no input while it is up: the dialog (shown by what a close request ran) takes
    // its keys and clicks, and its modality keeps that input from the windows behind it, which
    // still act on none. A dialog that was up before the wait began takes no input during it.
    class DialogShown {
    public:
        DialogShown();
        ~DialogShown();
        DialogShown(const DialogShown&) = delete;
        DialogShown& operator=(const DialogShown&) = delete;
    };
};
