/*
 * Picks the loader binary for a target number and computes the check byte over an image. The
 * images are linked-in constant arrays, so a LoaderImage merely points at them and nothing has to
 * be freed.
 */
#include "LoaderImages.h"

// Defined by the sources that the build generates from flash_loader/images/*.bin.
#define DECLARE_IMAGE(name)                       \
    extern const unsigned char name[];            \
    extern const std::size_t name##Size;
DECLARE_IMAGE(Sc14428Loader)
DECLARE_IMAGE(Sc1443xLoader)
DECLARE_IMAGE(Sc14480Loader)
DECLARE_IMAGE(Sc14450ExtFlashLoader)
DECLARE_IMAGE(Sc14441Preloader10M368)
DECLARE_IMAGE(Sc14441Preloader20M736)
DECLARE_IMAGE(Sc14441QspiLoader)
DECLARE_IMAGE(Sc14452SpiLoader)
DECLARE_IMAGE(Sc14450SpiLoader)
DECLARE_IMAGE(Sc14452ExtFlashLoader)
DECLARE_IMAGE(Sc14111Loader10M368)
DECLARE_IMAGE(Sc14111Loader20M736)
#undef DECLARE_IMAGE

#define IMAGE(name) LoaderImage{name, name##Size}

LoaderImage ChooseLoaderImage(uint32_t target, int32_t targetFreq)
{
    // Only targets 6 and 10 have an image per crystal; any nonzero targetFreq selects the 20M736
    // one.
    const bool slowCrystal = targetFreq == 0;
    switch (target) {
    case 0:
    case 1: return IMAGE(Sc14428Loader);
    case 2:
    case 3: return IMAGE(Sc1443xLoader);
    case 4: return IMAGE(Sc14480Loader);
    case 5: return IMAGE(Sc14450ExtFlashLoader);
    case 6: return slowCrystal ? IMAGE(Sc14441Preloader10M368) : IMAGE(Sc14441Preloader20M736);
    case 7: return IMAGE(Sc14452SpiLoader);
    case 8: return IMAGE(Sc14450SpiLoader);
    case 9: return IMAGE(Sc14452ExtFlashLoader);
    case 10: return slowCrystal ? IMAGE(Sc14111Loader10M368) : IMAGE(Sc14111Loader20M736);
    // An unknown target gives a null image of size 0, which callers must check for.
    default: return LoaderImage{nullptr, 0};
    }
}

LoaderImage Sc14441SecondStageImage() { return IMAGE(Sc14441QspiLoader); }

// XOR of all bytes: 0x12 and 0x34 give 0x26, and an empty image gives 0.
uint8_t ImageCheckChar(const unsigned char* data, std::size_t size)
{
    uint8_t check = 0;
    for (std::size_t i = 0; i < size; ++i)
        check ^= data[i];
    return check;
}
