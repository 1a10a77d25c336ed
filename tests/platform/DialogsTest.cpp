#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

#include "Dialogs.h"
#include "QtDialogs.h"
#include "RecordingDialogs.h"

namespace {

using Kind = RecordingDialogs::Kind;

TEST(RecordingDialogs, RecordsInOrderAndAnswersFromTheScript) {
    RecordingDialogs dialogs;
    dialogs.QueueAnswer(Dialogs::IdNo);
    dialogs.QueueFileName("/tmp/image.hex");
    EXPECT_EQ(Dialogs::Current().MessageBox("Overwrite?", "Warning", Dialogs::YesNo), Dialogs::IdNo);
    EXPECT_EQ(Dialogs::Current().MessageBox("Overwrite?", "Warning", Dialogs::YesNo), Dialogs::IdYes);
    EXPECT_EQ(Dialogs::Current().MessageBox("Done", "Info", Dialogs::OkCancel), Dialogs::IdOk);
    Dialogs::Current().ShowMessage("Invalid file size");
    EXPECT_EQ(Dialogs::Current().OpenFileName("Open", "Hex files (*.hex)", "hex"), "/tmp/image.hex");
    EXPECT_EQ(Dialogs::Current().SaveFileName("Save", "All files (*)", "bin"), "");

    const auto& records = dialogs.Records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, Kind::MessageBox);
    EXPECT_EQ(records[0].caption, "Warning");
    EXPECT_EQ(records[0].text, "Overwrite?");
    EXPECT_EQ(records[0].buttons, Dialogs::YesNo);
    EXPECT_EQ(records[3].kind, Kind::Message);
    EXPECT_EQ(records[3].text, "Invalid file size");
    EXPECT_EQ(records[4].kind, Kind::OpenFile);
    EXPECT_EQ(records[4].caption, "Open");
    EXPECT_EQ(records[5].kind, Kind::SaveFile);
    EXPECT_EQ(dialogs.Count(Kind::MessageBox), 3);
    EXPECT_EQ(dialogs.Texts(Kind::Message), QStringList{"Invalid file size"});
}

TEST(RecordingDialogs, NestedRecordersRestoreWhatWasInstalledBefore) {
    EXPECT_EQ(Dialogs::Installed(), nullptr);
    {
        RecordingDialogs outer;
        {
            RecordingDialogs inner;
            ShowApplicationError("boom");
            EXPECT_EQ(inner.Count(Kind::MessageBox), 1);
        }
        EXPECT_EQ(&Dialogs::Current(), &outer);
        EXPECT_EQ(outer.Count(Kind::MessageBox), 0);
    }
    EXPECT_EQ(Dialogs::Installed(), nullptr);
    EXPECT_NE(dynamic_cast<QtDialogs*>(&Dialogs::Current()), nullptr);
}

// How a box that a test answers went.
struct AnsweredBox {
    bool shown = false;   // a message box came up as the modal window
    bool closed = false;  // the answer closed it
};

// A box not up this long after it was asked for is not coming.
constexpr int BoxWaitMs = 5000;

// Runs open, which is to show a modal message box, and hands the box to answer once it is up.
// A box that the answer leaves open is closed here, and so is any dialog still up when no box
// came in time: a fault fails the test at once with its own checks, instead of a box that waits
// for input until the test runner's time-out.
AnsweredBox Answer(const std::function<void()>& open, const std::function<void(QMessageBox*)>& answer) {
    AnsweredBox result;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            look.stop();
            result.shown = true;
            answer(box);
            result.closed = !box->isVisible();
            if (!result.closed) box->reject();
        } else if (waited.elapsed() >= BoxWaitMs) {
            look.stop();
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        }
    });
    look.start();
    open();
    return result;
}

// The default dialogs, answered by clicking the box's buttons as a user would.
TEST(QtDialogs, MessageBoxShowsCaptionAndTextAndReturnsTheButtonPressed) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name};
    QApplication app(argc, argv);
    const std::vector<std::pair<QMessageBox::StandardButton, int>> cases = {
        {QMessageBox::Yes, Dialogs::IdYes}, {QMessageBox::No, Dialogs::IdNo}, {QMessageBox::Cancel, Dialogs::IdCancel}};
    for (const auto& [button, id] : cases) {
        QString caption, text;
        bool hasButton = false;
        int answer = -1;
        const AnsweredBox seen = Answer(
            [&] { answer = QtDialogs().MessageBox("Save changes?", "Warning", Dialogs::YesNoCancel); },
            [&, button = button](QMessageBox* box) {
                caption = box->windowTitle();
                text = box->text();
                hasButton = box->button(button) != nullptr;
                if (hasButton) box->button(button)->click();
            });
        ASSERT_TRUE(seen.shown) << "no message box came up";
        EXPECT_TRUE(hasButton) << button;
        EXPECT_TRUE(seen.closed) << "the click left the box open";
        EXPECT_EQ(answer, id);
        EXPECT_EQ(caption, "Warning");
        EXPECT_EQ(text, "Save changes?");
    }
}

// A question before something that cannot be taken back: Return, as a hasty operator presses
// it, answers No; a question of the plain set keeps Yes as its default.
TEST(QtDialogs, ReturnAnswersTheDefaultButton) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name};
    QApplication app(argc, argv);
    const std::vector<std::pair<Dialogs::Buttons, int>> cases = {{Dialogs::YesNoDefaultNo, Dialogs::IdNo},
                                                                 {Dialogs::YesNo, Dialogs::IdYes}};
    for (const auto& [buttons, id] : cases) {
        int answer = -1;
        const AnsweredBox seen = Answer(
            [&, buttons = buttons] { answer = QtDialogs().MessageBox("Set the counter back?", "Warning", buttons); },
            [](QMessageBox* box) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            });
        ASSERT_TRUE(seen.shown) << "no message box came up: " << buttons;
        EXPECT_TRUE(seen.closed) << "Return left the box open: " << buttons;
        EXPECT_EQ(answer, id) << buttons;
    }
    // Unanswered in a test, the recorder answers as Return would.
    RecordingDialogs recorder;
    EXPECT_EQ(Dialogs::Current().MessageBox("Set the counter back?", "Warning", Dialogs::YesNoDefaultNo),
              Dialogs::IdNo);
}

// File names, handset texts and file contents reach the boxes: they are shown as written,
// never laid out as markup.
TEST(QtDialogs, BoxesShowTheirTextAsPlainText) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name};
    QApplication app(argc, argv);
    const QString text = "<b>Unable to open</b> &amp; <table><tr><td>/tmp/<i>x</i>.hex";
    const std::vector<std::pair<const char*, std::function<void()>>> boxes = {
        {"MessageBox", [&] { QtDialogs().MessageBox(text, "Error", Dialogs::Ok); }},
        {"ShowMessage", [&] { QtDialogs().ShowMessage(text); }},
    };
    for (const auto& [what, show] : boxes) {
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextFormat labelFormat = Qt::AutoText;
        QString shown;
        const AnsweredBox seen = Answer(show, [&](QMessageBox* box) {
            format = box->textFormat();
            shown = box->text();
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == text)
                    labelFormat = label->textFormat();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
        });
        ASSERT_TRUE(seen.shown) << "no message box came up: " << what;
        EXPECT_TRUE(seen.closed) << "the box has no OK that closes it: " << what;
        EXPECT_EQ(format, Qt::PlainText) << what;
        EXPECT_EQ(labelFormat, Qt::PlainText) << what;
        EXPECT_EQ(shown, text) << what;
    }
}

}  // namespace
