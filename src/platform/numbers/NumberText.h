#pragma once

#include <QString>

namespace nuvexo {

// A float in general format: up to 15 significant digits (the exact value rounded to 18 digits,
// ties to even, then to 15, a 16th digit of 5 or more rounding away from zero), trailing zeros
// and a needless separator dropped, the given decimal separator, no thousands separator, and scientific
// notation ("1,5E-7", "1E20") only below 0.00001 in magnitude or beyond 15 integer digits. Every
// output shows numbers this way: the window, both workbooks and the audit command's reports.
QString FormatFloatGeneral(double value, const QString& decimalSeparator);

// The user's decimal separator (QLocale's default locale, which starts as the system's).
QString UserDecimalSeparator();

} // namespace nuvexo
