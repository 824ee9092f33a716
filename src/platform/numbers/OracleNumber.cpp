// Oracle's NUMBER arithmetic, exact to 38 digits, with its rounding, range and errors.
#include "platform/numbers/OracleNumber.h"

#include "platform/numbers/DecimalDigits.h"
#include "platform/system/Error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace nuvexo {

namespace {

// Far beyond any double; keeps exponent arithmetic of odd texts from overflowing an int.
constexpr int kExponentLimit = 1'000'000;

// Digits that every 64-bit value holds: the long division's step.
constexpr int kStepDigits = 18;

using Wide = unsigned __int128;
// Significands up to this divide and shed their zeros in 64-bit steps, much cheaper than 128-bit ones.
constexpr Wide kMax64 = UINT64_MAX;

constexpr auto kPowers = [] {
    std::array<Wide, OracleNumber::kDigits + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

int digitCount(Wide value)
{
    if (value == 0)
        return 0;
    const auto high = static_cast<std::uint64_t>(value >> 64);
    const int bits =
        high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(value));
    // bits * log10(2), which is the count or one more than it.
    const int guess = bits * 1233 >> 12;
    return guess + (value >= kPowers[guess] ? 1 : 0);
}

// The largest power of ten that a double holds exactly.
constexpr int kExactDoublePower = 22;
constexpr auto kDoublePowers = [] {
    std::array<double, kExactDoublePower + 1> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// value < 10^38, in two halves of at most 19 digits.
std::string wideToDigits(Wide value)
{
    constexpr Wide kHalf = kPowers[19];
    char text[OracleNumber::kDigits];
    char* end = text;
    if (const auto high = static_cast<std::uint64_t>(value / kHalf); high != 0) {
        end = std::to_chars(text, text + sizeof text, high).ptr;
        const auto low = static_cast<std::uint64_t>(value % kHalf);
        char* const lowEnd = std::to_chars(end, text + sizeof text, low).ptr;
        const auto written = lowEnd - end;
        std::copy_backward(end, lowEnd, end + 19);
        std::fill(end, end + (19 - written), '0');
        end += 19;
    } else {
        end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(value)).ptr;
    }
    return std::string(text, end);
}

// The digits of a significand of at most kDigits digits.
Wide digitsToWide(std::string_view digits)
{
    Wide value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<unsigned>(digit - '0');
    return value;
}

[[noreturn]] void ThrowOverflow()
{
    throw Error(QStringLiteral("ORA-01426: numeric overflow"));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

OracleNumber::OracleNumber(bool negative, std::string digits, int exponent)
{
    digits = decimal::WithoutLeadingZeros(std::move(digits));
    exponent += decimal::Round(digits, kDigits);
    const auto last = digits.find_last_not_of('0');
    if (last == std::string::npos)
        return; // zero
    exponent += static_cast<int>(digits.size() - 1 - last);
    digits.resize(last + 1);
    negative_ = negative;
    exponent_ = exponent;
    coefficient_ = digitsToWide(digits);
    keepInRange();
}

OracleNumber OracleNumber::fromMagnitude(bool negative, Wide magnitude, int exponent)
{
    if (magnitude == 0)
        return {};
    const int length = digitCount(magnitude);
    if (length > kDigits) {
        const Wide unit = kPowers[length - kDigits];
        const bool up = magnitude % unit >= unit / 2; // the first digit dropped decides
        magnitude = magnitude / unit + (up ? 1 : 0);
        exponent += length - kDigits;
    }
    while (magnitude > kMax64 && magnitude % 10 == 0) {
        magnitude /= 10;
        ++exponent;
    }
    if (magnitude <= kMax64) {
        auto small = static_cast<std::uint64_t>(magnitude);
        while (small % 10 == 0) {
            small /= 10;
            ++exponent;
        }
        magnitude = small;
    }
    OracleNumber number;
    number.negative_ = negative;
    number.coefficient_ = magnitude;
    number.exponent_ = exponent;
    number.keepInRange();
    return number;
}

void OracleNumber::keepInRange()
{
    if (IsZero())
        return;
    if (leadingPower() > kLargestPower)
        ThrowOverflow();
    if (leadingPower() < kSmallestPower)
        *this = OracleNumber();
}

int OracleNumber::significandLength() const
{
    return isSmall() ? digitCount(coefficient_) : static_cast<int>(digits_.size());
}

std::string OracleNumber::digitString() const
{
    if (!isSmall())
        return digits_;
    return coefficient_ == 0 ? std::string() : wideToDigits(coefficient_);
}

OracleNumber OracleNumber::FromInteger(std::int64_t value)
{
    const bool negative = value < 0;
    // Through unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    return fromMagnitude(negative, magnitude, 0);
}

namespace {

// The decimal of at most 15 significant digits that reads as the double, when there is one, as
// for money, percentages and quantities: its significand and power of ten. Two such decimals
// never read as the same double, so it is also the value of the double's shortest digits.
std::optional<std::pair<std::uint64_t, int>> shortDecimalOf(double magnitude)
{
    constexpr double kFifteenDigits = 1e15;
    if (!(magnitude >= 1e-7 && magnitude < kFifteenDigits))
        return std::nullopt;
    for (int places = 0; places <= kExactDoublePower; ++places) {
        const double scaled = magnitude * kDoublePowers[places];
        if (scaled >= kFifteenDigits)
            break;
        // Both exact as doubles, so the one division rounds to the nearest double, as reading the
        // digits would.
        const double whole = std::nearbyint(scaled);
        if (whole / kDoublePowers[places] == magnitude)
            return std::pair(static_cast<std::uint64_t>(whole), -places);
    }
    return std::nullopt;
}

} // namespace

OracleNumber OracleNumber::FromDouble(double value)
{
    if (!std::isfinite(value))
        ThrowOverflow();
    if (value == 0)
        return {};
    if (const auto decimal = shortDecimalOf(std::fabs(value)))
        return fromMagnitude(value < 0, decimal->first, decimal->second);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return *Parse(std::string_view(text, end - text));
}

std::optional<OracleNumber> OracleNumber::Parse(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    char digits[kDigits + 1];
    int count = 0;
    int exponent = 0;
    bool point = false;
    bool anyDigit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (count == 0 && c == '0') {
                if (point)
                    --exponent;
                continue;
            }
            // One digit beyond those kept decides the rounding; further integer digits still
            // scale the value.
            if (count <= kDigits) {
                digits[count++] = c;
                if (point)
                    --exponent;
            } else if (!point) {
                ++exponent;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E')
            return std::nullopt;
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        if (at == text.size())
            return std::nullopt;
        long long power = 0;
        for (; at < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9')
                return std::nullopt;
            power = std::min<long long>(power * 10 + (text[at] - '0'), kExponentLimit);
        }
        exponent += static_cast<int>(negativeExponent ? -power : power);
    }
    exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
    if (count > kDigits)
        return OracleNumber(negative, std::string(digits, count), exponent);
    return fromMagnitude(negative, digitsToWide(std::string_view(digits, count)), exponent);
}

std::size_t OracleNumber::Pack(char* out) const
{
    out[0] = negative_ ? '-' : '+';
    const auto exponent = static_cast<std::int32_t>(exponent_);
    std::memcpy(out + 1, &exponent, sizeof exponent);
    const Wide significand = isSmall() ? coefficient_ : digitsToWide(digits_);
    std::memcpy(out + 1 + sizeof exponent, &significand, sizeof significand);
    return kPackedBytes;
}

std::optional<OracleNumber> OracleNumber::Unpack(std::string_view bytes)
{
    if (bytes.size() != kPackedBytes || (bytes[0] != '+' && bytes[0] != '-'))
        return std::nullopt;
    std::int32_t exponent = 0;
    std::memcpy(&exponent, bytes.data() + 1, sizeof exponent);
    Wide significand = 0;
    std::memcpy(&significand, bytes.data() + 1 + sizeof exponent, sizeof significand);
    if (significand == 0)
        return bytes[0] == '+' && exponent == 0 ? std::optional<OracleNumber>(OracleNumber()) : std::nullopt;
    if (significand >= kPowers[kDigits] || significand % 10 == 0)
        return std::nullopt;
    const int top = exponent + digitCount(significand) - 1;
    if (exponent < -kExponentLimit || top > kLargestPower || top < kSmallestPower)
        return std::nullopt;
    OracleNumber number;
    number.negative_ = bytes[0] == '-';
    number.exponent_ = exponent;
    number.coefficient_ = significand;
    return number;
}

OracleNumber OracleNumber::operator-() const
{
    OracleNumber negated = *this;
    negated.negative_ = !IsZero() && !negative_;
    return negated;
}

OracleNumber operator+(const OracleNumber& a, const OracleNumber& b)
{
    if (a.IsZero())
        return b;
    if (b.IsZero())
        return a;
    // An operand wholly below the last digit that the other keeps cannot change its rounding.
    if (a.leadingPower() - b.leadingPower() > OracleNumber::kDigits + 2)
        return a;
    if (b.leadingPower() - a.leadingPower() > OracleNumber::kDigits + 2)
        return b;

    const int exponent = std::min(a.exponent_, b.exponent_);
    const int shiftA = a.exponent_ - exponent;
    const int shiftB = b.exponent_ - exponent;
    // Both aligned significands below 10^38: their sum, below 2 * 10^38, fits 128 bits.
    if (a.isSmall() && b.isSmall() && digitCount(a.coefficient_) + shiftA <= OracleNumber::kDigits &&
        digitCount(b.coefficient_) + shiftB <= OracleNumber::kDigits) {
        const Wide x = a.coefficient_ * kPowers[shiftA];
        const Wide y = b.coefficient_ * kPowers[shiftB];
        if (a.negative_ == b.negative_)
            return OracleNumber::fromMagnitude(a.negative_, x + y, exponent);
        if (x == y)
            return {};
        return x > y ? OracleNumber::fromMagnitude(a.negative_, x - y, exponent)
                     : OracleNumber::fromMagnitude(b.negative_, y - x, exponent);
    }
    const std::string x = a.digitString() + std::string(shiftA, '0');
    const std::string y = b.digitString() + std::string(shiftB, '0');
    if (a.negative_ == b.negative_)
        return OracleNumber(a.negative_, decimal::Add(x, y), exponent);
    const int order = decimal::Compare(x, y);
    if (order == 0)
        return {};
    return order > 0 ? OracleNumber(a.negative_, decimal::Subtract(x, y), exponent)
                     : OracleNumber(b.negative_, decimal::Subtract(y, x), exponent);
}

OracleNumber operator*(const OracleNumber& a, const OracleNumber& b)
{
    if (a.IsZero() || b.IsZero())
        return {};
    const bool negative = a.negative_ != b.negative_;
    Wide product = 0;
    if (a.isSmall() && b.isSmall() && !__builtin_mul_overflow(a.coefficient_, b.coefficient_, &product))
        return OracleNumber::fromMagnitude(negative, product, a.exponent_ + b.exponent_);
    return OracleNumber(negative, decimal::Multiply(a.digitString(), b.digitString()), a.exponent_ + b.exponent_);
}

OracleNumber operator/(const OracleNumber& a, const OracleNumber& b)
{
    if (b.IsZero())
        throw Error(QStringLiteral("ORA-01476: divisor is equal to zero"));
    if (a.IsZero())
        return {};
    const bool negative = a.negative_ != b.negative_;
    // A power of ten, as in every percentage: the quotient is exact, only the exponent moves.
    if (b.isSmall() ? b.coefficient_ == 1 : b.digits_ == "1") {
        if (!a.isSmall())
            return OracleNumber(negative, a.digits_, a.exponent_ - b.exponent_);
        OracleNumber quotient = a;
        quotient.negative_ = negative;
        quotient.exponent_ = a.exponent_ - b.exponent_;
        quotient.keepInRange();
        return quotient;
    }
    if (a.isSmall() && b.isSmall() && b.coefficient_ <= kMax64) {
        // Long division in steps of up to 18 digits until the quotient is exact or has all the
        // digits kept; the remainder then rounds it, half away from zero. A remainder below the
        // 64-bit divisor times 10^18 stays within 128 bits.
        const auto divisor = static_cast<std::uint64_t>(b.coefficient_);
        Wide quotient = 0;
        std::uint64_t remainder = 0;
        if (a.coefficient_ <= kMax64) {
            quotient = static_cast<std::uint64_t>(a.coefficient_) / divisor;
            remainder = static_cast<std::uint64_t>(a.coefficient_) % divisor;
        } else {
            quotient = a.coefficient_ / divisor;
            remainder = static_cast<std::uint64_t>(a.coefficient_ % divisor);
        }
        int exponent = a.exponent_ - b.exponent_;
        int length = digitCount(quotient);
        while (remainder != 0 && length < OracleNumber::kDigits) {
            const int step = std::min(OracleNumber::kDigits - length, kStepDigits);
            const Wide widened = remainder * kPowers[step]; // below 10^36
            quotient = quotient * kPowers[step] + widened / divisor;
            remainder = static_cast<std::uint64_t>(widened % divisor);
            exponent -= step;
            length = digitCount(quotient);
        }
        if (remainder != 0 && remainder >= divisor - remainder)
            ++quotient;
        return OracleNumber::fromMagnitude(negative, quotient, exponent);
    }
    // Enough zeros after the dividend for a quotient of more digits than are kept, so that the
    // first dropped digit decides the rounding.
    const std::string dividend = a.digitString();
    const std::string divisor = b.digitString();
    const int scale =
        std::max(0, OracleNumber::kDigits + 3 + static_cast<int>(divisor.size()) - static_cast<int>(dividend.size()));
    return OracleNumber(negative, decimal::Divide(dividend + std::string(scale, '0'), divisor),
                        a.exponent_ - b.exponent_ - scale);
}

OracleNumber OracleNumber::Rounded(int places) const
{
    if (IsZero() || exponent_ >= -places)
        return *this;
    // Keep the digits down to the power -places; the first digit dropped decides.
    const int keep = significandLength() - (-places - exponent_);
    if (keep < 0)
        return {};
    if (isSmall()) {
        const Wide unit = kPowers[significandLength() - keep];
        const bool up = coefficient_ % unit >= unit / 2;
        return fromMagnitude(negative_, coefficient_ / unit + (up ? 1 : 0), -places);
    }
    std::string digits = "0" + digits_; // room for the carry, and for keep == 0
    decimal::Round(digits, keep + 1);
    return OracleNumber(negative_, std::move(digits), -places);
}

std::optional<std::int64_t> OracleNumber::ToInteger() const
{
    if (IsZero())
        return 0;
    if (exponent_ < 0 || leadingPower() > 18)
        return std::nullopt;
    auto magnitude = static_cast<__int128>(coefficient_);
    for (const char digit : digits_)
        magnitude = magnitude * 10 + (digit - '0');
    magnitude *= kPowers[exponent_];
    const __int128 value = negative_ ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

namespace {

// digits * 10^exponent, the digits at most 40, rounded once to the nearest double.
double nearestDouble(bool negative, std::string_view digits, int exponent)
{
    char text[1 + 40 + 1 + 12];
    char* at = text;
    if (negative)
        *at++ = '-';
    at = std::copy_n(digits.data(), std::min<std::size_t>(digits.size(), 40), at);
    *at++ = 'e';
    at = std::to_chars(at, text + sizeof text, exponent).ptr;
    double value = 0;
    std::from_chars(text, at, value);
    return value;
}

// The same for a 64-bit significand. When it and the power of ten are exact as doubles, one
// division or product rounds to the nearest double, as reading the digits does.
double nearestDouble(bool negative, std::uint64_t significand, int exponent)
{
    if (significand <= (std::uint64_t{1} << 53) && std::abs(exponent) <= kExactDoublePower) {
        const auto exact = static_cast<double>(significand);
        const double value = exponent < 0 ? exact / kDoublePowers[-exponent] : exact * kDoublePowers[exponent];
        return negative ? -value : value;
    }
    char digits[20];
    const char* const end = std::to_chars(digits, digits + sizeof digits, significand).ptr;
    return nearestDouble(negative, std::string_view(digits, static_cast<std::size_t>(end - digits)), exponent);
}

} // namespace

double OracleNumber::ToDouble() const
{
    // Within NUMBER's range, far inside the double's.
    if (isSmall() && coefficient_ <= kMax64)
        return nearestDouble(negative_, static_cast<std::uint64_t>(coefficient_), exponent_);
    return nearestDouble(negative_, std::string_view(digitString()), exponent_);
}

std::optional<double> NumberBytesToDouble(const unsigned char* bytes, std::size_t size)
{
    constexpr std::size_t kMostDigits = 20;
    if (size == 0 || size > 1 + kMostDigits + 1)
        return std::nullopt;
    const unsigned exponentByte = bytes[0];
    if (exponentByte == 0x80 && size == 1)
        return 0.0;
    // Infinities, which only a conversion from a binary double stores.
    if (exponentByte == 0xFF && size == 2 && bytes[1] == 101)
        return std::numeric_limits<double>::infinity();
    if (exponentByte == 0 && size == 1)
        return -std::numeric_limits<double>::infinity();

    // A positive value holds each base-100 digit plus one, a negative one 101 minus it, followed
    // by 102 when it has fewer than 20 digits.
    const bool negative = (exponentByte & 0x80) == 0;
    const int power = negative ? 62 - static_cast<int>(exponentByte) : static_cast<int>(exponentByte) - 193;
    std::size_t count = size - 1;
    if (negative && count > 0 && bytes[size - 1] == 102)
        --count;
    if (count == 0 || count > kMostDigits)
        return std::nullopt;
    char digits[2 * kMostDigits];
    std::uint64_t significand = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int byte = bytes[1 + i];
        const int digit = negative ? 101 - byte : byte - 1;
        if (digit < 0 || digit > 99)
            return std::nullopt;
        digits[2 * i] = static_cast<char>('0' + digit / 10);
        digits[2 * i + 1] = static_cast<char>('0' + digit % 10);
        significand = significand * 100 + static_cast<std::uint64_t>(digit);
    }
    // The last base-100 digit stands for 100^(power - count + 1).
    const int exponent = 2 * (power - static_cast<int>(count) + 1);
    if (count <= 9) // below 10^18
        return nearestDouble(negative, significand, exponent);
    return nearestDouble(negative, std::string_view(digits, 2 * count), exponent);
}

std::string OracleNumber::ExactText() const
{
    if (IsZero())
        return "0";
    std::string text = negative_ ? "-" : "";
    text += digitString();
    text += 'E';
    text += std::to_string(exponent_);
    return text;
}

std::string OracleNumber::ToText() const
{
    // TO_CHAR writes a number in at most 40 characters: positional where it fits, otherwise in
    // scientific notation with as many digits as fit.
    constexpr std::size_t kWidth = 40;
    if (IsZero())
        return "0";
    const std::string sign = negative_ ? "-" : "";
    const std::string digits = digitString();
    const int length = static_cast<int>(digits.size());
    constexpr int kReach = static_cast<int>(kWidth);
    if (leadingPower() < kReach && leadingPower() > -kReach) {
        std::string text;
        if (exponent_ >= 0)
            text = digits + std::string(exponent_, '0');
        else if (-exponent_ < length)
            text = digits.substr(0, length + exponent_) + "." + digits.substr(length + exponent_);
        else
            text = "." + std::string(-exponent_ - length, '0') + digits;
        if (sign.size() + text.size() <= kWidth)
            return sign + text;
    }

    // A carry turns the mantissa into a lone 1, so the exponent's width before it is enough.
    const std::string width = std::to_string(std::abs(leadingPower()));
    const int room = static_cast<int>(kWidth - sign.size() - std::max<std::size_t>(width.size(), 2) - 3);
    std::string mantissa = digits;
    int top = leadingPower();
    if (decimal::Round(mantissa, room) > 0 && static_cast<int>(mantissa.size()) > room)
        ++top; // 99..9 carried into a new leading digit
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    std::string power = std::to_string(std::abs(top));
    if (power.size() < 2)
        power.insert(0, "0");
    std::string scientific = sign + mantissa.substr(0, 1);
    if (mantissa.size() > 1)
        scientific += "." + mantissa.substr(1);
    return scientific + (top < 0 ? "E-" : "E+") + power;
}

} // namespace nuvexo
