// The one text every output gives a number: up to 15 significant digits, in the user's or a given separator.
#include "platform/numbers/NumberText.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace nuvexo {

namespace {

// The significant digits of a finite, non-zero magnitude as the general format shows them, and the
// power of ten of the first one.
struct SignificantDigits {
    char digits[18];
    int count = 0;
    int exponent = 0;
};

// The exact value first rounded to 18 significant digits (nearest, ties to even, as printf's "%.17e"
// rounds), then cut to 15, rounding up when the 16th of those 18 digits is 5 or more: a tie at the
// 16th digit, or a value just below one, goes away from zero. Trailing zeros are dropped.
SignificantDigits significantDigits(double magnitude)
{
    char scientific[40];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, magnitude, std::chars_format::scientific, 17).ptr;
    SignificantDigits result;
    char* const digits = result.digits;
    int count = 0;
    const char* p = scientific;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    std::from_chars(p + 1 + (p[1] == '+'), end, result.exponent);
    count = 15;
    if (digits[15] >= '5') {
        int at = 14;
        while (at >= 0 && digits[at] == '9')
            digits[at--] = '0';
        if (at >= 0) {
            ++digits[at];
        } else { // 99..9 carried into a new leading digit
            digits[0] = '1';
            ++result.exponent;
        }
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    result.count = count;
    return result;
}

// The digits laid out in plain or scientific notation, with the given separator. The text is built in
// one buffer, as the export formats every number of the snapshot.
QString layOut(bool negative, const SignificantDigits& significant, const QString& decimalSeparator)
{
    const char* const digits = significant.digits;
    const int count = significant.count;
    const int exponent = significant.exponent;
    char text[48];
    int length = 0;
    int separatorAt = -1;
    const auto put = [&](char c) { text[length++] = c; };
    if (negative)
        put('-');
    if (exponent < -5 || exponent >= 15) {
        put(digits[0]);
        if (count > 1) {
            separatorAt = length;
            put('.');
            for (int i = 1; i < count; ++i)
                put(digits[i]);
        }
        put('E');
        length = static_cast<int>(std::to_chars(text + length, text + sizeof text, exponent).ptr - text);
    } else if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i)
            put(i < count ? digits[i] : '0');
        if (count > exponent + 1) {
            separatorAt = length;
            put('.');
            for (int i = exponent + 1; i < count; ++i)
                put(digits[i]);
        }
    } else {
        put('0');
        separatorAt = length;
        put('.');
        for (int i = 0; i < -exponent - 1; ++i)
            put('0');
        for (int i = 0; i < count; ++i)
            put(digits[i]);
    }

    if (separatorAt < 0)
        return QString::fromLatin1(text, length);
    QString result;
    result.reserve(length + decimalSeparator.size());
    result.append(QLatin1String(text, separatorAt));
    result.append(decimalSeparator);
    result.append(QLatin1String(text + separatorAt + 1, length - separatorAt - 1));
    return result;
}

} // namespace

QString FormatFloatGeneral(double value, const QString& decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    return layOut(value < 0, significantDigits(std::fabs(value)), decimalSeparator);
}

QString UserDecimalSeparator()
{
    return QLocale().decimalPoint();
}

} // namespace nuvexo
