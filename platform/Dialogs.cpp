/*
 * Keeps two pointers, installed and default, and chooses between them at each call, the installed
 * one first. Neither object is deleted here, so each must outlive its use or be replaced before it
 * goes.
 */
#include "Dialogs.h"

#include <QtGlobal>

namespace {

Dialogs* installed = nullptr;
Dialogs* defaultDialogs = nullptr;

}  // namespace

Dialogs& Dialogs::Current() {
    if (installed) return *installed;
    if (!defaultDialogs) qFatal("No dialogs: the program links no default dialogs and none are installed");
    return *defaultDialogs;
}

void Dialogs::Install(Dialogs* dialogs) { installed = dialogs; }

Dialogs* Dialogs::Installed() { return installed; }

void Dialogs::SetDefault(Dialogs* dialogs) { defaultDialogs = dialogs; }

void ShowApplicationError(const QString& message) {
    Dialogs::Current().MessageBox(message, ApplicationTitle, Dialogs::Ok);
}
