#pragma once
// The flash handler's host in the running tool: the main window's port and timers, the
// Firmware window's flash mode and progress bar, the COM-port window and the log window.

class FlashHost;

FlashHost* WindowFlashHost();

// A download is under way: says so in a message box and returns true. Starts, and everything
// that rebuilds the images the download reads, wait until it has ended.
bool RefuseWhileDownloading();
