#include "TargetSequence.h"

// Placeholder until the boot download and programming are in place.
int RunTargetSequence(Idata*) { return 9; }
int InitDownloadLock() { return 0; }
void InitCrc32Table() {}
