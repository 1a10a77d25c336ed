#pragma once
// The DM4 console front end: banner, option defaults, checks, the interactive aids on the
// serial port (RTS boot control, bus monitor), one session and the time line.

#include <atomic>
#include <ctime>
#include <string>

#include "Session.h"

// Set while the console's session runs: before its start, by THREAD_BEGIN_EVENT; cleared by
// THREAD_END_EVENT or when the worker ends without events.
extern std::atomic<bool> SessionRunning;

// Without a keyboard (standard input not a terminal) the key waits of RTS boot control and the
// bus monitor end after this time, as if a key other than ESC had been pressed.
constexpr unsigned NO_KEYBOARD_WAIT_MS = 10000;

void PrintBanner();
void ConsoleProgressCallBack(ProgressMessage* message);

// "DM4_YYMMDD_HHMM_SS.log" for the given local time.
std::string AutoLogFileName(const std::tm& localTime);

// The whole program; returns the exit code.
int ConsoleMain(int argc, char** argv);
