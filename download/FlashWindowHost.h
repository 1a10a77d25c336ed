#pragma once
// The flash handler's host in the running tool: the main window's port and timers, the
// Firmware window's flash mode and progress bar, the COM-port window and the log window.

class FlashHost;

FlashHost* WindowFlashHost();
