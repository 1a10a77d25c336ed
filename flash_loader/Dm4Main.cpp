#include <cstdio>
#include <cstdlib>

#include "Console.h"
#include "Keyboard.h"

int main(int argc, char** argv)
{
    const int code = ConsoleMain(argc, argv);
    // A key press may end the program while the session's worker still runs: flush what was
    // written and end without running destructors under its feet.
    RestoreKeyboard();
    std::fflush(nullptr);
    std::_Exit(code);
}
