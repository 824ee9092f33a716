// The date function through which SQLite texts compare a stored date with a day as Oracle does.
#include "platform/sqlite/SqliteDateFunctions.h"

#include "platform/system/Error.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <string_view>

namespace nuvexo {

namespace {

// SQLite's date functions cover the years 0000 to 9999: Julian days 0 to just before 5373484.5.
constexpr double kLastJulianDay = 5373484.5;
constexpr std::int64_t kMillisecondsPerDay = 86400000;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number that the digits of text[from, from + count) spell; -1 when one is not a digit.
int digits(std::string_view text, std::size_t from, std::size_t count)
{
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The Julian day number of the noon of a day of the proleptic Gregorian calendar.
std::int64_t julianDayNumber(int year, int month, int day)
{
    const int a = (14 - month) / 12;
    const std::int64_t y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// A Julian day number written as plain digits with an optional fraction, as SQLite writes a
// REAL into a TEXT column.
std::optional<double> julianDayNumberText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == 0 || i > 7)
        return std::nullopt;
    if (i < text.size()) {
        if (text[i] != '.' || i + 1 == text.size())
            return std::nullopt;
        for (std::size_t f = i + 1; f < text.size(); ++f)
            if (!isDigit(text[f]))
                return std::nullopt;
    }
    double value = 0; // from_chars, unlike strtod, ignores the locale's decimal separator
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value < kLastJulianDay ? std::optional<double>(value) : std::nullopt;
}

// The Julian day of a text in one of the date forms, or of a Julian day number written out.
std::optional<double> julianDayOfText(std::string_view text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return julianDayNumberText(text);
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    std::int64_t milliseconds = 0;
    if (text.size() > 10) {
        if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
            return std::nullopt;
        const int hour = digits(text, 11, 2);
        const int minute = digits(text, 14, 2);
        const int second = digits(text, 17, 2);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return std::nullopt;
        // The seconds with their fraction, rounded to the millisecond, worked out as julianday()
        // works them out, so that both agree on every such text.
        double fractionDigits = 0;
        double scale = 1;
        if (text.size() > 19) {
            if (text[19] != '.' || text.size() == 20)
                return std::nullopt;
            for (std::size_t i = 20; i < text.size(); ++i) {
                if (!isDigit(text[i]))
                    return std::nullopt;
                fractionDigits = fractionDigits * 10 + (text[i] - '0');
                scale *= 10;
            }
        }
        // Hundreds of fraction digits overflow both to infinity: no moment, rather than NaN made an integer.
        const double seconds = second + fractionDigits / scale;
        if (!std::isfinite(seconds))
            return std::nullopt;
        milliseconds = (hour * 60 + minute) * std::int64_t(60000) + static_cast<std::int64_t>(seconds * 1000 + 0.5);
    }
    const std::int64_t total =
        julianDayNumber(year, month, day) * kMillisecondsPerDay - kMillisecondsPerDay / 2 + milliseconds;
    return static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
}

std::optional<double> julianDayOfNumber(double value)
{
    if (!std::isfinite(value) || value < 0 || value >= kLastJulianDay)
        return std::nullopt;
    return value;
}

void dateJulianDay(sqlite3_context* context, int, sqlite3_value** argv)
{
    std::optional<double> day;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        day = julianDayOfNumber(sqlite3_value_double(argv[0]));
        break;
    case SQLITE_TEXT:
        day = julianDayOfText(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                               static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
        break;
    default: // NULL, and a BLOB is no date
        break;
    }
    if (day)
        sqlite3_result_double(context, *day);
    else
        sqlite3_result_null(context);
}

} // namespace

void RegisterDateFunctions(sqlite3* db)
{
    if (sqlite3_create_function_v2(db, "NVX_DATE_JD", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, dateJulianDay,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace nuvexo
