#include "About.h"

#include "FieldConversion.h"
#include "JpegImage.h"
#include "Monitor.h"
#include "Pic.h"
#include "RegularFile.h"

#include <QFile>
#include <QPixmap>

#include <algorithm>

TAboutForm* AboutForm = nullptr;

namespace {

const char* const BuiltInPicture = ":/about/AboutPicture.jpg";
// The room the layout keeps above the title: the built-in picture's height and a gap.
const int PictureHeight = 89;
const int TitleGap = 11;

QImage LoadBuiltInPicture()
{
    QFile file(BuiltInPicture);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return PictureImage(DecodeJpeg(file.readAll()));
}

}  // namespace

QImage PictureImage(const RgbPicture& picture)
{
    if (picture.isNull())
        return QImage();
    return QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888).copy();
}

TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent)
{
    // The picture lives in a static library, whose resources are registered by hand.
    Q_INIT_RESOURCE(About);
    ui.setupUi(this);
    QFont titleFont = ui.Label1->font();
    titleFont.setPixelSize(15);
    ui.Label1->setFont(titleFont);
    // Laid out at once: the picture is centred on the window's laid-out width before it is
    // first shown (a large font widens the window).
    layout()->activate();
    // The built-in picture, stretched into the picture control.
    ui.Image1->setPixmap(QPixmap::fromImage(LoadBuiltInPicture()));
    connect(ui.Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(ui.RestartDeviceButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { RestartDeviceButtonClick(); }); });
}

TAboutForm::~TAboutForm()
{
    if (AboutForm == this)
        AboutForm = nullptr;
}

void TAboutForm::Button1Click() { close(); }

void TAboutForm::RestartDeviceButtonClick() { PICForm->MX6ResetButtonClick(); }

void TAboutForm::LoadAboutPicture(const QString& fileName)
{
    // Anything but a regular file of at most PictureFileLimit bytes counts as no picture file.
    const FileContent file = ReadRegularFile(fileName, PictureFileLimit);
    if (file.failure == FileFailure::Missing || file.failure == FileFailure::CannotOpen) {
        MonitorForm->AddLine("Unable to open file " + fileName);
        ui.Image1->hide();
        return;
    }
    const QImage picture = file.failure == FileFailure::None ? PictureImage(DecodeJpeg(file.bytes)) : QImage();
    if (picture.isNull()) {
        MonitorForm->AddLine("Unable to convert file " + fileName);
        return;
    }
    ui.Image1->setScaledContents(false);
    ui.Image1->setPixmap(QPixmap::fromImage(picture));
    ui.Image1->setGeometry((width() - picture.width()) / 2, ui.Image1->y(), picture.width(), picture.height());
    // The title and buttons move down below a picture taller than the built-in one's room.
    ui.PictureRoom->changeSize(ui.PictureRoom->sizeHint().width(), std::max(picture.height(), PictureHeight) + TitleGap,
                               QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout()->invalidate();
}

void TAboutForm::SetAboutInfoText(const QString& text)
{
    ui.Label1->setText(text);
    // The title spans the window between equal margins, so its text is centred in the window;
    // a text wider than the window is cut on both sides and does not widen it.
    ui.Label1->setAlignment(Qt::AlignCenter);
    setWindowTitle(text);
}
