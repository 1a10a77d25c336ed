// Every window and page of the tool, at the default font and at a font a quarter larger: each
// visible control lies inside its parent's visible area, has a size, keeps its caption whole
// and overlaps none of its visible siblings; a window is never smaller than its layout needs,
// and when the user enlarges it the memos, logs, lists and tables get the room.

#include "ToolFixture.h"

#include "About.h"
#include "Audio.h"
#include "Audiotuning.h"
#include "Comform.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "Monitor.h"
#include "Pic.h"
#include "Subscription.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// How a control takes the room of its enlarged window.
enum class Grows { WiderAndTaller, Taller };
// The controls that must take the room when their window is enlarged (memos, logs, lists,
// tables), by name. Every case names them, or says Nothing: a window whose growing control
// went missing, or gained one that nobody expects, does not pass unseen.
using Growing = std::map<std::string, Grows>;
const Growing Nothing;

// One window, or one page of a window's page control, as the user sees it.
struct WindowCase {
    WindowCase(std::string name, int featureBits, Growing growing, std::function<QWidget*(TMainForm&)> open)
        : name(std::move(name)), featureBits(featureBits), growing(std::move(growing)), open(std::move(open))
    {
    }
    std::string name;
    int featureBits;
    Growing growing;
    // Brings the page to the front when there is one, and returns the window.
    std::function<QWidget*(TMainForm&)> open;
};

struct LayoutCase {
    WindowCase window;
    double fontScale;
};

QWidget* ShowPage(QTabWidget* pages, QWidget* page, QWidget* window)
{
    // A page the feature bits hide is not the user's to see.
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(page))) << page->objectName().toStdString();
    pages->setCurrentWidget(page);
    return window;
}

std::vector<WindowCase> WindowCases()
{
    std::vector<WindowCase> cases;
    // The main window's pages at every combination of the two feature bits: bit 0 adds the
    // engineering pages, bit 1 the factory page.
    struct MainPage {
        const char* name;
        QWidget* Ui::MainForm::*page;
        int needsBits;
    };
    const MainPage mainPages[] = {
        {"Configuration", &Ui::MainForm::ConfigurationTabSheet, 0},
        {"InfoStatus", &Ui::MainForm::InfoTabSheet, 0},
        {"Test", &Ui::MainForm::TestTabSheet, 1},
        {"HardwareTest", &Ui::MainForm::HardwareTestTabSheet, 1},
        {"FactoryTest", &Ui::MainForm::FactoryTestTabSheet, 2},
        {"KVTest", &Ui::MainForm::KVTestTabSheet, 1},
    };
    for (int bits = 0; bits <= 3; ++bits) {
        for (const MainPage& page : mainPages) {
            if ((bits & page.needsBits) != page.needsBits)
                continue;
            cases.push_back({"Main_Bits" + std::to_string(bits) + "_" + page.name, bits, Nothing,
                             [member = page.page](TMainForm& main) {
                                 return ShowPage(main.ui.PageControl1, main.ui.*member, &main);
                             }});
        }
    }
    struct TuningPage {
        const char* name;
        QWidget* Ui::AudioTuningForm::*page;
        Growing growing;
    };
    const TuningPage tuningPages[] = {
        {"PAEC", &Ui::AudioTuningForm::PAECTabSheet, {{"Memo2", Grows::WiderAndTaller}}},
        {"Handsfree", &Ui::AudioTuningForm::HFTabSheet, {{"Memo2", Grows::WiderAndTaller}}},
        // The band table keeps the width of its columns.
        {"EQ", &Ui::AudioTuningForm::EQTabSheet, {{"EQStringGrid", Grows::Taller}, {"Memo2", Grows::WiderAndTaller}}},
    };
    for (const TuningPage& page : tuningPages) {
        cases.push_back({std::string("AudioTuning_") + page.name, 3, page.growing, [member = page.page](TMainForm&) {
                             return ShowPage(AudioTuningForm->ui.PageControl1, AudioTuningForm->ui.*member,
                                             AudioTuningForm);
                         }});
    }
    cases.push_back({"Subscription", 3, Nothing, [](TMainForm&) -> QWidget* { return SubscriptionForm; }});
    cases.push_back({"PIC", 3, Nothing, [](TMainForm&) -> QWidget* { return PICForm; }});
    cases.push_back({"About", 3, Nothing, [](TMainForm& main) -> QWidget* {
                         main.About2Click();
                         return AboutForm;
                     }});
    cases.push_back({"Comport", 3, Nothing, [](TMainForm&) -> QWidget* { return ComportForm; }});
    // Without bit 0 the Firmware window offers its one wide "Download" button.
    cases.push_back({"Firmware_Bits0", 0, {{"Memo1", Grows::WiderAndTaller}}, [](TMainForm&) -> QWidget* { return FirmwareForm; }});
    cases.push_back({"Firmware_Bits1", 1, {{"Memo1", Grows::WiderAndTaller}}, [](TMainForm&) -> QWidget* { return FirmwareForm; }});
    // The prompt rows are edits of one line each: nothing there grows.
    cases.push_back({"Audio", 3, Nothing, [](TMainForm&) -> QWidget* { return AudioForm; }});
    cases.push_back({"Log", 3, {{"Memo1", Grows::WiderAndTaller}}, [](TMainForm&) -> QWidget* { return MonitorForm; }});
    cases.push_back({"IPGateway", 3, Nothing, [](TMainForm&) -> QWidget* { return IPQLPForm; }});
    return cases;
}

