#pragma once
// The target side of a session: boot download of the loader, programming and/or read back,
// and the final reset. The port of the session is open at 9600 baud when it is called.

#include "BootDownload.h"  // InitDownloadLock

struct Idata;

int RunTargetSequence(Idata* session);
