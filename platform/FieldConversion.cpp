/*
 * Parses a field text in one pass (blanks, sign, prefix, digits) and throws at the first thing
 * that does not fit; Guarded, put around a handler, turns that exception into an error box.
 */
#include "FieldConversion.h"

#include "Dialogs.h"

namespace {

[[noreturn]] void NotAnInteger(const QString& text) {
    throw ConversionError(QString("'%1' is not a valid integer value").arg(text).toStdString());
}

int DigitValue(QChar c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c.unicode() - '0';
    else if (c >= 'a' && c <= 'f') value = c.unicode() - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c.unicode() - 'A' + 10;
    // An unknown character stays -1, and a digit too large for the base becomes -1: 'a' is 10 in
    // base 16 but refused in base 10.
    return value < base ? value : -1;
}

}  // namespace

int StrToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Hexadecimal prefixes of the VCL conversion: "0x", "x" and "$" (any letter case).
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    }
    // Refuses empty or blank text, a lone sign and a bare prefix such as "0x".
    if (i == text.size()) NotAnInteger(text);
    // Decimal must fit a signed 32-bit value; hexadecimal may use all 32 bits.
    const qint64 limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        int digit = DigitValue(text[i], base);
        if (digit < 0) NotAnInteger(text);
        value = value * base + digit;
        // Checked after each digit, so value stays small enough that the next 64-bit
        // multiplication cannot overflow.
        if (value > limit) NotAnInteger(text);
    }
    auto bits = static_cast<quint32>(value);
    // Negated as unsigned, where wrapping is defined: "-2147483648" gives bits 0x80000000, which
    // negates to itself.
    return static_cast<int>(negative ? 0u - bits : bits);
}

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromStdString(e.what()));
    } catch (...) {
        ShowApplicationError("Unknown exception");
    }
}
