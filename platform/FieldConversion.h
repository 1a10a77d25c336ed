#pragma once
// Conversion of field texts to numbers and the guard that every event handler runs in.

#include <QString>
#include <functional>
#include <stdexcept>

// Raised when a field text is not a number: "'<text>' is not a valid integer value".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a 32-bit integer from decimal text, or hexadecimal text with "0x" (also "x" or "$",
// as the VCL conversion takes them), an optional sign first, leading blanks allowed.
// Hexadecimal up to 0xFFFFFFFF wraps into the negative range. Throws ConversionError for
// anything else.
int StrToInt(const QString& text);

// Runs an event handler; whatever std::exception it throws is shown with
// ShowApplicationError (anything else as "Unknown exception"); nothing escapes into the
// event loop.
void Guarded(const std::function<void()>& handler);
