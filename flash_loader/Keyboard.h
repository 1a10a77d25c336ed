#pragma once
// Console key polling. When standard input is a terminal it is put in non-canonical mode, so
// single key presses can be seen; when it is not (a pipe, as under the configuration tool),
// no key is ever pressed.

// True when standard input is a terminal, so a key press can come at all.
bool KeyboardPresent();
// Puts the terminal in non-canonical, no-echo mode until RestoreKeyboard (or the program's end).
void PrepareKeyboard();
void RestoreKeyboard();
bool KeyPressed();
// The next pressed key (waits for it); -1 when no keyboard is present.
int ReadKey();
// Drops key presses that are waiting.
void DropKeys();
