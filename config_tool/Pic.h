#pragma once
// The PIC window; its controls and commands come with the window's own work.

#include "ui_PICForm.h"

#include <QWidget>

class TPICForm : public QWidget {
    Q_OBJECT
public:
    explicit TPICForm(QWidget* parent = nullptr);
    ~TPICForm() override;

    Ui::PICForm ui;
};

extern TPICForm* PICForm;
