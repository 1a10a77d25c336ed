// The log window under a handset that streams text: the lines logged in one pass of the event
// loop go into the memo together, in order and one entry each; the memo keeps exactly the newest
// LogEntryLimit entries; its view follows the newest line only when it showed the end; Clear and
// closing act while the stream runs. The Firmware window's memo keeps the same bound.

#include "ToolFixture.h"

#include "Comport.h"
#include "Firmware.h"
#include "Monitor.h"
#include "SimHandset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTextBlock>
#include <string>

namespace {

QStringList Numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines << QString::number(i);
    return lines;
}

// Logs the lines one after the other, as a serial poll pass does, without running events.
void LogInOnePass(int from, int to)
{
    for (int i = from; i < to; ++i)
        MonitorForm->AddLine(QString::number(i) + "\r");
}

// Ends the pass: the event loop runs once.
void EndPass()
{
    QCoreApplication::processEvents();
}

// The entry shown at the top and at the bottom of the memo's view.
QString EntryAt(int y)
{
    return MonitorForm->ui.Memo1->cursorForPosition(QPoint(0, y)).block().text();
}
QString TopEntry()
{
    return EntryAt(0);
}
QString BottomEntry()
{
    return EntryAt(MonitorForm->ui.Memo1->viewport()->height() - 1);
}

class LogWindowTest : public ToolTest {
protected:
    void StartWithLogShown()
    {
        Start();
        MonitorForm->show();
        ASSERT_TRUE(WaitUntil([] { return MonitorForm->ui.Memo1->viewport()->height() > 100; }, 2000));
    }

    // Streams the numbered lines 0 .. count - 1, each ending in CR, from the handset.
    void StreamFromHandset(int count)
    {
        MapPort("COM1", QString::fromStdString(handset.PortPath()));
        Connect("COM1");
        ASSERT_TRUE(form->Port && form->Port->IsOpen());
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::to_string(i) + "\r";
        handset.SendDebugText(text);
    }

    // Waits until the last of the count streamed lines is in the memo. A stream takes about a
    // second on an idle machine and many times that on a loaded one.
    bool WaitForTheStreamEnd(int count)
    {
        const QString last = QString::number(count - 1);
        return WaitUntil([&] { return MonitorForm->ui.Memo1->document()->lastBlock().text() == last; }, 60000);
    }

    // Reads the log only once the pass that logged has ended, as the window shows it.
    QStringList ShownLines()
    {
        EndPass();
        QStringList lines;
        for (QTextBlock block = MonitorForm->ui.Memo1->document()->begin(); block.isValid(); block = block.next())
            lines << block.text();
        return lines;
    }

    sim::SimHandset handset;
};

}  // namespace

TEST_F(LogWindowTest, LinesOfOnePassGoInTogetherInOrderOneEntryEach)
{
    StartWithLogShown();
    int edits = 0;
    QObject::connect(MonitorForm->ui.Memo1->document(), &QTextDocument::contentsChange, [&] { ++edits; });
    MonitorForm->AddLine("\r\nfirst\r\n");
    MonitorForm->AddLine("two\r\nlines\r");
    LogInOnePass(0, 1000);
    EXPECT_EQ(edits, 0);
    EndPass();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(ShownLines(), QStringList({"first", QString("two") + QChar(QChar::LineSeparator) + "lines"}) + Numbered(0, 1000));

    // At the bound, a pass costs an insert and the removal of the oldest, not two edits a line.
    LogInOnePass(1000, LogEntryLimit);
    EndPass();
    edits = 0;
    LogInOnePass(LogEntryLimit, LogEntryLimit + 1000);
    EndPass();
    EXPECT_LE(edits, 2);
    EXPECT_EQ(ShownLines(), Numbered(1000, LogEntryLimit + 1000));
}

struct BoundCase {
    const char* name;
    int held;    // entries in the log before the pass
    int logged;  // lines logged in the pass
};

class LogBoundTest : public ToolTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LogBoundTest, KeepsExactlyTheNewestEntriesInOrder)
{
    const BoundCase c = GetParam();
    Start();
    LogInOnePass(0, c.held);
    EndPass();
    LogInOnePass(c.held, c.held + c.logged);
    EndPass();
    const int total = c.held + c.logged;
    EXPECT_EQ(LogLines(), Numbered(std::max(0, total - LogEntryLimit), total));
}

const BoundCase BoundCases[] = {
    {"BelowTheBound", 10, 5},
    {"PassReachesTheBound", LogEntryLimit - 5, 5},
    {"PassCrossesTheBound", LogEntryLimit - 3, 10},
    {"OneLineAtTheBound", LogEntryLimit, 1},
    {"PassLongerThanABatch", LogEntryLimit, LogMemo::BatchLimit + 3},
    {"PassLongerThanTheBound", 10, LogEntryLimit + 5},
};

