#pragma once
// The download side's hosts in the running tool. The flash handler's: the main window's port
// and timers, the Firmware window's flash mode and progress bar, the COM-port window and the
// log window. The download windows': the PIC, COM-port, log and main windows.

class DownloadHost;
class FlashHost;

FlashHost* WindowFlashHost();
DownloadHost* WindowDownloadHost();
