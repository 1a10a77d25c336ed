// The Intel-hex reader: any file either loads into an image whose in-use bytes hold the file's
// data, or is refused with a result code; the image never spans more than the bound.

#include <cstdlib>

#include "FuzzSupport.h"
#include "IntelHex.h"
#include "ResultCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::MemoryFile file(data, size);
    DataOptions image{};
    if (LoadHexFile(file.path().c_str(), &image) != RESULT_SUCCESS)
        return 0;
    if (image.ImageSize == 0 || image.ImageSize > HEX_MAX_IMAGE_SPAN)
        std::abort();
    // The first and the last byte carry data (the image covers exactly the file's range).
    const uint32_t last = image.ImageSize - 1;
    if (!(image.InUse[0] & 1) || !(image.InUse[last >> 3] & (1u << (last & 7))))
        std::abort();
    ReleaseHexImage(&image);
    return 0;
}