INSTANTIATE_TEST_SUITE_P(Passes, LogBoundTest, ::testing::ValuesIn(BoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

TEST_F(LogWindowTest, ViewFollowsTheNewestLineOnlyWhenItShowedTheEnd)
{
    StartWithLogShown();
    QScrollBar* bar = MonitorForm->ui.Memo1->verticalScrollBar();
    for (int from = 0; from < LogEntryLimit; from += 1000) {
        LogInOnePass(from, from + 1000);
        EndPass();
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(BottomEntry(), QString::number(LogEntryLimit - 1));

    // At the end, the newest line of each pass comes into view while the oldest go.
    LogInOnePass(LogEntryLimit, LogEntryLimit + 100);
    EndPass();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(BottomEntry(), QString::number(LogEntryLimit + 99));

    // Scrolled back, the view stays on the entries it shows while the oldest go ...
    bar->setValue(bar->maximum() - 5000);
    const QString top = TopEntry();
    LogInOnePass(LogEntryLimit + 100, LogEntryLimit + 200);
    EndPass();
    EXPECT_EQ(TopEntry(), top);
    EXPECT_LT(bar->value(), bar->maximum());

    // ... and at the top it shows the oldest entry left.
    bar->setValue(0);
    LogInOnePass(LogEntryLimit + 200, LogEntryLimit + 300);
    EndPass();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(TopEntry(), "300");
}

TEST_F(LogWindowTest, ClearDuringAStreamDropsWhatCameBefore)
{
    StartWithLogShown();
    constexpr int Count = 60000;
    StreamFromHandset(Count);
    ASSERT_TRUE(WaitUntil([] { return MonitorForm->ui.Memo1->document()->blockCount() > 1000; }, 10000));
    const int lastBefore = LogLines().last().toInt();
    ASSERT_LT(lastBefore, Count - 1000) << "the stream ended before Clear";
    // Lines that a pass logged but that are not yet in the memo are cleared as well.
    MonitorForm->AddLine("pending");
    MonitorForm->ui.ClearButton->click();
    ASSERT_TRUE(WaitForTheStreamEnd(Count));
    const QStringList lines = ShownLines();
    ASSERT_FALSE(lines.isEmpty());
    const int first = lines.first().toInt();
    EXPECT_GT(first, lastBefore);
    EXPECT_EQ(lines, Numbered(first, Count));
}

TEST_F(LogWindowTest, LinesGoOnWhileTheLogWindowIsClosed)
{
    StartWithLogShown();
    constexpr int Count = 30000;
    StreamFromHandset(Count);
    ASSERT_TRUE(WaitUntil([] { return MonitorForm->ui.Memo1->document()->blockCount() > 1000; }, 10000));
    MonitorForm->close();
    ASSERT_TRUE(WaitForTheStreamEnd(Count));
    MonitorForm->show();
    EXPECT_EQ(ShownLines(), Numbered(0, Count));
}

TEST_F(LogWindowTest, ToolClosesDuringAStream)
{
    StartWithLogShown();
    StreamFromHandset(200000);
    ASSERT_TRUE(WaitUntil([] { return MonitorForm->ui.Memo1->document()->blockCount() > 1000; }, 10000));
    // Lines of the last pass may wait for the memo when the tool closes.
    MonitorForm->AddLine("pending");
    QElapsedTimer clock;
    clock.start();
    Close();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(MonitorForm, nullptr);
    RunEvents(100);
}

TEST_F(LogWindowTest, FirmwareMemoKeepsTheNewestEntriesOverLoaderRuns)
{
    // A stand-in loader that writes 60000 numbered lines and ends; two runs pass the bound.
    WriteStandInLoader("seq 1 60000\n");
    Start();
    FirmwareForm->RunProcess("DM4.exe");
    const QTextDocument* memo = FirmwareForm->ui.Memo1->document();
    ASSERT_LT(memo->blockCount(), LogEntryLimit);
    EXPECT_EQ(memo->firstBlock().text(), "Process Creation Success");
    FirmwareForm->RunProcess("DM4.exe");
    EXPECT_EQ(memo->blockCount(), LogEntryLimit);
    // The oldest went: the first run's start; the second run is there to its end.
    EXPECT_EQ(FirmwareForm->ui.Memo1->toPlainText().count("Process Creation Success"), 1);
    EXPECT_TRUE(FirmwareForm->ui.Memo1->toPlainText().endsWith("59999\n60000\n")) << memo->lastBlock().previous().text().toStdString();
}
