#include "JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <new>

namespace {

// A header that claims a picture beyond this many bytes is taken as damaged rather than
// allocated (the limit of Qt's own image readers).
constexpr unsigned long long MaxImageBytes = 256ull * 1024 * 1024;

// libjpeg's default error handling ends the program; this one jumps back into DecodeJpeg.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void JumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (corrupt data, a premature end) are counted by libjpeg and judged afterwards;
// nothing goes to the console.
void Silent(j_common_ptr /*info*/)
{
}

// The decoding itself. No object with a destructor lives in this frame across setjmp: the
// picture is owned by the caller, so a jump back leaks nothing.
bool Decode(const QByteArray& data, RgbPicture& picture)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpBack;
    errors.base.output_message = Silent;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    if (static_cast<unsigned long long>(info.output_width) * info.output_height * 3 > MaxImageBytes) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    try {
        picture.pixels.resize(rowBytes * info.output_height);
    } catch (const std::bad_alloc&) {
        picture.pixels.clear();
    }
    if (picture.pixels.empty() || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.pixels.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    const bool damaged = errors.base.num_warnings > 0;
    jpeg_destroy_decompress(&info);
    return !damaged;
}

}  // namespace

RgbPicture DecodeJpeg(const QByteArray& data)
{
    RgbPicture picture;
    if (data.isEmpty() || !Decode(data, picture))
        return RgbPicture();
    return picture;
}
