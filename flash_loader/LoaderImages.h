#pragma once
// The loader images that the boot download sends to the chip, chosen by target type and
// crystal frequency. The bytes are target machine code built into the program from
// flash_loader/images/.

#include <cstddef>
#include <cstdint>

struct LoaderImage {
    const unsigned char* Data;
    std::size_t Size;
};

// The image that the boot ROM loads for a target (for target 6 the first-stage preloader);
// Size 0 for a target without an image. targetFreq 0 selects the 10.368 MHz variants.
LoaderImage ChooseLoaderImage(uint32_t target, int32_t targetFreq);

// The SC14441 second-stage loader that the preloader takes.
LoaderImage Sc14441SecondStageImage();

// The boot protocol's check character: the XOR of all bytes.
uint8_t ImageCheckChar(const unsigned char* data, std::size_t size);
