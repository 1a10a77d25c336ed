/*
 * Implements the Dialogs interface with Qt's message boxes and file dialogs. The helpers translate
 * between the interface's button sets and ids and those of Qt, and every dialog is run through
 * RunModal. A static initialiser installs one QtDialogs object as the default, so callers can work
 * through Dialogs alone.
 */
#include "QtDialogs.h"

#include "BlockingWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// The caption is tested before the buttons: a Yes/No box titled "Warning" gets the warning icon,
// not the question mark.
QMessageBox::Icon IconFor(const QString& caption, Dialogs::Buttons buttons) {
    if (caption == "Error" || caption == ApplicationTitle) return QMessageBox::Critical;
    if (caption == "Warning" || caption == "Test Failure") return QMessageBox::Warning;
    if (buttons != Dialogs::Ok && buttons != Dialogs::OkCancel) return QMessageBox::Question;
    return QMessageBox::Information;
}

// YesNo and YesNoDefaultNo show the same buttons; MessageBox sets the different default
// afterwards.
QMessageBox::StandardButtons StandardButtonsFor(Dialogs::Buttons buttons) {
    switch (buttons) {
    case Dialogs::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Dialogs::YesNo:
    case Dialogs::YesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
    case Dialogs::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Dialogs::Ok: break;
    }
    return QMessageBox::Ok;
}

// Closing a box without a click also ends here, since QMessageBox then reports its escape button,
// such as Cancel where there is one.
int IdFor(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Yes: return Dialogs::IdYes;
    case QMessageBox::No: return Dialogs::IdNo;
    case QMessageBox::Cancel: return Dialogs::IdCancel;
    default: return Dialogs::IdOk;
    }
}

// Runs the dialog modally. Shown while the tool waits for the flash loader, it takes the input
// that the wait drops.
int RunModal(QDialog& dialog) {
    // Needs a name: an unnamed temporary would be destroyed before exec starts.
    const BlockingWait::DialogShown shown;
    return dialog.exec();
}

// The file dialogs' default suffix: "txt" from "txt" or ".txt".
QString Suffix(const QString& defaultExt) {
    return defaultExt.startsWith('.') ? defaultExt.mid(1) : defaultExt;
}

// Returns an empty string when the user cancels, so callers must test for that before using the
// name.
QString RunFileDialog(QFileDialog::AcceptMode mode, const QString& title, const QString& filter,
                      const QString& defaultExt) {
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), filter);
    dialog.setAcceptMode(mode);
    // Opening demands a file that exists, while saving also accepts a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt adds the suffix to a name typed without one: with "txt", notes becomes notes.txt.
    dialog.setDefaultSuffix(Suffix(defaultExt));
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

// Every program that links these dialogs has them as its default.
[[maybe_unused]] const bool madeDefault = [] {
    // A function static lives until the program ends, so the pointer given to SetDefault outlasts
    // this initialiser.
    static QtDialogs dialogs;
    Dialogs::SetDefault(&dialogs);
    return true;
}();

}  // namespace

int QtDialogs::MessageBox(const QString& text, const QString& caption, Buttons buttons) {
    QMessageBox box(IconFor(caption, buttons), caption, text, StandardButtonsFor(buttons),
                    QApplication::activeWindow());
    // By default Qt guesses the format, and a text that contains something like <b> could be shown
    // as rich text with its tags swallowed.
    box.setTextFormat(Qt::PlainText);
    // Enter then answers No, so a hasty key press does not confirm.
    if (buttons == Dialogs::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
    return IdFor(RunModal(box));
}

// Has no icon and a fixed title, unlike MessageBox, where this same title brings the critical
// icon.
void QtDialogs::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    RunModal(box);
}

QString QtDialogs::OpenFileName(const QString& title, const QString& filter, const QString& defaultExt) {
    return RunFileDialog(QFileDialog::AcceptOpen, title, filter, defaultExt);
}

// Only picks a name and writes nothing; QFileDialog by default asks before it accepts an existing
// file.
QString QtDialogs::SaveFileName(const QString& title, const QString& filter, const QString& defaultExt) {
    return RunFileDialog(QFileDialog::AcceptSave, title, filter, defaultExt);
}
