/*
 * Centres the picture and the caption by hand from the window's width at the moment of the call.
 * Both setters read sizes that they have just changed, so the order of the steps inside them
 * matters.
 */
#include "About.h"

#include "Monitor.h"

#include <QFileInfo>
#include <QPixmap>

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
}

TAboutForm::~TAboutForm()
{
    // Another instance may have taken over the global; it is cleared only when it still names this
    // object.
    if (AboutForm == this)
        AboutForm = nullptr;
}

void TAboutForm::LoadAboutPicture(const QString& fileName)
{
    if (!QFileInfo::exists(fileName)) {
        MonitorForm->AddLine("Unable to open file " + fileName);
        ui.Image1->hide();
        return;
    }
    QPixmap picture;
    if (!picture.load(fileName, "JPEG")) {
        // Unlike a missing file, a file that cannot be decoded leaves the label visible with
        // whatever it showed before.
        MonitorForm->AddLine("Unable to convert file " + fileName);
        return;
    }
    ui.Image1->setScaledContents(false);
    ui.Image1->setPixmap(picture);
    // A 300 pixel picture in a 400 pixel window gets x = 50; a wider picture gets a negative x and
    // is cut on both sides.
    ui.Image1->setGeometry((width() - picture.width()) / 2, ui.Image1->y(), picture.width(), picture.height());
}

void TAboutForm::SetAboutInfoText(const QString& text)
{
    ui.Label1->setText(text);
    ui.Label1->setAlignment(Qt::AlignCenter);
    // Must come before the move below, which centres by the label's new width.
    ui.Label1->adjustSize();
    setWindowTitle(text);
    ui.Label1->move((width() - ui.Label1->width()) / 2, ui.Label1->y());
}
