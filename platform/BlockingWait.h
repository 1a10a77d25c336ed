#pragma once
// A wait that blocks the tool's work but not its windows: during the wait the windows keep
// painting, user input stays queued until afterwards, and no timer of the tool fires (the
// serial poll, the state time-out and every other timer get their ticks only after the wait,
// as after a sleep of the user-interface thread).

class BlockingWait {
public:
    // Waits the given time on the user-interface thread.
    static void Wait(int milliseconds);
};
