#pragma once
// JPEG decoding through libjpeg into plain RGB pixels; the windows make a Qt image of them.

#include <QByteArray>
#include <cstdint>
#include <vector>

// A decoded picture: its rows top to bottom, three bytes (red, green, blue) per pixel.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    bool isNull() const { return pixels.empty(); }
};

// Decodes the bytes as a JPEG file whatever their origin says. A file that is no JPEG, that
// libjpeg cannot decode, that it finds damaged (corrupt or missing data) or whose header
// claims a picture of more than 256 MiB gives a null picture.
RgbPicture DecodeJpeg(const QByteArray& data);
