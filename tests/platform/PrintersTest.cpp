#include <gtest/gtest.h>

#include <cups/cups.h>

#include "Printers.h"
#include "PrivateCupsServer.h"
#include "PrintServerProxy.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class PrintersTest : public testing::Test {
protected:
    void SetUp() override {
        // Printing is part of the product: without a scheduler these tests fail, they do not skip.
        ASSERT_TRUE(server_.IsRunning()) << server_.Problem().toStdString();
        ASSERT_TRUE(server_.AddPrinter("Label") && server_.AddPrinter("Office") && server_.SetDefaultPrinter("Office"))
            << "the private scheduler does not take printers here";
    }

    PrivateCupsServer server_;
};

TEST_F(PrintersTest, ListsThePrintersAndTheDefault) {
    EXPECT_EQ(InstalledPrinters(), QStringList({"Label", "Office"}));
    EXPECT_EQ(DefaultPrinter(), "Office");
}

TEST_F(PrintersTest, SendsTheDataUnchangedAsOneNamedJob) {
    const QByteArray label("^XA^FO50,50^FD04660 0354185^FS^XZ\r\n\x01\xff", 38);
    ASSERT_EQ(PrintDocument("Label", "Etiket1", "RAW", label), PrintResult::Printed);
    const PrivateCupsServer::Job job = server_.WaitForJob(1, 5000);
    EXPECT_EQ(job.data, label);
    EXPECT_TRUE(job.control.contains("Etiket1"));
    EXPECT_TRUE(job.control.contains("application/vnd.cups-raw"));
}

TEST_F(PrintersTest, DataTypesChooseTheDocumentFormat) {
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"TEXT", "text/plain"}, {"RAW", "application/vnd.cups-raw"}, {"EMF", "application/octet-stream"},
        {"", "application/octet-stream"}};
    int job = 0;
    for (const auto& [dataType, format] : cases) {
        ASSERT_EQ(PrintDocument("Label", "Etiket1", dataType, "label text\n"), PrintResult::Printed);
        EXPECT_TRUE(server_.WaitForJob(++job, 5000).control.contains(format)) << dataType.toStdString();
    }
}

TEST_F(PrintersTest, EveryDataTypeReachesTheDeviceByteForByte) {
    QTemporaryDir out;
    const QString device = out.path() + "/label.out";
    ASSERT_TRUE(server_.AddFilePrinter("Zebra", device));
    const QByteArray label("^XA^FO50,50^FDIPEI^FS^XZ\r\n\x01\x7f\xff", 30);
    int jobs = 0;
    for (const QString dataType : {"RAW", "TEXT", "EMF", ""}) {
        ASSERT_EQ(PrintDocument("Zebra", "Etiket1", dataType, label), PrintResult::Printed);
        ASSERT_TRUE(server_.WaitForCompletedJobs(++jobs, 10000)) << dataType.toStdString();
        EXPECT_EQ(ReadTextFile(device), label) << dataType.toStdString();
    }
}

TEST_F(PrintersTest, AStoppedServerPrintsNothing) {
    server_.Stop();
    EXPECT_EQ(PrintDocument("Label", "Etiket1", "RAW", "x"), PrintResult::PrinterNotFound);
    EXPECT_TRUE(InstalledPrinters().isEmpty());
}

TEST_F(PrintersTest, AnUnknownPrinterIsNotFound) {
    EXPECT_EQ(PrintDocument("NoSuchPrinter", "Etiket1", "RAW", "x"), PrintResult::PrinterNotFound);
    // No printer chosen is not the default printer.
    EXPECT_EQ(PrintDocument("", "Etiket1", "RAW", "x"), PrintResult::PrinterNotFound);
    EXPECT_TRUE(server_.WaitForJob(1, 300).control.isEmpty());
}

