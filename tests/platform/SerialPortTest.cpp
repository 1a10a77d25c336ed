#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <memory>

#include "Comport.h"
#include "PseudoTerminal.h"
#include "RecordingDialogs.h"
#include "TestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

class SerialPortTest : public testing::Test {
protected:
    QString Device() const { return QString::fromStdString(pty_.slavePath()); }
    int UnableToOpenBoxes() const {
        int boxes = 0;
        for (const auto& record : dialogs_.Records())
            if (record.caption == "Error" && record.text == "Unable to open comport" && record.buttons == Dialogs::Ok)
                ++boxes;
        return boxes;
    }
    // Reads until n bytes came or a read gives nothing.
    static Bytes ReadBytes(SerialPort& port, std::size_t n) {
        Bytes bytes;
        uint8_t byte = 0;
        while (bytes.size() < n && port.ReadByte(byte) == 1) bytes.push_back(byte);
        return bytes;
    }

    TempConfigHome home_;
    RecordingDialogs dialogs_;
    sim::PseudoTerminal pty_;
};

TEST_F(SerialPortTest, AppliesAnyRate) {
    for (int rate : {19200, 115200, 460800, 22222, 11111, 1066666}) {
        SerialPort port(rate, Device());
        ASSERT_TRUE(port.IsOpen());
        EXPECT_EQ(pty_.lineRate(), static_cast<unsigned>(rate));
    }
    EXPECT_EQ(dialogs_.Records().size(), 0u);
}

TEST_F(SerialPortTest, BytesPassUnchangedBothWays) {
    // Bytes that a terminal line would turn into signals, flow control or line ends.
    const Bytes bytes = {0x00, 0x03, 0x04, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x1C, 0x7F, 0x80, 0xFF, 0x4D, 0x10};
    SerialPort port(115200, Device());
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(port.WriteBytes(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(pty_.readExactly(bytes.size(), 1000), bytes);
    ASSERT_TRUE(pty_.write(bytes));
    EXPECT_EQ(ReadBytes(port, bytes.size()), bytes);
}

TEST_F(SerialPortTest, ReadByteWaitsAboutTwentyMillisecondsOnAnIdleLine) {
    SerialPort port(115200, Device());
    ASSERT_TRUE(port.IsOpen());
    uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadByte(byte), -1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 15);
    EXPECT_LE(waited, 200);
}

TEST_F(SerialPortTest, ABytePendingIsReadAtOnce) {
    SerialPort port(115200, Device());
    // The quickest of a few reads, each of a byte of its own: a loaded machine may delay any
    // one read, a read that waits out the idle time delays them all.
    auto quickest = Clock::duration::max();
    for (uint8_t sent : {0x5A, 0x00, 0xFF, 0x0D, 0xA5}) {
        ASSERT_TRUE(pty_.write(Bytes{sent}));
        ASSERT_TRUE(pty_.programHasUnreadBytes());
        uint8_t byte = 0;
        const auto start = Clock::now();
        EXPECT_EQ(port.ReadByte(byte), 1);
        quickest = std::min(quickest, Clock::now() - start);
        EXPECT_EQ(byte, sent);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(15));
}

TEST_F(SerialPortTest, OpeningDiscardsWhatWaitedOnTheLine) {
    ASSERT_TRUE(pty_.write(Bytes{1, 2, 3}));
    SerialPort port(115200, Device());
    uint8_t byte = 0;
    EXPECT_EQ(port.ReadByte(byte), -1);
}

TEST_F(SerialPortTest, AFrameWrittenJustBeforeTheCloseSurvivesTheNextOpen) {
    // The PIC sequences close the port right after their last frame and open it again at once;
    // the peer has not read the frame yet. The frame is longer than the 4 KiB that the
    // pseudo-terminal hands to its reading side at once: the rest waits in the line's queue,
    // where an output flush at the open would drop it.
    Bytes frame(8192);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 256);
    {
        SerialPort port(19200, Device());
        ASSERT_TRUE(port.IsOpen());
        ASSERT_TRUE(port.WriteBytes(frame.data(), static_cast<int>(frame.size())));
    }
    SerialPort again(115200, Device());
    ASSERT_TRUE(again.IsOpen());
    const Bytes received = pty_.readExactly(frame.size(), 1000);
    EXPECT_EQ(received.size(), frame.size());
    EXPECT_TRUE(received == frame);
}

TEST_F(SerialPortTest, APortThatDoesNotExistShowsTheBoxAndStaysClosed) {
    for (const QString& name : {QString("/dev/does-not-exist"), QString("COM200"), QString("LPT1"), QString()}) {
        dialogs_.Clear();
        SerialPort port(115200, name);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(UnableToOpenBoxes(), 1) << name.toStdString();
        uint8_t byte = 0;
        EXPECT_EQ(port.ReadByte(byte), -1);
        const uint8_t frame[] = {0xFF};
        EXPECT_FALSE(port.WriteBytes(frame, 1));
        port.SendBreak();
    }
}

TEST_F(SerialPortTest, APortInUseDoesNotOpenASecondTime) {
    auto first = std::make_unique<SerialPort>(115200, Device());
    ASSERT_TRUE(first->IsOpen());
    {
        SerialPort second(19200, Device());
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(UnableToOpenBoxes(), 1);
    }
    // The first keeps its rate and works on.
    EXPECT_EQ(pty_.lineRate(), 115200u);
    const uint8_t byte = 0x42;
    ASSERT_TRUE(first->WriteBytes(&byte, 1));
    EXPECT_EQ(pty_.readExactly(1, 1000), Bytes{0x42});
    first.reset();
    SerialPort third(19200, Device());
    EXPECT_TRUE(third.IsOpen());
}

TEST_F(SerialPortTest, BreakLastsUntilDeleteAndThePortOpensAgain) {
    {
        SerialPort port(19200, Device());
        ASSERT_TRUE(port.IsOpen());
        port.SendBreak();
        const uint8_t frame[] = {0xFE, 0xE5, 0x01, 0x00, 0x1A};
        EXPECT_TRUE(port.WriteBytes(frame, 5));
    }
    EXPECT_EQ(pty_.readExactly(5, 1000), (Bytes{0xFE, 0xE5, 0x01, 0x00, 0x1A}));
    SerialPort again(115200, Device());
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(dialogs_.Records().size(), 0u);
}

TEST_F(SerialPortTest, OpensAComNameThroughThePortMap) {
    ASSERT_TRUE(QFile::link(Device(), home_.PortFolder() + "/COM12"));
    SerialPort port(460800, "COM12");
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(pty_.lineRate(), 460800u);
    const uint8_t byte = 0x33;
    ASSERT_TRUE(port.WriteBytes(&byte, 1));
    EXPECT_EQ(pty_.readExactly(1, 1000), Bytes{0x33});
}

TEST(SerialPortVanished, ReadsAndWritesFailWithoutHanging) {
    RecordingDialogs dialogs;
    auto pty = std::make_unique<sim::PseudoTerminal>();
    SerialPort port(115200, QString::fromStdString(pty->slavePath()));
    ASSERT_TRUE(port.IsOpen());
    pty.reset();  // the adapter is unplugged

    const auto start = Clock::now();
    uint8_t byte = 0;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(port.ReadByte(byte), -1);
    const uint8_t frame[] = {1, 2, 3};
    EXPECT_FALSE(port.WriteBytes(frame, 3));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(dialogs.Records().empty());
}

}  // namespace
