/*
 * Holds the shared host pointer and turns a click away while the flash handler runs.
 */
#include "DownloadHost.h"

#include "Dialogs.h"
#include "Flashhandler.h"

DownloadHost* DownloadHostInstance = nullptr;

bool RefuseWhileDownloading()
{
    if (!FlashHandlerInstance->Running())
        return false;
    Dialogs::Current().MessageBox("A download is running", "Info", Dialogs::Ok);
    return true;
}
