#pragma once
// The About window: picture, title and version text.

#include "ui_AboutForm.h"

#include <QWidget>

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    // Replaces the picture with the picture file; a file that does not load is logged.
    void LoadAboutPicture(const QString& fileName);
    // Shows the text as the window's title and caption.
    void SetAboutInfoText(const QString& text);

    Ui::AboutForm ui;
};

extern TAboutForm* AboutForm;
