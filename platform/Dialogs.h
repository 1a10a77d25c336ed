#pragma once
// Message boxes and file dialogs of the configuration tool behind one small interface, so
// that tests can record every box and answer it. The interface needs Qt Core only; the
// default implementation with QMessageBox and QFileDialog lives in widgets/QtDialogs.h and
// becomes the default of every program that links it.

#include <QString>

// Title of the application; the caption of the standard error box.
inline constexpr const char* ApplicationTitle = "Wendalith Configuration Tool";

class Dialogs {
public:
    // Button sets of a message box. YesNoDefaultNo asks before something that cannot be taken
    // back: No is its default button, so that Return (like Escape) answers No.
    enum Buttons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
    // Results of a message box: the button pressed (the values of the Windows API).
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;
    static constexpr int IdYes = 6;
    static constexpr int IdNo = 7;

    virtual ~Dialogs() = default;

    // Modal message box with a caption and buttons; returns the button pressed.
    virtual int MessageBox(const QString& text, const QString& caption, Buttons buttons) = 0;
    // The plain message dialog: the application title as caption, one OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // Open-file dialog; returns the chosen path, empty when cancelled.
    virtual QString OpenFileName(const QString& title, const QString& filter, const QString& defaultExt) = 0;
    // Save-file dialog; returns the chosen path, empty when cancelled.
    virtual QString SaveFileName(const QString& title, const QString& filter, const QString& defaultExt) = 0;

    // The dialogs in use: the installed ones, else the default ones. A program with neither
    // ends with a fatal error at its first box, as a box without an application would.
    static Dialogs& Current();
    // Installs dialogs to use from now on; nullptr restores the default dialogs.
    static void Install(Dialogs* dialogs);
    // The installed dialogs; nullptr while the default dialogs are in use.
    static Dialogs* Installed();
    // Sets the default dialogs (the Qt dialogs do this for themselves).
    static void SetDefault(Dialogs* dialogs);
};

// The application's standard error display: a box with the application title as caption,
// the message as text and an OK button.
void ShowApplicationError(const QString& message);