void PrintTo(const LayoutCase& layoutCase, std::ostream* os)
{
    *os << layoutCase.window.name << " at font x" << layoutCase.fontScale;
}

std::vector<LayoutCase> LayoutCases()
{
    std::vector<LayoutCase> cases;
    for (const WindowCase& window : WindowCases()) {
        for (double scale : {1.0, 1.25})
            cases.push_back({window, scale});
    }
    return cases;
}

std::string Describe(const QWidget* widget)
{
    const QRect r = widget->geometry();
    return widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ") at " +
           std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The window's own controls: Qt's internal parts (tab bars, scroll bars, viewports) carry no
// name or a "qt_" name, and their toolkit places them.
bool IsControl(const QWidget* widget)
{
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith("qt_");
}

// The width a control needs to show its whole caption; 0 for controls without one.
int CaptionWidth(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        // The style's preferred button width is wider than the text needs: the caption only has
        // to fit the area the style draws it in.
        QString shown = button->text();
        shown.replace("&&", QChar(0)).remove('&').replace(QChar(0), "&");
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return button->width() - contents.width() + button->fontMetrics().horizontalAdvance(shown);
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    if ((label && !label->wordWrap() && !label->text().isEmpty()) || qobject_cast<const QAbstractButton*>(widget))
        return widget->minimumSizeHint().width();
    return 0;
}

// Every fault of the controls inside the window, one line each; empty when it is sound.
std::vector<std::string> LayoutFaults(QWidget* window)
{
    std::vector<std::string> faults;
    std::map<const QWidget*, std::vector<const QWidget*>> shownChildren;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisibleTo(window) || !IsControl(widget))
            continue;
        const QWidget* parent = widget->parentWidget();
        const QRect geometry = widget->geometry();
        if (geometry.width() <= 0 || geometry.height() <= 0)
            faults.push_back(Describe(widget) + " has no size");
        // The visible area is the parent without its frame (a group box also without its title).
        // Children of a scroll area's viewport scroll with it: only the viewport must be seen.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        const bool scrolled = area && area->viewport() == parent;
        const QRect visible = parent->contentsRect();
        if (!scrolled && !visible.contains(geometry))
            faults.push_back(Describe(widget) + " lies outside " + parent->objectName().toStdString() + " " +
                             std::to_string(visible.width()) + "x" + std::to_string(visible.height()));
        const int needed = CaptionWidth(widget);
        if (geometry.width() < needed)
            faults.push_back(Describe(widget) + " cuts its caption (needs " + std::to_string(needed) + ")");
        shownChildren[parent].push_back(widget);
    }
    for (const auto& [parent, children] : shownChildren) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults.push_back(Describe(children[i]) + " overlaps " + Describe(children[j]));
            }
        }
    }
    return faults;
}

