#include "About.h"

#include "FieldConversion.h"
#include "JpegImage.h"
#include "Monitor.h"
#include "Pic.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>

TAboutForm* AboutForm = nullptr;

namespace {

const char* const BuiltInPicture = ":/about/AboutPicture.jpg";

QImage LoadJpegFile(const QString& fileName)
{
    QFile file(fileName);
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
    // The built-in picture, stretched into the picture control.
    ui.Image1->setPixmap(QPixmap::fromImage(LoadJpegFile(BuiltInPicture)));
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
    if (!QFileInfo::exists(fileName)) {
        MonitorForm->AddLine("Unable to open file " + fileName);
        ui.Image1->hide();
        return;
    }
    const QImage picture = LoadJpegFile(fileName);
    if (picture.isNull()) {
        MonitorForm->AddLine("Unable to convert file " + fileName);
        return;
    }
    ui.Image1->setScaledContents(false);
    ui.Image1->setPixmap(QPixmap::fromImage(picture));
    ui.Image1->setGeometry((width() - picture.width()) / 2, ui.Image1->y(), picture.width(), picture.height());
}

void TAboutForm::SetAboutInfoText(const QString& text)
{
    ui.Label1->setText(text);
    ui.Label1->setAlignment(Qt::AlignCenter);
    ui.Label1->adjustSize();
    setWindowTitle(text);
    ui.Label1->move((width() - ui.Label1->width()) / 2, ui.Label1->y());
}
