// The JPEG decoder of the About picture: the input is the picture file. A picture it accepts
// is an RGB image of the size its header gives, within the decoder's limit, and every pixel
// of it can be read.

#include <cstdlib>

#include "FuzzSupport.h"
#include "JpegImage.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QImage image = DecodeJpeg(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (image.isNull())
        return 0;
    Check(image.format() == QImage::Format_RGB888 && image.width() > 0 && image.height() > 0);
    Check(static_cast<unsigned long long>(image.width()) * image.height() * 3 <= 256ull * 1024 * 1024);
    volatile uint8_t sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            sum = uint8_t(sum + row[x]);
    }
    return 0;
}
