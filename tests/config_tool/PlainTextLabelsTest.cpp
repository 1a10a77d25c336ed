// Every label of every window shows its text as plain text: the customisation file, handset
// replies, file contents and gateway results reach labels, and none of them may be laid out
// as markup (a deeply nested table in a text once overflowed the stack in the layout).

#include "ToolFixture.h"

#include <QApplication>
#include <QLabel>
#include <QSet>

TEST_F(ToolTest, EveryLabelOfEveryWindowIsPlainText)
{
    WriteIntegerSetting("CAFE", 3);  // every page and window
    Start();
    QSet<QString> windowsWithLabels;
    int labels = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            ++labels;
            windowsWithLabels.insert(window->objectName());
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << window->objectName().toStdString() << "." << label->objectName().toStdString();
        }
    }
    // The walk reaches the windows it is meant to guard.
    EXPECT_GE(labels, 100);
    for (const char* window : {"MainForm", "AboutForm", "PICForm", "AudioTuningForm", "SubscriptionForm",
                               "IPQLPForm", "FirmwareForm"})
        EXPECT_TRUE(windowsWithLabels.contains(window)) << window;
}
