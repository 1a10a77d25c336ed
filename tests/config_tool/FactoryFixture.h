#pragma once
// The Factory Test page's fixture: a simulated handset on COM1, a private print server with a
// file printer "Label" as the default printer, the line's installation values and the NARV
// label template; FactoryModeTest adds an empty IPEI register, which turns on factory mode.

#include "ToolFixture.h"

#include "Comform.h"
#include "FileLock.h"
#include "PrivateCupsServer.h"
#include "Registry.h"
#include "SimHandset.h"
#include "ToolChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <unistd.h>
#include <algorithm>

using sim::Bytes;
using sim::SimHandset;

inline const QString LogFileName = "MX7-Production-Info.csv";
// The line's manufacturer code in these tests; its first IPEI is 02 B6 70 00 00.
inline const char* const Installation = "[Factory]\n"
                                        "ProductionEmc=0x2B67\n"
                                        "[Labels]\n"
                                        "PartNumber12002=40 111 22\n"
                                        "PartNumber12010=40 123 45\n"
                                        "PartNumber12001=40 999 01\n";
inline const QByteArray NarvTemplate = "^XA^FDPARTNUM^FS^FDXXXXXX^FS^FDIPEIS IPEIEND^FS^FDYearMonth^FS"
                                       "^FDEAN-NUMBER^FS^FDHWSW^FS^XZ\r\n";
inline const QByteArray NarvLabel = "^XA^FD40 123 45^FS^FD12.010^FS^FD04660 0354185^FS^FD6A^FS"
                                    "^FD4012345 046600354185^FS^FD1.0/2.3.14^FS^XZ\r\n";
inline const std::string PassLogLine = "04660 0354185;00112233AA;12.010;6A;1644;2.3.14;1.0;1;0A3C;4000;40 123 45;NARV;\n";
// The fields of a log line behind the IPEI text and the unit number.
inline const QByteArray LogLineTail = "12.010;6A;1644;2.3.14;1.0;1;0A3C;4000;40 123 45;NARV;\n";

inline const uint8_t ForeignIpei[5] = {0x01, 0x23, 0x45, 0x67, 0x89};  // '04660 0354185'
inline const uint8_t OwnIpei[5] = {0x02, 0xB6, 0x70, 0x00, 0x07};      // '11111 0000007'
inline const uint8_t UnitA[5] = {0x00, 0x11, 0x22, 0x33, 0xAA};
inline const uint8_t UnitB[5] = {0x00, 0x11, 0x22, 0x33, 0xBB};
inline const uint8_t UnitC[5] = {0x00, 0x11, 0x22, 0x33, 0xCC};

// The all-info reply BB 0C of a handset.
inline Bytes AllInfoReply(const uint8_t* ipei, const char* ipeiText, const uint8_t* unit)
{
    Bytes mail = {0xBB, 0x0C};
    mail.insert(mail.end(), ipei, ipei + 5);
    for (int i = 0; i < 14; ++i)
        mail.push_back(static_cast<uint8_t>(i < 13 ? ipeiText[i] : 0));
    const Bytes middle = {1, 1, 1, 0, 16, 44, 2, 3, 14, 0x0A, 0x3C, 0x12, 0x34, 0x0F, 0xA0, 1, 0};
    mail.insert(mail.end(), middle.begin(), middle.end());
    mail.insert(mail.end(), unit, unit + 5);
    return mail;
}

inline QString ByteText(int value)
{
    return QString::asprintf("0x%02X", value);
}

inline QStringList IpeiEditTexts(const TMainForm& form)
{
    return {form.ui.SetIPEIEdit1->text(), form.ui.SetIPEIEdit2->text(), form.ui.SetIPEIEdit3->text(),
            form.ui.SetIPEIEdit4->text(), form.ui.SetIPEIEdit5->text()};
}

class FactoryTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // Only the test's own installation file counts, never one of the machine.
        oldConfigDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base.path() + "/system"));
        ASSERT_TRUE(cups.IsRunning()) << cups.Problem().toStdString();
        ASSERT_TRUE(cups.AddFilePrinter("Label", PrinterOutput()));
        ASSERT_TRUE(cups.SetDefaultPrinter("Label"));
        QFile installation(configDir + "/VAM/installation.ini");
        ASSERT_TRUE(QDir().mkpath(configDir + "/VAM"));
        ASSERT_TRUE(installation.open(QIODevice::WriteOnly));
        installation.write(Installation);
        installation.close();
        WriteIntegerSetting("CAFE", 2);
        WriteCurrentDirFile("PrinterTemplate_narv.tmpl", NarvTemplate);
        MapPort("COM1", QString::fromStdString(handset.PortPath()));
    }

    void TearDown() override
    {
        ToolTest::TearDown();
        if (oldConfigDirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", oldConfigDirs);
    }

    void StartTool()
    {
        Start();
        ASSERT_TRUE(WaitForPrinterSelection());
        ComportForm->ui.ComportComboBox->setEditText("COM1");
    }
    // Connects and lets the handset report its all-info reply. The reply is handled in one
    // go, so everything that it makes the tool do is done when this returns.
    void ReadHandset(const uint8_t* ipei, const char* ipeiText, const uint8_t* unit) { ReadHandset(handset, ipei, ipeiText, unit); }
    void ReadHandset(SimHandset& peer, const uint8_t* ipei, const char* ipeiText, const uint8_t* unit)
    {
        if (!form->Port)
            Connect("COM1");
        form->ui.IPEInrLabelInput->clear();
        peer.SendReply(AllInfoReply(ipei, ipeiText, unit));
        ASSERT_TRUE(WaitUntil([&] { return form->ui.IPEInrLabelInput->text() == ipeiText; }, 3000));
    }
    void ReadForeignHandset() { ReadHandset(ForeignIpei, "04660 0354185", UnitA); }

    QString PrinterOutput() const { return output.path() + "/label.out"; }
    QByteArray Printed() const
    {
        QFile file(PrinterOutput());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray CurrentDirFile(const QString& name) const
    {
        QFile file(currentDir + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The mails that the handset received, in order.
    std::vector<Bytes> Mails() const
    {
        std::vector<Bytes> mails;
        for (const sim::ReceivedFrame& frame : handset.Frames())
            if (frame.kind == sim::ReceivedFrame::Kind::Mail)
                mails.push_back(frame.payload);
        return mails;
    }
    // Waits until the tool has handled every reply to what it sent so far, and to what it
    // sent while it handled them: the handset answers a battery request after the mails
    // before it, and the tool handles replies in order. Twice: a reply may make the tool ask
    // the handset again (the all-info request after a set-IPEI mail).
    void WaitUntilHandled()
    {
        handset.Answer({0xBB, 0x03}, {0xBB, 0x03, 0x01, 0x0F, 0xA0});
        for (int round = 0; round < 2; ++round) {
            form->ui.TestModeBatteryLabel->clear();
            form->SendMail({0xBB, 0x03, 0x01});
            ASSERT_TRUE(WaitUntil([&] { return form->ui.TestModeBatteryLabel->text() == "4000 mV"; }, 3000));
        }
    }
    bool WaitForJobs(int count) { return WaitUntil([&] { return cups.CompletedJobs() >= count; }, 10000); }
    int SpooledJobs() const { return cups.SpooledJobs(); }
    // The mails that the handset received from the tool up to now. A marker mail that no
    // handset answers goes out behind them: once it has arrived, every mail sent before it
    // has arrived too.
    std::vector<Bytes> MailsSoFar(SimHandset& peer)
    {
        // A marker mail goes last: once it has arrived, so has every mail sent before it. The
        // markers of earlier calls are left out, and the mails up to this call's marker count.
        const Bytes marker = {0xBB, 0xEE};
        // The mails before the given number of markers (all of them for none); returns the
        // number of markers seen.
        const auto collect = [&](std::vector<Bytes>& mails, std::size_t upTo) {
            mails.clear();
            std::size_t markers = 0;
            for (const sim::ReceivedFrame& frame : peer.Frames()) {
                if (frame.kind != sim::ReceivedFrame::Kind::Mail)
                    continue;
                if (frame.payload != marker)
                    mails.push_back(frame.payload);
                else if (++markers == upTo)
                    break;
            }
            return markers;
        };
        std::vector<Bytes> mails;
        const std::size_t ours = collect(mails, 0) + 1;
        form->SendMail(marker);
        EXPECT_TRUE(WaitUntil([&] { return collect(mails, ours) == ours; }, 3000));
        return mails;
    }
    std::vector<Bytes> MailsSoFar() { return MailsSoFar(handset); }
    // The window shown and active with the Factory Test page, as on the line.
    void ShowFactoryPage()
    {
        form->show();
        form->ui.PageControl1->setCurrentWidget(form->ui.FactoryTestTabSheet);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The operator clicks into the edit and types over its text, without finishing it.
    void TypeInto(QLineEdit* edit, const QString& text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, 3000));
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The operator types into a Set IPEI edit and finishes with Return.
    static void TypeIntoEdit(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    bool WaitForMail(const Bytes& mail, int timeoutMs)
    {
        return WaitUntil([&] {
            const std::vector<Bytes> mails = Mails();
            return std::find(mails.begin(), mails.end(), mail) != mails.end();
        }, timeoutMs);
    }

    SimHandset handset;
    QTemporaryDir output;
    PrivateCupsServer cups;
    QByteArray oldConfigDirs;
};

class FactoryModeTest : public FactoryTest {
protected:
    void SetUp() override
    {
        FactoryTest::SetUp();
        WriteCurrentDirFile("factory.ini", "");
    }
    void SetCounter(const char* high, const char* low)
    {
        WriteStringSetting("IPEI4", high);
        WriteStringSetting("IPEI5", low);
    }
    QString RegistryText(const QString& name) const
    {
        Registry registry;
        return registry.OpenKey("\\Software\\VAM\\MX7", false) ? registry.ReadString(name) : QString();
    }
};
