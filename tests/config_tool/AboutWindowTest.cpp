/*
 * Checks the decoding of JPEG data on its own and then the About window as it stands after a start
 * of the tool. Pictures are generated in memory, so their size and colour are known, and the
 * window tests write them next to a wendal.ini that names them. The files have to be in place
 * before Start, because the checks read the window right after it, and tests that loop over cases
 * pair each Start with a Close. The last test drives the restart button against a simulated
 * handset.
 */
#include "ToolFixture.h"

#include "About.h"
#include "Comform.h"
#include "Comport.h"
#include "JpegImage.h"
#include "Pic.h"
#include "RegularFile.h"
#include "SimHandset.h"
#include "UnreadableFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTextDocument>

using sim::Bytes;
using sim::SimHandset;

namespace {

// One flat colour survives lossy compression nearly unchanged, so a decoded pixel can be compared
// with the fill colour. The result of save is not checked: without a JPEG writer in Qt the bytes
// would be no picture and the callers' checks would fail.
QByteArray JpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A complete, valid picture in another format, so that a refusal can only be due to the format and
// not to damage.
QByteArray BitmapBytes()
{
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

}  // namespace

TEST(JpegImage, DecodesThroughLibjpegAndRefusesWhatIsNoWholeJpeg)
{
    // Neither 37 nor 21 is a multiple of 8, the edge of a JPEG block, so the decoder has to drop
    // the padding of the last blocks to arrive at this size.
    const QByteArray jpeg = JpegBytes(37, 21);
    const QImage decoded = PictureImage(DecodeJpeg(jpeg));
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(37, 21));
    // Columns run from 0 to 36 and rows from 0 to 20, which makes (18, 10) the exact centre. The
    // tolerance of 8 per channel allows for the loss of the compression.
    const QColor middle = decoded.pixelColor(18, 10);
    EXPECT_NEAR(middle.red(), 40, 8);
    EXPECT_NEAR(middle.green(), 90, 8);
    EXPECT_NEAR(middle.blue(), 160, 8);

    // The same picture whose frame header claims 65000 x 65000 pixels (12 GB decoded).
    QByteArray huge = jpeg;
    // FF C0 opens the frame header of a baseline JPEG. The search must find it behind the start
    // marker, hence an offset above 0; otherwise the replacement below would damage something
    // else.
    const qsizetype frameHeader = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frameHeader, 0);
    // Marker (2 bytes), segment length (2) and sample precision (1) come first, so height and
    // width are the four bytes from offset 5. 0xFDE8 is 65000. The length of the data stays the
    // same.
    huge.replace(frameHeader + 5, 4, QByteArray("\xFD\xE8\xFD\xE8", 4));
    const struct {
        const char* what;
        QByteArray data;
    } refused[] = {
        {"empty", QByteArray()},
        {"bitmap", BitmapBytes()},
        {"text", QByteArray("not a picture at all")},
        {"header only", jpeg.left(20)},
        {"cut in the middle", jpeg.left(jpeg.size() / 2)},
        {"huge", huge},
    };
    for (const auto& c : refused)
        EXPECT_TRUE(DecodeJpeg(c.data).isNull()) << c.what;
}

TEST_F(ToolTest, AboutShowsTheBuiltInPictureStretchedIntoItsArea)
{
    Start();
    const QPixmap picture = AboutForm->ui.Image1->pixmap();
    // The pixmap keeps its own size and only the label scales it when painting. 602 to 241 and 233
    // to 89 are slightly different ratios, so the proportions are not kept exactly.
    EXPECT_EQ(picture.size(), QSize(602, 233));
    EXPECT_TRUE(AboutForm->ui.Image1->hasScaledContents());
    EXPECT_EQ(AboutForm->ui.Image1->geometry(), QRect(16, 16, 241, 89));
    EXPECT_EQ(AboutForm->width(), 288);
    EXPECT_EQ(AboutForm->windowTitle(), "VAM");
    EXPECT_EQ(AboutForm->ui.Label1->text(), "MX7 Configuration Application");
}

TEST_F(ToolTest, AboutPictureFileIsShownUnscaledAndCentred)
{
    const struct {
        int width, height;
        QRect geometry;
    } cases[] = {
        {100, 50, QRect(94, 16, 100, 50)},
        {287, 10, QRect(0, 16, 287, 10)},    // (288 - 287) / 2 truncates to 0
        {400, 60, QRect(-56, 16, 400, 60)},  // wider than the window: cut on both sides
        {601, 30, QRect(-156, 16, 601, 30)}, // -313 / 2 truncates toward zero
    };
    // The left edge is (288 - width) / 2 and the top stays at 16: for a width of 100 that is 188 /
    // 2 = 94, for 400 it is -112 / 2 = -56.
    for (const auto& c : cases) {
        WriteCurrentDirFile("logo.jpg", JpegBytes(c.width, c.height));
        WriteCurrentDirFile("wendal.ini", "IMAGE=logo.jpg\n");
        Start();
        EXPECT_EQ(AboutForm->ui.Image1->geometry(), c.geometry) << c.width;
        EXPECT_FALSE(AboutForm->ui.Image1->hasScaledContents());
        EXPECT_EQ(AboutForm->ui.Image1->pixmap().size(), QSize(c.width, c.height));
        // Asks whether the label would show once its window does, so the window itself need not be
        // open.
        EXPECT_TRUE(AboutForm->ui.Image1->isVisibleTo(AboutForm));
        Close();
    }
}

