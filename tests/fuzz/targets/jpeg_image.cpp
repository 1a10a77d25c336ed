// The JPEG decoder of the About picture: the input is the picture file. A picture it accepts
// is an RGB picture of the size its header gives, three bytes a pixel, within the decoder's limit, and every pixel
// of it can be read.

#include "FuzzSupport.h"
#include "JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const RgbPicture picture =
        DecodeJpeg(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (picture.isNull())
        return 0;
    fuzz::Check(picture.width > 0 && picture.height > 0);
    fuzz::Check(picture.pixels.size() == static_cast<size_t>(picture.width) * picture.height * 3);
    fuzz::Check(picture.pixels.size() <= 256ull * 1024 * 1024);
    volatile uint8_t sum = 0;
    for (const uint8_t value : picture.pixels)
        sum = uint8_t(sum + value);
    return 0;
}
