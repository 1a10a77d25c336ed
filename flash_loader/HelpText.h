#pragma once
// The option help that DM4 shows when it is started without arguments.

void PrintHelp();