// A busy server answers late within a reply, after its header: the client waits for the rest
// as long as its limits allow, and the lists and the label come through.
TEST_F(PrintersTest, AReplyThatPausesAfterItsHeaderStillArrives) {
    QTemporaryDir out;
    const QString device = out.path() + "/label.out";
    ASSERT_TRUE(server_.AddFilePrinter("Zebra", device));
    {
        const PrintServerProxy busy(server_.SocketPath(), out.path() + "/busy.sock",
                                    {.gapAfterHeader = std::chrono::milliseconds(600)});
        ASSERT_TRUE(busy.IsListening());
        EXPECT_EQ(InstalledPrinters(), QStringList({"Label", "Office", "Zebra"}));
        EXPECT_EQ(DefaultPrinter(), "Office");
        EXPECT_EQ(PrintDocument("Zebra", "Etiket1", "RAW", "late label"), PrintResult::Printed);
    }
    ASSERT_TRUE(server_.WaitForCompletedJobs(1, 5000));
    EXPECT_EQ(ReadTextFile(device), "late label");
}

// A server that stops answering (frozen with SIGSTOP) costs each call its time limit at most,
// and once it goes on it prints nothing of what timed out.
class StalledServerTest : public PrintersTest {
protected:
    static constexpr int JobLimitMs = 1500;
    static constexpr int ListLimitMs = 1500;
    static constexpr int SlackMs = 700;  // a call ends at its deadline; the slack is the machine's

    void SetUp() override {
        PrintersTest::SetUp();
        SetPrintTimeLimits({std::chrono::milliseconds(JobLimitMs), std::chrono::milliseconds(ListLimitMs)});
    }
    void TearDown() override {
        server_.Resume();
        SetPrintTimeLimits({});
    }
};