TEST_F(ToolTest, AboutRefusesAPictureThatIsNoJpegAndKeepsItsOwn)
{
    const QByteArray jpeg = JpegBytes(100, 50);
    const struct {
        const char* file;
        QByteArray content;
    } cases[] = {
        {"logo.bmp", BitmapBytes()},
        {"logo.jpg", BitmapBytes()},             // the name does not decide
        {"cut.jpg", jpeg.left(jpeg.size() / 2)},  // damaged
        {"empty.jpg", QByteArray()},
    };
    for (const auto& c : cases) {
        WriteCurrentDirFile(c.file, c.content);
        WriteCurrentDirFile("wendal.ini", QByteArray("IMAGE=") + c.file + "\n");
        Start();
        // The whole log is compared, so a second message, or one left over from an earlier round,
        // fails the test as well.
        EXPECT_EQ(LogLines(), QStringList({QString("Unable to convert file ") + c.file})) << c.file;
        EXPECT_TRUE(AboutForm->ui.Image1->isVisibleTo(AboutForm)) << c.file;
        EXPECT_EQ(AboutForm->ui.Image1->pixmap().size(), QSize(602, 233)) << c.file;
        EXPECT_EQ(AboutForm->ui.Image1->geometry(), QRect(16, 16, 241, 89)) << c.file;
        Close();
    }
}

TEST_F(ToolTest, AboutPictureThatIsNoRegularFileOfBoundedSizeCannotBeOpened)
{
    WriteCurrentDirFile("wendal.ini", "IMAGE=logo.jpg\n");
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(currentDir + "/logo.jpg", c.kind, PictureFileLimit)) << c.name;
        // Time and memory are measured around the start alone, so a start that waits on the file
        // or loads a large one whole shows up in the limits below.
        const RunCost cost = MeasureRun([this] { Start(); });
        EXPECT_EQ(LogLines(), QStringList({"Unable to open file logo.jpg"})) << c.name;
        // A file that cannot be opened leaves no picture at all, whereas one that opens but is no
        // JPEG leaves the built-in picture in place.
        EXPECT_FALSE(AboutForm->ui.Image1->isVisibleTo(AboutForm)) << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
        Close();
    }
}

TEST_F(ToolTest, AboutInfoTextIsPlainTextCentredAsCaptionAndTitle)
{
    // Markup in the customisation file is shown as it is written, never laid out as rich text:
    // a large nested table once brought the layout down.
    QByteArray nested;
    // The tags are never closed, so each round nests one level deeper: 2700 times 15 characters.
    for (int depth = 0; depth < 2700; ++depth)  // about 40 kB
        nested += "<table><tr><td>";
    nested += "x";
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"markup", "<b>Big</b> &amp; <i>bold</i>"},
        {"short", "Acme"},
        {"nested tables", nested},
    };
    for (const auto& c : cases) {
        WriteCurrentDirFile("wendal.ini", "ADDINFO=" + c.text + "\n");
        Start();
        const QString text = QString::fromLatin1(c.text);
        QLabel* title = AboutForm->ui.Label1;
        EXPECT_EQ(title->text(), text) << c.what;
        EXPECT_EQ(title->textFormat(), Qt::PlainText) << c.what;
        EXPECT_EQ(AboutForm->windowTitle(), text) << c.what;
        // The label's width follows from its text, so its position is computed from the actual
        // width instead of a fixed number.
        EXPECT_EQ(title->x(), (288 - title->width()) / 2) << c.what;
        EXPECT_TRUE(title->alignment() & Qt::AlignHCenter) << c.what;
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(title->font().pixelSize(), 15);
        AboutForm->show();
        RunEvents(20);  // lays the label out and paints it
        Close();
    }
}

TEST_F(ToolTest, AboutCloseHidesTheWindow)
{
    Start();
    form->About2Click();
    ASSERT_TRUE(AboutForm->isVisible());
    EXPECT_EQ(AboutForm->ui.Label2->text(), " Ver. 1.0.0");
    AboutForm->ui.Button1->click();
    EXPECT_FALSE(AboutForm->isVisible());
    EXPECT_NE(AboutForm, nullptr);
}

TEST_F(ToolTest, AboutRestartDeviceRunsTheResetSequence)
{
    // The port name has to lead to the handset before Connect uses it.
    SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Start();
    Connect("COM1");
    // Sends the real break and also records it by hand, which gives it a place in the handset's
    // list ahead of the frames that follow.
    PICForm->SendLineBreak = [&handset](SerialPort& port) {
        port.SendBreak();
        handset.RecordBreak();
    };
    AboutForm->ui.RestartDeviceButton->click();
    // The frames arrive asynchronously. Both assertions stop the test before the indexing below
    // could run past the end.
    ASSERT_TRUE(handset.WaitForFrames(3, 2000));
    const auto frames = handset.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, sim::ReceivedFrame::Kind::Break);
    // The bytes after FE add up to 0 modulo 256: E5 + 01 + 00 + 1A = 0x100, and in the next frame
    // E5 + 02 + 00 + 19 = 0x100.
    EXPECT_EQ(frames[1].raw, (Bytes{0xFE, 0xE5, 0x01, 0x00, 0x1A}));
    EXPECT_EQ(frames[2].raw, (Bytes{0xFE, 0xE5, 0x02, 0x00, 0x19}));
    // Reconnected to the handset afterwards.
    ASSERT_NE(form->Port, nullptr);
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
    EXPECT_TRUE(form->ComportTimer->isActive());

    // Without a usable port: the port's own message and nothing else.
    ComportForm->ui.ComportComboBox->setEditText(base.path() + "/no-such-device");
    // Dialogs are cleared and the log is copied just before the click, so that what the first,
    // successful restart left behind does not count.
    dialogs->Clear();
    const QStringList log = LogLines();
    AboutForm->ui.RestartDeviceButton->click();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({"Unable to open comport"}));
    EXPECT_EQ(LogLines(), log);
    EXPECT_EQ(form->Port, nullptr);
}
