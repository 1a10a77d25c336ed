#pragma once
// JPEG decoding through libjpeg into a Qt image.

#include <QByteArray>
#include <QImage>

// Decodes the bytes as a JPEG file whatever their origin says. A file that is no JPEG, that
// libjpeg cannot decode, that it finds damaged (corrupt or missing data) or whose header
// claims a picture of more than 256 MiB gives a null image.
QImage DecodeJpeg(const QByteArray& data);
