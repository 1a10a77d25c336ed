#pragma once
// The default dialogs: QMessageBox and QFileDialog. Linking this library makes them the
// default of the program (it is linked whole, so that this holds without a call).

#include "Dialogs.h"

class QtDialogs : public Dialogs {
public:
    int MessageBox(const QString& text, const QString& caption, Buttons buttons) override;
    void ShowMessage(const QString& text) override;
    QString OpenFileName(const QString& title, const QString& filter, const QString& defaultExt) override;
    QString SaveFileName(const QString& title, const QString& filter, const QString& defaultExt) override;
};
