#include "Flashhandler.h"

#include <cstddef>

// The boot code for the handset's chip, built in from images/MX7_BOOT_CODE.bin (or the folder
// named by MX7_TARGET_IMAGE_DIR) as opaque bytes.
extern const unsigned char BootCodeData[];
extern const std::size_t BootCodeDataSize;

uint32_t BootCodeImageLength()
{
    return static_cast<uint32_t>(BootCodeDataSize);
}

const uint8_t* BootCodeImageBytes()
{
    return BootCodeData;
}
