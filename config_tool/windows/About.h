#pragma once
// The About window: picture, title and version text, Close and Restart Device.

#include "ui_AboutForm.h"

#include <QImage>
#include <QWidget>

struct RgbPicture;

// A decoded picture as a Qt image; a null picture gives a null image.
QImage PictureImage(const RgbPicture& picture);

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    void Button1Click();
    // Resets the handset through the PIC window's reset sequence.
    void RestartDeviceButtonClick();
    // Replaces the built-in picture with a JPEG file shown unscaled and centred; a missing
    // file (or a FIFO, device, folder or file above PictureFileLimit) hides the picture, one
    // that cannot be read or does not decode keeps it; both are logged.
    void LoadAboutPicture(const QString& fileName);
    // Shows the text as the window's caption and its centred title.
    void SetAboutInfoText(const QString& text);

    Ui::AboutForm ui;
};

extern TAboutForm* AboutForm;
