#include "ToolFixture.h"

#include "Ipqlp.h"
#include "Main.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>

namespace {

// Talks to a stand-in gateway library that the tool has loaded (or will load) from a folder.
class FakeLibrary {
public:
    // dlopen gives one shared copy for one file, whoever opens it first, so the entries found here
    // act on the same state the tool's calls change. If the open fails, the pointers stay null and
    // Loaded() tells so.
    FakeLibrary(const QString& folder, const char* fileName)
    {
        handle_ = dlopen((folder + "/" + fileName).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            reset_ = reinterpret_cast<void (*)(int32_t)>(dlsym(handle_, "fake_gateway_reset"));
            calls_ = reinterpret_cast<const char* (*)()>(dlsym(handle_, "fake_gateway_calls"));
        }
    }
    // Gives back only this object's reference; the library stays in the process while the tool
    // still holds its own.
    ~FakeLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    // Reset and Calls go through these pointers without a check, so they need a library for which
    // this is true.
    bool Loaded() const { return reset_ && calls_; }
    // Sets what the library's init entry will return and empties the record of calls, so that
    // Calls() afterwards shows just what came since.
    void Reset(int32_t initResult) { reset_(initResult); }
    std::string Calls() const { return calls_(); }

private:
    void* handle_ = nullptr;
    void (*reset_)(int32_t) = nullptr;
    const char* (*calls_)() = nullptr;
};

// Sets an environment variable (or removes it, for nullopt) for the life of the object.
class EnvironmentValue {
public:
    // The old value is copied before Set, because setenv or unsetenv may invalidate the text
    // getenv points to. A variable that did not exist leaves old_ empty, and the destructor then
    // removes it instead of leaving it set to an empty text.
    EnvironmentValue(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~EnvironmentValue() { Set(old_); }
    // A copy would restore the old value a second time, possibly over a value set in between.
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

    // An empty string and nullopt differ: the first leaves the variable present but empty, the
    // second removes it. The 1 makes setenv replace an existing value.
    void Set(const std::optional<std::string>& value) const
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The order is UseLibraries, then StartWithFields, then ClickConnect and the checks: window is
// null until the tool has started, and the helpers below use it without a check.
class GatewayWindowTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // The default for each test; one that needs other libraries calls UseLibraries again
        // before it starts the tool.
        UseLibraries("full");
    }
    void TearDown() override
    {
        unsetenv("MX7_GATEWAY_DIR");
        ToolTest::TearDown();
    }

    // Changes libraryDir and the variable together, so a FakeLibrary made from libraryDir
    // afterwards opens the same file the tool finds.
    void UseLibraries(const QString& folder)
    {
        libraryDir = QString(FAKE_GATEWAY_DIR) + "/" + folder;
        setenv("MX7_GATEWAY_DIR", libraryDir.toLocal8Bit().constData(), 1);
    }

