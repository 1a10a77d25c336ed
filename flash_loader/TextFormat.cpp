/*
 * Formats into a stack buffer first and, for 512 bytes or more, again into a string of the
 * measured length.
 */
#include "TextFormat.h"

#include <cstdio>

std::string FormatText(const char* format, va_list values)
{
    char small[512];
    // The first pass uses up its list, so values is kept fresh for the second.
    va_list copy;
    va_copy(copy, values);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, values);
    return text;
}
