// The Subscription window's buttons: the mails on the wire and the refusals of typed texts.

#include "PagesFixture.h"

#include "Subscription.h"
#include "SubscriptionMails.h"

using sim::Bytes;

namespace {

// ClassifyAriText may rewrite the text it is given, so each row holds the text before and after
// the call. Eleven digits starting with 1 get a leading 0, while eleven starting with 2 stay as
// typed and are unknown. Thirteen characters count as an IPEI when the space is the sixth of them,
// as in 04660 0354185; with the space one place further on they count as octal.
TEST(SubscriptionMails, AriTextForms)
{
    const struct {
        std::string text;
        AriTextForm form;
        std::string taken;
    } cases[] = {
        {"001234567012", AriTextForm::Octal, "001234567012"},
        {"001234567012X", AriTextForm::Octal, "001234567012X"},
        {"12345670123", AriTextForm::Octal, "012345670123"},
        {"22345670123", AriTextForm::Unknown, "22345670123"},
        {"04660 0354185", AriTextForm::Ipei, "04660 0354185"},
        {"046600 354185", AriTextForm::Octal, "046600 354185"},
        {"", AriTextForm::Unknown, ""},
        {"0012345670123", AriTextForm::Octal, "0012345670123"},
        {"00123456701234", AriTextForm::Unknown, "00123456701234"},
    };
    for (const auto& c : cases) {
        // The rows are const, so the call works on a copy that it can change.
        std::string text = c.text;
        EXPECT_EQ(ClassifyAriText(text), c.form) << c.text;
        EXPECT_EQ(text, c.taken);
    }
}

class SubscriptionTest : public PagesTest {
protected:
    // Clicks a button and returns the mail that reached the handset, or nothing.
    Bytes MailOf(QPushButton* button)
    {
        // Starts from an empty record, so that bytes from before the click cannot pass for its
        // mail.
        handset->ClearReceived();
        button->click();
        const Sent sent = SentBeforeMarker();
        EXPECT_LE(sent.frames.size(), 1u);
        // An empty result stands for a click that sent nothing. Stray bytes without a frame fail
        // the test here instead of passing as silence.
        if (sent.frames.empty()) {
            EXPECT_TRUE(sent.raw.empty()) << "bytes outside a frame";
            return {};
        }
        return sent.frames[0].payload;
    }
};

TEST_F(SubscriptionTest, ButtonsSendTheirMails)
{
    StartConnected();
    Ui::SubscriptionForm& ui = SubscriptionForm->ui;
    // Each mail is ED 06 and a code, some with parameters. Button15 sends code 03 with five FF
    // bytes where Button14 puts the ARI made from the typed text.
    const std::pair<QPushButton*, Bytes> cases[] = {
        {ui.Button8, {0xED, 0x06, 0x01}},
        {ui.Button9, {0xED, 0x06, 0x02}},
        {ui.Button15, {0xED, 0x06, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {ui.GetACButton, {0xED, 0x06, 0x04}},
        {ui.Button16, {0xED, 0x06, 0x07, 0x01}},
        {ui.Button12, {0xED, 0x06, 0x08, 0x01}},
        {ui.StartSubscriptionButton, {0xED, 0x06, 0x09}},
    };
    for (const auto& [button, mail] : cases)
        EXPECT_EQ(MailOf(button), mail) << button->objectName().toStdString();
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(SubscriptionTest, DedicatedBaseAriFromTypedText)
{
    StartConnected();
    const char* const unknown = "Unable to convert - format unknown";
    // Twelve octal digits give 36 bits, which are packed behind one zero bit and followed by three
    // more. 001234567012 is 000 000 001 010 and so on, which becomes 00 53 97 70 50. A thirteenth
    // character changes nothing, and a letter counts with the low three bits of its code: a (61
    // hex) gives 1, h (68 hex) gives 0.
    const struct {
        const char* text;
        // An IPEI packs as a zero half byte, 16 bits and 20 bits: 4660 is 1234 hex and 354185 is
        // 56789 hex, together 01 23 45 67 89. The refused 2354185 is above 1048575, the largest
        // number that 20 bits hold.
        Bytes ari;  // empty: refused with the box
    } cases[] = {
        {"001234567012", {0x00, 0x53, 0x97, 0x70, 0x50}},
        {"001234567012X", {0x00, 0x53, 0x97, 0x70, 0x50}},
        {"12345670123", {0x02, 0x9C, 0xBB, 0x82, 0x98}},
        {"22345670123", {}},
        {"04660 0354185", {0x01, 0x23, 0x45, 0x67, 0x89}},
        {"04660 2354185", {}},
        {"abcdefghijkl", {0x14, 0xE5, 0xDC, 0x14, 0xE0}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs->Clear();
        SubscriptionForm->ui.Edit9->setText(c.text);
        const Bytes mail = MailOf(SubscriptionForm->ui.Button14);
        if (c.ari.empty()) {
            EXPECT_TRUE(mail.empty());
            // Stops the test unless there is exactly one box, because the next lines index the
            // first record.
            ASSERT_EQ(dialogs->Records().size(), 1u);
            EXPECT_EQ(dialogs->Records()[0].text, unknown);
            EXPECT_EQ(dialogs->Records()[0].caption, "Error");
            continue;
        }
        Bytes expected = {0xED, 0x06, 0x03};
        expected.insert(expected.end(), c.ari.begin(), c.ari.end());
        EXPECT_EQ(mail, expected);
        EXPECT_TRUE(dialogs->Records().empty());
    }
}

TEST_F(SubscriptionTest, AccessCodeFromTypedText)
{
    StartConnected();
    const QString refused = "Unable to convert -  4 digit, 0-9 F uppercase only, enter F for the rest of the digits "
                            "up to 4 or FFFF for not used";
    // The digits fill the four bytes from the right, half a byte each, and F fills the places left
    // over: 123 becomes FF FF F1 23, and an empty text becomes four FF bytes. Nine digits are more
    // than the eight half bytes hold.
    const struct {
        const char* text;
        Bytes bcd;  // empty: refused
    } cases[] = {
        {"", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"1234", {0xFF, 0xFF, 0x12, 0x34}},
        {"123", {0xFF, 0xFF, 0xF1, 0x23}},
        {"F123", {}},
        {"FFFF", {}},
        {"12a4", {}},
        {"123456789", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs->Clear();
        SubscriptionForm->ui.ACEdit->setText(c.text);
        const Bytes mail = MailOf(SubscriptionForm->ui.SetACButton);
        if (c.bcd.empty()) {
            EXPECT_TRUE(mail.empty());
            ASSERT_EQ(dialogs->Records().size(), 1u);
            EXPECT_EQ(dialogs->Records()[0].text, refused);
            EXPECT_EQ(dialogs->Records()[0].caption, "Error");
            continue;
        }
        Bytes expected = {0xED, 0x06, 0x05};
        expected.insert(expected.end(), c.bcd.begin(), c.bcd.end());
        EXPECT_EQ(mail, expected);
    }
}

TEST_F(SubscriptionTest, WithoutPortClearSubscriptionDataDoesNothing)
{
    Start();
    SubscriptionForm->ui.Button16->click();
    EXPECT_TRUE(LogLines().isEmpty());
    SubscriptionForm->ui.Button8->click();
    // Unlike Button16, Button8 gets as far as the log without a port: its mail ED 06 01 stands
    // inside the logged frame, and the note about the port follows.
    EXPECT_EQ(LogLines(), (QStringList{"<FF FF 4D 10 06 D2 00 04 ED 06 01 CA ", "Comport not started"}));
}

}  // namespace