    // A failed ASSERT leaves only this helper, not the test. The file is closed on return, so its
    // content is on disk before the tool starts.
    void WriteInstallationFile(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(configDir + "/VAM"));
        QFile file(configDir + "/VAM/installation.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The installation file has to exist before Start, which fills the address, user and password
    // from it. Transport 1 connects through QLP and 2 through XML-RPC; 0 leaves neither selected.
    void StartWithFields(const QString& port, int transport)
    {
        WriteInstallationFile("[Gateway]\nAddress=10.1.2.3\nUser=svc\nPassword=pw1234\n");
        Start();
        window = IPQLPForm;
        window->ui.IPPortEdit->setText(port);
        window->SetTransport(transport);
    }

    // The same button disconnects when the window is connected, so two clicks make a full round.
    void ClickConnect() { window->ui.ConnectButton->click(); }

    QStringList Boxes() const { return dialogs->Texts(RecordingDialogs::Kind::MessageBox); }

    // The state is held in several places: the window's flag, button and protocol choice, the main
    // form's status panel and the link object. They have to agree, and the protocol is locked
    // while connected.
    bool ShowsConnected() const
    {
        return window->GatewayConnected && window->ui.ConnectButton->text() == "Disconnect" &&
               form->StatusPanelText(1) == "Connected" && !window->ui.SelectQLPRadioButton->isEnabled() &&
               !window->ui.SelectXMLRadioButton->isEnabled() && GatewayLinkInstance->LinkConnected == 1;
    }

    // The status panel is not part of this check; tests that expect a text there compare it
    // themselves.
    bool ShowsNotConnected() const
    {
        return !window->GatewayConnected && window->ui.ConnectButton->text() == "Connect" &&
               window->ui.SelectQLPRadioButton->isEnabled() && window->ui.SelectXMLRadioButton->isEnabled() &&
               GatewayLinkInstance->LinkConnected == 0;
    }

    QString libraryDir;
    TIPQLPForm* window = nullptr;
};

}  // namespace

TEST_F(GatewayWindowTest, InstallationDefaultsFillTheFieldsAndThePasswordShowsStars)
{
    StartWithFields("23", 0);
    EXPECT_EQ(window->ui.IPAddressEdit->text(), "10.1.2.3");
    EXPECT_EQ(window->ui.IPUserEdit->text(), "svc");
    EXPECT_EQ(window->ui.IPPasswordEdit->text(), "pw1234");
    // text() still gives the real password, which the connect call needs; only the display is
    // masked, one star for each of its six characters.
    EXPECT_EQ(window->ui.IPPasswordEdit->displayText(), "******");
    EXPECT_EQ(window->ui.IPCallnumberEdit->text(), "105");
}

TEST_F(GatewayWindowTest, QlpConnectAndDisconnect)
{
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    ASSERT_TRUE(qlp.Loaded());
    // 0x17 is 1 * 16 + 7 = 23, so both spellings must reach the library as the same number.
    for (const char* port : {"23", "0x17"}) {
        SCOPED_TRACE(port);
        qlp.Reset(2);
        StartWithFields(port, 1);
        ClickConnect();
        EXPECT_EQ(qlp.Calls(), "qlp_init(\"10.1.2.3\", \"svc\", 23, \"pw1234\")\n");
        EXPECT_TRUE(ShowsConnected());
        EXPECT_EQ(window->ConnectResult, 2);
        EXPECT_EQ(GatewayLinkInstance->Transport, 1);
        ClickConnect();
        // No Reset came between the clicks, so the record holds the init call followed by the end
        // call.
        EXPECT_EQ(qlp.Calls(), "qlp_init(\"10.1.2.3\", \"svc\", 23, \"pw1234\")\nqlp_end(\"\", 0)\n");
        EXPECT_TRUE(ShowsNotConnected());
        EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
        EXPECT_TRUE(Boxes().isEmpty());
        Close();
    }
    // The other port the window accepts for QLP.
    qlp.Reset(2);
    StartWithFields("56003", 1);
    ClickConnect();
    EXPECT_EQ(qlp.Calls(), "qlp_init(\"10.1.2.3\", \"svc\", 56003, \"pw1234\")\n");
}

TEST_F(GatewayWindowTest, XmlRpcConnectBuildsTheUrlAndIgnoresAnEmptyPort)
{
    FakeLibrary xml(libraryDir, XmlRpcLibraryName);
    ASSERT_TRUE(xml.Loaded());
    xml.Reset(2);
    StartWithFields("", 2);
    EXPECT_FALSE(window->ui.IPPortEdit->isEnabled());
    ClickConnect();
    EXPECT_EQ(xml.Calls(), "XmlRpc_init(\"http://10.1.2.3/RPC2\", \"svc\", \"pw1234\")\n");
    EXPECT_TRUE(ShowsConnected());
    EXPECT_EQ(GatewayLinkInstance->Transport, 2);
    EXPECT_EQ(std::string(window->GatewayAddress.data()), "http://10.1.2.3/RPC2");
    ClickConnect();
    EXPECT_EQ(xml.Calls(), "XmlRpc_init(\"http://10.1.2.3/RPC2\", \"svc\", \"pw1234\")\nXmlRpc_end()\n");
    EXPECT_TRUE(ShowsNotConnected());
}

// The entry was found and called, so no message box appears; the result code alone keeps the
// window unconnected.
TEST_F(GatewayWindowTest, ResultOtherThanTwoLeavesTheWindowNotConnected)
{
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    ASSERT_TRUE(qlp.Loaded());
    qlp.Reset(1);
    StartWithFields("23", 1);
    ClickConnect();
    EXPECT_EQ(window->ConnectResult, 1);
    EXPECT_TRUE(ShowsNotConnected());
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(GatewayWindowTest, PortAndProtocolChecksStopBeforeAnyCall)
{
    // Both libraries are opened so that a call into either one would show up in its record.
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    FakeLibrary xml(libraryDir, XmlRpcLibraryName);
    ASSERT_TRUE(qlp.Loaded() && xml.Loaded());
    // 80 is a number but not an accepted port, "telnet" and the empty text are no numbers, and the
    // last case has a good port but no protocol. A wrong text is refused for XML-RPC too, although
    // its URL does not use the port.
    const struct {
        const char* port;
        int transport;
        const char* message;
    } cases[] = {
        {"80", 1, "Usually port is 23 (770b1) or 56003 for newer systems"},
        {"80", 2, "Usually port is 23 (770b1) or 56003 for newer systems"},
        {"telnet", 2, "Unknown value in Port"},
        {"", 1, "Unknown value in Port"},
        {"23", 0, "Please select either QLP or XML_RPC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.transport));
        qlp.Reset(2);
        xml.Reset(2);
        // The dialog records outlast a Close, so each round has to drop those of the round before.
        dialogs->Clear();
        StartWithFields(c.port, c.transport);
        ClickConnect();
        // The lists match only if exactly one box was shown.
        EXPECT_EQ(Boxes(), QStringList{c.message});
        EXPECT_EQ(dialogs->Records()[0].caption, "Error");
        EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::Ok);
        EXPECT_EQ(qlp.Calls(), "");
        EXPECT_EQ(xml.Calls(), "");
        EXPECT_TRUE(ShowsNotConnected());
        Close();
    }
}

TEST_F(GatewayWindowTest, MissingLibrariesAreReportedAndNothingIsCalled)
{
    // This folder has the QLP library but not the XML-RPC one, so transport 2 fails at loading.
    UseLibraries("qlp-only");
    StartWithFields("23", 2);
    ClickConnect();
    EXPECT_EQ(Boxes(), QStringList{"Unable to load XML-RPC dll"});
    EXPECT_TRUE(ShowsNotConnected());
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
    Close();

    dialogs->Clear();
    UseLibraries("none");
    StartWithFields("23", 1);
    ClickConnect();
    ClickConnect();  // looked for again at every connect
    EXPECT_EQ(Boxes(), (QStringList{"Unable to load QLP dll", "Unable to load QLP dll"}));
    EXPECT_TRUE(ShowsNotConnected());
}

TEST_F(GatewayWindowTest, MissingEntriesAreReportedAndNeverCalled)
{
    UseLibraries("partial");
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    FakeLibrary xml(libraryDir, XmlRpcLibraryName);
    ASSERT_TRUE(qlp.Loaded() && xml.Loaded());
    qlp.Reset(2);
    xml.Reset(2);
    StartWithFields("23", 1);
    ClickConnect();
    EXPECT_EQ(Boxes(), QStringList{"Unable to find qlp_init in dll"});
    // A missing init entry gives this value in place of a library result, as there is nothing to
    // call.
    EXPECT_EQ(window->ConnectResult, GatewayUnavailable);
    EXPECT_TRUE(ShowsNotConnected());
    // The library stays open; its entries are not reported twice.
    ClickConnect();
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_EQ(qlp.Calls(), "");

    // An entry that the tool does not use is reported; the connection works all the same.
    dialogs->Clear();
    // Changing the protocol in the same run opens the second library, which brings its own report
    // of missing entries. Connecting needs only XmlRpc_init, so the lack of XmlRpc_xmit does not
    // stop it.
    window->SetTransport(2);
    ClickConnect();
    EXPECT_EQ(Boxes(), QStringList{"Unable to find XmlRpc_xmit in dll"});
    EXPECT_EQ(xml.Calls(), "XmlRpc_init(\"http://10.1.2.3/RPC2\", \"svc\", \"pw1234\")\n");
    EXPECT_TRUE(ShowsConnected());
}

TEST_F(GatewayWindowTest, MissingInstallationValuesAreNamedAtConnect)
{
    WriteInstallationFile("[Gateway]\nAddress=10.1.2.3\n");
    Start();
    window = IPQLPForm;
    window->SetTransport(1);
    EXPECT_EQ(window->ui.IPAddressEdit->text(), "10.1.2.3");
    EXPECT_TRUE(window->ui.IPUserEdit->text().isEmpty());
    ClickConnect();
    // The password is missing as well, but the check stops at the first missing value, so there is
    // one box.
    EXPECT_EQ(Boxes(), QStringList{"The installation value Gateway/User is missing in the file " + configDir +
                                   "/VAM/installation.ini."});
    EXPECT_TRUE(ShowsNotConnected());

    // A value the user typed takes its place.
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    qlp.Reset(2);
    window->ui.IPUserEdit->setText("me");
    window->ui.IPPasswordEdit->setText("x");
    ClickConnect();
    // The address still comes from the file, and 23 is the window's own preset, since this test
    // does not set a port.
    EXPECT_EQ(qlp.Calls(), "qlp_init(\"10.1.2.3\", \"me\", 23, \"x\")\n");
}

TEST_F(GatewayWindowTest, TextsLongerThanTheirFieldsAreRefused)
{
    FakeLibrary qlp(libraryDir, QlpLibraryName);
    FakeLibrary xml(libraryDir, XmlRpcLibraryName);
    qlp.Reset(2);
    xml.Reset(2);
    StartWithFields("23", 1);
    window->ui.IPUserEdit->setText(QString(100, 'u'));
    ClickConnect();
    window->ui.IPUserEdit->setText(QString(99, 'u'));
    // The URL adds 7 characters before the address and 5 after it: 88 + 12 = 100 is one too many,
    // while 87 + 12 = 99 just fits. The user name was first cut to 99 so that only the address is
    // refused.
    window->ui.IPAddressEdit->setText(QString(88, 'a'));
    window->SetTransport(2);
    ClickConnect();
    EXPECT_EQ(Boxes(), (QStringList{"IP, User and Password may have at most 99 characters each",
                                    "For XML-RPC the IP may have at most 87 characters"}));
    EXPECT_EQ(qlp.Calls(), "");
    EXPECT_EQ(xml.Calls(), "");
    window->ui.IPAddressEdit->setText(QString(87, 'a'));
    ClickConnect();
    EXPECT_EQ(std::string(window->GatewayAddress.data()).size(), 99u);
    EXPECT_TRUE(ShowsConnected());
}

// The libraries are opened by absolute path only: a copy in the current directory, or in a
// folder under it, is never loaded, whatever LD_LIBRARY_PATH or MX7_GATEWAY_DIR hold, while
// the same library in an absolute folder of either is found.
TEST_F(GatewayWindowTest, TheCurrentDirectoryIsNeverSearched)
{
    const QString original = libraryDir + "/" + QlpLibraryName;
    // Working copies lie where a relative search would find them, so a lookup there would connect
    // instead of showing the load error.
    const QStringList copies = {currentDir + "/" + QlpLibraryName, currentDir + "/lib/" + QlpLibraryName};
    ASSERT_TRUE(QDir(currentDir).mkdir("lib"));
    for (const QString& copy : copies)
        ASSERT_TRUE(QFile::copy(original, copy));

    // Both variables are removed first, the fixture's own included, so that each case below tests
    // one variable alone. The guard inside the loop returns to this unset state after each round.
    const EnvironmentValue gatewayDir("MX7_GATEWAY_DIR", std::nullopt);
    const EnvironmentValue libraryPath("LD_LIBRARY_PATH", std::nullopt);
    // An empty entry at the start, middle or end of LD_LIBRARY_PATH traditionally means the
    // current directory, as "." does; here such entries must be skipped. A semicolon separates
    // entries just like a colon.
    const struct {
        const char* variable;
        const char* value;
    } cases[] = {
        {"LD_LIBRARY_PATH", ":/nonexistent"}, {"LD_LIBRARY_PATH", "/nonexistent:"},
        {"LD_LIBRARY_PATH", "/nonexistent::/x"}, {"LD_LIBRARY_PATH", "."},
        {"LD_LIBRARY_PATH", "lib"}, {"LD_LIBRARY_PATH", "./lib;/nonexistent"},
        {"LD_LIBRARY_PATH", ""}, {"MX7_GATEWAY_DIR", "."}, {"MX7_GATEWAY_DIR", "lib"},
        {"MX7_GATEWAY_DIR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        const EnvironmentValue value(c.variable, c.value);
        dialogs->Clear();
        StartWithFields("23", 1);
        ClickConnect();
        EXPECT_EQ(Boxes(), QStringList{"Unable to load QLP dll"});
        EXPECT_TRUE(ShowsNotConnected());
        Close();
    }
    for (const QString& copy : copies) {
        // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the
        // process. Such a handle counts as a reference, hence the dlclose.
        void* loaded = dlopen(copy.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(loaded, nullptr) << copy.toStdString();
        if (loaded)
            dlclose(loaded);
    }

    FakeLibrary qlp(libraryDir, QlpLibraryName);
    ASSERT_TRUE(qlp.Loaded());
    // The first value puts an empty and a relative entry ahead of the good folder, so the search
    // must pass over them and go on.
    for (const auto& [variable, value] : {std::pair{"LD_LIBRARY_PATH", ":lib:/nonexistent:" + libraryDir.toStdString()},
                                          std::pair{"MX7_GATEWAY_DIR", libraryDir.toStdString()}}) {
        SCOPED_TRACE(std::string(variable) + "=" + value);
        const EnvironmentValue set(variable, value);
        qlp.Reset(2);
        dialogs->Clear();
        StartWithFields("23", 1);
        ClickConnect();
        // A copy loaded from lib would keep its own record and leave this one empty, so the text
        // also proves which file was opened.
        EXPECT_EQ(qlp.Calls(), "qlp_init(\"10.1.2.3\", \"svc\", 23, \"pw1234\")\n");
        EXPECT_TRUE(ShowsConnected());
        EXPECT_TRUE(Boxes().isEmpty());
        Close();
    }
}

namespace {

// The folder must exist already. The file is closed on return, so the caller can read it at once.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

TEST(GatewayLibraryFolders, LdSoConfFoldersAndTheirIncludes)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath("conf.d"));
    // Include patterns are relative to the folder of this file. A trailing slash and a comment
    // after a folder are cut off, leading blanks are ignored, and the relative folder and the
    // hwcap line give nothing.
    WriteFile(root + "/ld.so.conf", "# the system's folders\n"
                                    "include conf.d/*.conf\n"
                                    "  /opt/first/   # a comment after the folder\n"
                                    "relative/folder\n"
                                    "hwcap 1 nosegneg\n"
                                    "include " + root.toLocal8Bit() + "/ld.so.conf\n"
                                    "\t/opt/last\n");
    WriteFile(root + "/conf.d/a.conf", "/opt/a\n");
    // A pattern that matches no file adds nothing and does not end the reading.
    WriteFile(root + "/conf.d/b.conf", "/opt/b\ninclude missing/*.conf\n");
    WriteFile(root + "/conf.d/c.txt", "/opt/not-included\n");

    const std::vector<std::string> folders = LibraryFoldersOfConf((root + "/ld.so.conf").toStdString());
    // The file includes itself: its folders come again once per level until the nesting stops.
    ASSERT_GE(folders.size(), 5u);
    // An include puts its folders at the place of its line, with the matching files in name order,
    // so /opt/a and /opt/b come before /opt/first.
    EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.begin() + 3),
              (std::vector<std::string>{"/opt/a", "/opt/b", "/opt/first"}));
    // One pass names four folders, so five or more show that the self-include was followed; the
    // outermost file's last line still closes the list.
    EXPECT_EQ(folders.back(), "/opt/last");
    for (const std::string& folder : folders)
        EXPECT_TRUE(folder == "/opt/a" || folder == "/opt/b" || folder == "/opt/first" || folder == "/opt/last")
            << folder;
    EXPECT_TRUE(LibraryFoldersOfConf((root + "/none.conf").toStdString()).empty());
}

TEST(GatewayLibraryFolders, AnLdSoConfThatIsNoRegularFileNamesNoFolder)
{
    // In the place of the file itself or of one file it includes; the other files still count.
    for (const SpecialFileCase& special : SpecialFileCases()) {
        SCOPED_TRACE(special.name);
        QTemporaryDir dir;
        const QString root = dir.path();
        ASSERT_TRUE(QDir(root).mkpath("conf.d"));
        WriteFile(root + "/ld.so.conf", "/opt/first\ninclude conf.d/*.conf\n/opt/last\n");
        WriteFile(root + "/conf.d/b.conf", "/opt/b\n");
        // a.conf sorts before b.conf, so the reader meets the special file first and must go on to
        // the next match.
        ASSERT_TRUE(MakeSpecialFile(root + "/conf.d/a.conf", special.kind, TextFileLimit));
        // Lies outside conf.d, so the include pattern misses it and only the direct read below
        // reaches it.
        ASSERT_TRUE(MakeSpecialFile(root + "/special.conf", special.kind, TextFileLimit));

        std::vector<std::string> included, direct;
        RunCost cost;
        EXPECT_TRUE(ReadsWithoutBlocking({root + "/conf.d/a.conf", root + "/special.conf"}, [&] {
            cost = MeasureRun([&] {
                included = LibraryFoldersOfConf((root + "/ld.so.conf").toStdString());
                direct = LibraryFoldersOfConf((root + "/special.conf").toStdString());
            });
        })) << "the read of the special file did not end by itself: it waited for a FIFO's writer";
        // /opt/b and /opt/last come after the special file in reading order, so they show that it
        // was skipped without ending the list.
        EXPECT_EQ(included, (std::vector<std::string>{"/opt/first", "/opt/b", "/opt/last"}));
        EXPECT_TRUE(direct.empty());
        // These limits catch a read that does end, but only after taking in a great amount of
        // data.
        EXPECT_LT(cost.seconds, PromptSeconds);
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB);
    }
}

