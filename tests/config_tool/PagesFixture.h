#pragma once
// The tool connected to a simulated handset on COM1, with helpers to click controls by name,
// read the mails that reach the handset and send replies that the tool has handled on return.

#include "ToolFixture.h"

#include "SimHandset.h"

#include <QAbstractButton>
#include <memory>
#include <vector>

class PagesTest : public ToolTest {
protected:
    // Starts the tool with the feature bits CAFE and ticks Connect.
    void StartConnected(int featureBits = 0);

    // Clicks the button of this name in the main window or the Subscription window.
    void Click(const char* name);
    // The mail of the next frame the handset receives (empty on time-out); forgets it.
    sim::Bytes NextMail();
    // The whole next frame as received.
    sim::Bytes NextFrame();
    // What reached the handset before a marker mail that this writes to the port now; forgets
    // everything received. The tool writes synchronously, so the marker comes after anything
    // the last action wrote, and its arrival ends the wait.
    struct Sent {
        sim::Bytes raw;                          // every byte before the marker
        std::vector<sim::ReceivedFrame> frames;  // the frames among them
    };
    Sent SentBeforeMarker();
    // True when not a byte reached the handset before such a marker.
    bool NothingSent();

    // Sends a reply frame (M as on the line unless given) and waits until the tool logged it,
    // which it does right before handling the mail.
    void Reply(const sim::Bytes& mail, int mailLengthByte = -1);

    std::unique_ptr<sim::SimHandset> handset = std::make_unique<sim::SimHandset>();
};