// The sizes of the controls that hold growing content.
std::map<const QWidget*, QSize> GrowingControls(QWidget* window)
{
    std::map<const QWidget*, QSize> sizes;
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (area->window() == window && area->isVisibleTo(window) && IsControl(area))
            sizes[area] = area->size();
    }
    return sizes;
}

void Settle(QWidget* window)
{
    if (window->layout())
        window->layout()->activate();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class WindowLayoutTest : public ToolTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        defaultFont = QApplication::font();
        ASSERT_GT(defaultFont.pointSizeF(), 0);
        QFont font = defaultFont;
        font.setPointSizeF(defaultFont.pointSizeF() * GetParam().fontScale);
        QApplication::setFont(font);
    }
    void TearDown() override
    {
        ToolTest::TearDown();
        QApplication::setFont(defaultFont);
    }

    QFont defaultFont;
};

TEST_P(WindowLayoutTest, ControlsStayInsideTheirWindow)
{
    const WindowCase& windowCase = GetParam().window;
    if (windowCase.featureBits != 0)
        WriteIntegerSetting("CAFE", windowCase.featureBits);
    Start();
    QWidget* window = windowCase.open(*form);
    ASSERT_NE(window, nullptr);
    window->show();
    Settle(window);

    EXPECT_NE(window->layout(), nullptr) << "the window places its controls without a layout";
    const QSize needed = window->minimumSizeHint();
    EXPECT_GE(window->width(), needed.width());
    EXPECT_GE(window->height(), needed.height());
    for (const std::string& fault : LayoutFaults(window))
        ADD_FAILURE() << "at the opening size: " << fault;

    // The user enlarges the window: the growing controls take the room, nothing leaves its place.
    const std::map<const QWidget*, QSize> before = GrowingControls(window);
    std::set<std::string> shown, expected;
    for (const auto& [control, size] : before)
        shown.insert(control->objectName().toStdString());
    for (const auto& [name, grows] : windowCase.growing)
        expected.insert(name);
    EXPECT_EQ(shown, expected) << "the memos, lists and tables shown";
    window->resize(window->size() + QSize(200, 150));
    Settle(window);
    for (const std::string& fault : LayoutFaults(window))
        ADD_FAILURE() << "enlarged: " << fault;
    for (const auto& [control, size] : before) {
        const auto expectation = windowCase.growing.find(control->objectName().toStdString());
        if (expectation == windowCase.growing.end())
            continue;
        if (expectation->second == Grows::WiderAndTaller) {
            EXPECT_GT(control->width(), size.width()) << expectation->first << " does not grow wider with its window";
        }
        EXPECT_GT(control->height(), size.height()) << expectation->first << " does not grow taller with its window";
    }
}

INSTANTIATE_TEST_SUITE_P(AllWindows, WindowLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return info.param.window.name + (info.param.fontScale > 1.0 ? "_LargeFont" : "_DefaultFont");
                         });

// Each caption of the LED Control group stands right above the edit it names.
TEST_F(ToolTest, LedCaptionsStandAboveTheirOwnEdits)
{
    WriteIntegerSetting("CAFE", 1);
    Start();
    form->ui.PageControl1->setCurrentWidget(form->ui.HardwareTestTabSheet);
    form->show();
    Settle(form.get());
    const struct {
        const QWidget* caption;
        const QWidget* edit;
    } pairs[] = {
        {form->ui.TestModeLEDCommandLabel, form->ui.TestModeLEDCommandEdit},
        {form->ui.TestModeLEDDataLabel, form->ui.TestModeLEDDataEdit},
    };
    for (const auto& [caption, edit] : pairs) {
        const QRect c = caption->geometry();
        const QRect e = edit->geometry();
        EXPECT_LE(c.bottom(), e.top()) << Describe(caption);
        EXPECT_LT(e.top() - c.bottom(), e.height()) << Describe(caption);
        EXPECT_TRUE(c.left() <= e.right() && e.left() <= c.right()) << Describe(caption) << " beside " << Describe(edit);
    }
    EXPECT_GE(form->ui.TestModeLEDDataLabel->geometry().top(), form->ui.TestModeLEDCommandEdit->geometry().bottom());
}

}  // namespace