TEST_F(StalledServerTest, EveryCallGivesUpWithinItsLimit) {
    // The tool's own limits: a label waits 30 s in all at most.
    EXPECT_EQ(PrintTimeLimits().job, std::chrono::seconds(30));
    EXPECT_LE(PrintTimeLimits().list, std::chrono::seconds(30));
    QTemporaryDir out;
    const QString device = out.path() + "/label.out";
    ASSERT_TRUE(server_.AddFilePrinter("Zebra", device));

    server_.Pause();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(InstalledPrinters().isEmpty());
    EXPECT_LT(timer.restart(), ListLimitMs + SlackMs);
    EXPECT_EQ(DefaultPrinter(), "");
    EXPECT_LT(timer.restart(), ListLimitMs + SlackMs);
    EXPECT_EQ(PrintDocument("Zebra", "Etiket1", "RAW", "stalled"), PrintResult::NotStarted);
    EXPECT_LT(timer.restart(), JobLimitMs + SlackMs);

    // Once the server goes on it serves again, and only the job after it is printed.
    server_.Resume();
    EXPECT_EQ(InstalledPrinters(), QStringList({"Label", "Office", "Zebra"}));
    EXPECT_EQ(DefaultPrinter(), "Office");
    ASSERT_EQ(PrintDocument("Zebra", "Etiket1", "RAW", "after"), PrintResult::Printed);
    ASSERT_TRUE(server_.WaitForCompletedJobs(1, 5000));
    EXPECT_EQ(ReadTextFile(device), "after");
    // A job of its own after them: the queue prints in order, so once it is out anything left
    // of the stalled job would be out too.
    ASSERT_EQ(PrintDocument("Zebra", "Etiket1", "RAW", "marker"), PrintResult::Printed);
    const auto markerOut = [&] { return server_.CompletedJobs() >= 2 && ReadTextFile(device) == "marker"; };
    QElapsedTimer waited;
    waited.start();
    while (!markerOut() && waited.elapsed() < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(markerOut());
    EXPECT_EQ(server_.CompletedJobs(), 2);
}

TEST_F(StalledServerTest, AServerThatStallsInTheMiddleOfTheDataPrintsNoPartOfIt) {
    QTemporaryDir out;
    const QString device = out.path() + "/label.out";
    ASSERT_TRUE(server_.AddFilePrinter("Zebra", device));
    // Far more than the socket holds, so the data are still on their way when the server stops.
    const QByteArray label(64 << 20, 'L');
    PrintResult result = PrintResult::Printed;
    qint64 elapsed = 0;
    std::thread printing([&] {
        QElapsedTimer timer;
        timer.start();
        result = PrintDocument("Zebra", "Etiket1", "RAW", label);
        elapsed = timer.elapsed();
    });
    // The server stops once part of the document has reached it. (The job's control file
    // comes earlier, before the server has even answered the job's creation.)
    const bool receiving = server_.WaitForIncomingDocument(5000);
    server_.Pause();
    printing.join();
    ASSERT_TRUE(receiving);
    EXPECT_EQ(result, PrintResult::WriteFailed);
    EXPECT_LT(elapsed, JobLimitMs + SlackMs);

    server_.Resume();
    EXPECT_FALSE(server_.WaitForCompletedJobs(1, 2000));
    EXPECT_TRUE(ReadTextFile(device).isEmpty());
}

// A server that answers the job's creation and then hangs: the document's reply never comes,
// and the label is not reported as printed.
TEST_F(StalledServerTest, ALabelWhoseDocumentIsNotAnsweredIsNotPrinted) {
    QTemporaryDir out;
    const PrintServerProxy hanging(server_.SocketPath(), out.path() + "/hanging.sock", {.answeredRequests = 1});
    ASSERT_TRUE(hanging.IsListening());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(PrintDocument("Label", "Etiket1", "RAW", "unanswered"), PrintResult::NotFinished);
    EXPECT_LT(timer.elapsed(), JobLimitMs + SlackMs);
}

// A server that keeps no connection open answers every request with "Connection: close": the
// client connects anew for each further request, and the lists and the label come through.
TEST_F(PrintersTest, AServerThatClosesEveryConnectionServesTheListsAndTheLabel) {
    QTemporaryDir out;
    const QString device = out.path() + "/label.out";
    ASSERT_TRUE(server_.AddFilePrinter("Zebra", device));
    std::atomic<int> connections{0};
    {
        const PrintServerProxy closing(server_.SocketPath(), out.path() + "/closing.sock",
                                       {.closeAfterReply = true, .connected = [&](int number) { connections = number; }});
        ASSERT_TRUE(closing.IsListening());
        EXPECT_EQ(InstalledPrinters(), QStringList({"Label", "Office", "Zebra"}));
        EXPECT_EQ(DefaultPrinter(), "Office");
        const int beforeLabel = connections;
        EXPECT_EQ(PrintDocument("Zebra", "Etiket1", "RAW", "label"), PrintResult::Printed);
        // The job's creation and its document: one connection each.
        EXPECT_EQ(connections - beforeLabel, 2);
    }
    ASSERT_TRUE(server_.WaitForCompletedJobs(1, 5000));
    EXPECT_EQ(ReadTextFile(device), "label");
}

// After the server closed the first connection, the document goes on a new one, which the
// server then leaves unanswered. The deadline ends the wait on that connection in time, and
// it never reaches the socket that has taken over the number of the closed one.
TEST_F(StalledServerTest, TheDeadlineFollowsTheConnectionToItsNewSocket) {
    QTemporaryDir out;
    // A number below the first connection's is free by the time the client connects anew, so
    // the new socket takes it and the first connection's number is left to the next socket made.
    int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    int other[2] = {-1, -1};
    const auto connected = [&](int number) {
        if (number == 1) {
            ::close(spare);
            spare = -1;
        } else if (number == 2) {
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other);
        }
    };
    PrintResult result = PrintResult::Printed;
    qint64 elapsed = 0;
    {
        const PrintServerProxy closing(server_.SocketPath(), out.path() + "/closing.sock",
                                       {.answeredRequests = 1, .closeAfterReply = true, .connected = connected});
        ASSERT_TRUE(closing.IsListening());
        QElapsedTimer timer;
        timer.start();
        result = PrintDocument("Label", "Etiket1", "RAW", "unanswered");
        elapsed = timer.elapsed();
    }
    EXPECT_EQ(result, PrintResult::NotFinished);
    EXPECT_LT(elapsed, JobLimitMs + SlackMs);
    ASSERT_GE(other[0], 0) << "the client did not connect anew";
    // Neither end of the other socket was shut down: both are still open and empty.
    char byte = 0;
    for (const int end : other) {
        errno = 0;
        EXPECT_EQ(::recv(end, &byte, 1, MSG_PEEK | MSG_DONTWAIT), -1) << end;
        EXPECT_EQ(errno, EAGAIN) << end;
    }
    for (const int end : other) ::close(end);
    if (spare >= 0) ::close(spare);
}

