#include <gtest/gtest.h>

#include <QApplication>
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
        QTimer::singleShot(0, [&, button = button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            box->button(button)->click();
        });
        EXPECT_EQ(QtDialogs().MessageBox("Save changes?", "Warning", Dialogs::YesNoCancel), id);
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
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        EXPECT_EQ(QtDialogs().MessageBox("Set the counter back?", "Warning", buttons), id) << buttons;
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
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shown = box->text();
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == text)
                    labelFormat = label->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        show();
        EXPECT_EQ(format, Qt::PlainText) << what;
        EXPECT_EQ(labelFormat, Qt::PlainText) << what;
        EXPECT_EQ(shown, text) << what;
    }
}

}  // namespace