TEST(GatewayLibraryFolders, OrderAndOnlyAbsoluteFolders)
{
    const EnvironmentValue gatewayDir("MX7_GATEWAY_DIR", "/gateway");
    // Splits into an empty entry, /a, lib, ./b, an empty entry, /c/ and $ORIGIN/d. Only /a and /c/
    // start with a slash and remain; $ORIGIN is not expanded, and /c/ keeps its trailing slash.
    const EnvironmentValue libraryPath("LD_LIBRARY_PATH", ":/a;lib:./b::/c/:$ORIGIN/d");
    const std::vector<std::string> folders = GatewayLibraryFolders();
    const std::string own = QCoreApplication::applicationDirPath().toStdString();
    // Four folders are compared at the front and two at the back, so fewer than six would make the
    // two ranges overlap or run out of bounds.
    ASSERT_GE(folders.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.begin() + 4),
              (std::vector<std::string>{"/gateway", own, "/a", "/c/"}));
    EXPECT_EQ(std::vector<std::string>(folders.end() - 2, folders.end()),
              (std::vector<std::string>{"/lib", "/usr/lib"}));
    for (const std::string& folder : folders)
        EXPECT_EQ(folder.front(), '/') << folder;

    // A relative value is dropped, which moves the program's own folder to the front. The guards
    // end in reverse order, so the value from before the test comes back last.
    const EnvironmentValue relative("MX7_GATEWAY_DIR", "gateway");
    EXPECT_EQ(GatewayLibraryFolders().front(), own);
}