// The answers of a printer query as they reach its callback on the query's thread.
class QueryAnswers {
public:
    std::function<void(const PrinterSelection&)> Callback() {
        return [this](const PrinterSelection& selection) {
            const std::lock_guard lock(mutex_);
            answers_.push_back(selection);
            arrived_.notify_all();
        };
    }
    // Waits for the first answer; false on time-out.
    bool Wait(int timeoutMs) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !answers_.empty(); });
    }
    std::vector<PrinterSelection> Answers() {
        const std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<PrinterSelection> answers_;
};

TEST_F(PrintersTest, AQueryAnswersTheListAndTheDefaultOnce) {
    QueryAnswers answers;
    {
        const PrinterQuery query(answers.Callback());
        ASSERT_TRUE(answers.Wait(10000));
    }
    const std::vector<PrinterSelection> got = answers.Answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].printers, QStringList({"Label", "Office"}));
    EXPECT_EQ(got[0].defaultPrinter, "Office");
}

TEST_F(StalledServerTest, AQueryGivesUpWithinItsLimitsWithAnEmptyAnswer) {
    server_.Pause();
    QueryAnswers answers;
    QElapsedTimer timer;
    timer.start();
    const PrinterQuery query(answers.Callback());
    ASSERT_TRUE(answers.Wait(2 * ListLimitMs + 10000));
    EXPECT_LT(timer.elapsed(), 2 * (ListLimitMs + SlackMs));
    const std::vector<PrinterSelection> got = answers.Answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].printers.isEmpty());
    EXPECT_EQ(got[0].defaultPrinter, "");
}

TEST_F(StalledServerTest, EndingAQueryThatWaitsReturnsPromptlyWithoutAnAnswer) {
    // The tool's own limit, which the end must not wait for. The query is ended while it
    // connects or sends, while the library waits for the server's first reply (its own wait
    // of 1 s) and while it waits with the deadline.
    SetPrintTimeLimits({});
    server_.Pause();
    for (const int delayMs : {0, 300, 1100}) {
        QueryAnswers answers;
        auto query = std::make_unique<PrinterQuery>(answers.Callback());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        QElapsedTimer timer;
        timer.start();
        query.reset();
        EXPECT_LT(timer.elapsed(), 600) << delayMs;
        EXPECT_TRUE(answers.Answers().empty()) << delayMs;
    }
}

// A normal user's PATH on Debian leaves out sbin, where the CUPS programs are.
TEST(PrivateCupsServerTest, RunsWithAUsersPath) {
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", "/usr/local/bin:/usr/bin:/bin");
    {
        PrivateCupsServer server;
        EXPECT_TRUE(server.IsRunning()) << server.Problem().toStdString();
        EXPECT_TRUE(server.AddPrinter("Label"));
        EXPECT_EQ(InstalledPrinters(), QStringList{"Label"});
    }
    qputenv("PATH", oldPath);
}

// A default printer chosen in the environment of the test run does not stand in for the test's.
TEST(PrivateCupsServerTest, SetsTheDefaultWhateverTheEnvironmentChose) {
    const QByteArray oldDest = qgetenv("LPDEST");
    qputenv("LPDEST", "Label");
    {
        PrivateCupsServer server;
        ASSERT_TRUE(server.IsRunning()) << server.Problem().toStdString();
        ASSERT_TRUE(server.AddPrinter("Label") && server.AddPrinter("Office") && server.SetDefaultPrinter("Office"));
        EXPECT_EQ(DefaultPrinter(), "Office");
    }
    EXPECT_EQ(qgetenv("LPDEST"), "Label");
    qputenv("LPDEST", oldDest);
    if (oldDest.isNull()) qunsetenv("LPDEST");
}

TEST(PrintersWithoutServer, GiveNothingAndPrintNothing) {
    const QByteArray old = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    cupsSetServer(nullptr);
    EXPECT_TRUE(InstalledPrinters().isEmpty());
    EXPECT_EQ(DefaultPrinter(), "");
    EXPECT_EQ(PrintDocument("Label", "Etiket1", "RAW", "x"), PrintResult::PrinterNotFound);
    if (old.isNull()) qunsetenv("CUPS_SERVER");
    else qputenv("CUPS_SERVER", old);
    cupsSetServer(nullptr);
}

}  // namespace
