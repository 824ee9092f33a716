#include "platform/OracleNumber.h"

#include "platform/Error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace nuvexo {

namespace {

// Far beyond any double; keeps exponent arithmetic of odd texts from overflowing an int.
constexpr int kExponentLimit = 1'000'000;

[[noreturn]] void ThrowOverflow()
{
    throw Error(QStringLiteral("ORA-01426: numeric overflow"));
}

std::string WithoutLeadingZeros(std::string digits)
{
    const auto first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    return digits;
}

// Both operands are digit strings of non-negative integers without leading zeros.
int CompareDigits(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string AddDigits(const std::string& a, const std::string& b)
{
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int digit = carry;
        if (i < a.size())
            digit += a[a.size() - 1 - i] - '0';
        if (i < b.size())
            digit += b[b.size() - 1 - i] - '0';
        sum.push_back(static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return sum;
}

// a >= b
std::string SubtractDigits(const std::string& a, const std::string& b)
{
    std::string difference = a;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int digit = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = digit < 0;
        difference[a.size() - 1 - i] = static_cast<char>('0' + digit + 10 * borrow);
    }
    return WithoutLeadingZeros(std::move(difference));
}

std::string MultiplyDigits(const std::string& a, const std::string& b)
{
    std::vector<int> product(a.size() + b.size(), 0);
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;) {
            const int cell = product[i + j + 1] + (a[i] - '0') * (b[j] - '0');
            product[i + j + 1] = cell % 10;
            product[i + j] += cell / 10;
        }
    std::string digits;
    for (const int digit : product)
        digits.push_back(static_cast<char>('0' + digit));
    return digits;
}

// The quotient digits of the integers dividend / divisor, truncated.
std::string DivideDigits(const std::string& dividend, const std::string& divisor)
{
    std::string quotient;
    std::string remainder;
    for (const char digit : dividend) {
        remainder = WithoutLeadingZeros(remainder + digit);
        char count = '0';
        while (CompareDigits(remainder, divisor) >= 0) {
            remainder = SubtractDigits(remainder, divisor);
            ++count;
        }
        quotient.push_back(count);
    }
    return quotient;
}

// Rounds a digit string to `keep` digits, half away from zero; returns how many digits the
// string lost from its end (the carry of 99..9 adds one in front instead).
int RoundDigits(std::string& digits, int keep)
{
    const int dropped = static_cast<int>(digits.size()) - keep;
    if (dropped <= 0)
        return 0;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up)
        digits = AddDigits(digits, "1");
    return dropped;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

OracleNumber::OracleNumber(bool negative, std::string digits, int exponent)
{
    digits = WithoutLeadingZeros(std::move(digits));
    exponent += RoundDigits(digits, kDigits);
    const auto last = digits.find_last_not_of('0');
    if (last == std::string::npos)
        return; // zero
    exponent += static_cast<int>(digits.size() - 1 - last);
    digits.resize(last + 1);
    negative_ = negative;
    digits_ = std::move(digits);
    exponent_ = exponent;
}

OracleNumber OracleNumber::FromInteger(std::int64_t value)
{
    const bool negative = value < 0;
    // Through unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : value;
    return OracleNumber(negative, std::to_string(magnitude), 0);
}

OracleNumber OracleNumber::FromDouble(double value)
{
    if (!std::isfinite(value))
        ThrowOverflow();
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return *Parse(std::string_view(text, end - text));
}

std::optional<OracleNumber> OracleNumber::Parse(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);

    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::string digits;
    int exponent = 0;
    bool point = false;
    bool anyDigit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (digits.empty() && c == '0') {
                if (point)
                    --exponent;
                continue;
            }
            // One digit beyond those kept decides the rounding; further integer digits still
            // scale the value.
            if (static_cast<int>(digits.size()) <= kDigits) {
                digits.push_back(c);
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
    return OracleNumber(negative, std::move(digits), std::clamp(exponent, -kExponentLimit, kExponentLimit));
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
    if (a.Top() - b.Top() > OracleNumber::kDigits + 2)
        return a;
    if (b.Top() - a.Top() > OracleNumber::kDigits + 2)
        return b;

    const int exponent = std::min(a.exponent_, b.exponent_);
    const std::string x = a.digits_ + std::string(a.exponent_ - exponent, '0');
    const std::string y = b.digits_ + std::string(b.exponent_ - exponent, '0');
    if (a.negative_ == b.negative_)
        return OracleNumber(a.negative_, AddDigits(x, y), exponent);
    const int order = CompareDigits(x, y);
    if (order == 0)
        return {};
    return order > 0 ? OracleNumber(a.negative_, SubtractDigits(x, y), exponent)
                     : OracleNumber(b.negative_, SubtractDigits(y, x), exponent);
}

OracleNumber operator*(const OracleNumber& a, const OracleNumber& b)
{
    if (a.IsZero() || b.IsZero())
        return {};
    return OracleNumber(a.negative_ != b.negative_, MultiplyDigits(a.digits_, b.digits_), a.exponent_ + b.exponent_);
}

OracleNumber operator/(const OracleNumber& a, const OracleNumber& b)
{
    if (b.IsZero())
        throw Error(QStringLiteral("ORA-01476: divisor is equal to zero"));
    if (a.IsZero())
        return {};
    if (b.digits_ == "1") // a power of ten, as in every percentage: the quotient is exact, only the exponent moves
        return OracleNumber(a.negative_ != b.negative_, a.digits_, a.exponent_ - b.exponent_);
    // Enough zeros after the dividend for a quotient of more digits than are kept, so that the
    // first dropped digit decides the rounding.
    const int scale = std::max(0, OracleNumber::kDigits + 3 + static_cast<int>(b.digits_.size()) -
                                      static_cast<int>(a.digits_.size()));
    return OracleNumber(a.negative_ != b.negative_, DivideDigits(a.digits_ + std::string(scale, '0'), b.digits_),
                        a.exponent_ - b.exponent_ - scale);
}

OracleNumber OracleNumber::Rounded(int places) const
{
    if (IsZero() || exponent_ >= -places)
        return *this;
    // Keep the digits down to the power -places; the first digit dropped decides.
    const int keep = static_cast<int>(digits_.size()) - (-places - exponent_);
    if (keep < 0)
        return {};
    std::string digits = "0" + digits_; // room for the carry, and for keep == 0
    RoundDigits(digits, keep + 1);
    return OracleNumber(negative_, std::move(digits), -places);
}

std::optional<std::int64_t> OracleNumber::ToInteger() const
{
    if (IsZero())
        return 0;
    if (exponent_ < 0 || Top() > 18)
        return std::nullopt;
    __int128 magnitude = 0;
    for (const char digit : digits_)
        magnitude = magnitude * 10 + (digit - '0');
    for (int i = 0; i < exponent_; ++i)
        magnitude *= 10;
    const __int128 value = negative_ ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int64_t>::min() || value > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

double OracleNumber::ToDouble() const
{
    if (IsZero())
        return 0.0;
    if (Top() > 309)
        ThrowOverflow();
    if (Top() < -400)
        return 0.0; // below the smallest double, as Oracle drops what is below its own range
    const std::string text = (negative_ ? "-" : "") + digits_ + "e" + std::to_string(exponent_);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (Top() > 0)
            ThrowOverflow();
        return 0.0;
    }
    return value;
}

std::string OracleNumber::ToText() const
{
    // TO_CHAR writes a number in at most 40 characters: positional where it fits, otherwise in
    // scientific notation with as many digits as fit.
    constexpr std::size_t kWidth = 40;
    if (IsZero())
        return "0";
    const std::string sign = negative_ ? "-" : "";
    const int length = static_cast<int>(digits_.size());
    constexpr int kReach = static_cast<int>(kWidth);
    if (Top() < kReach && Top() > -kReach) {
        std::string text;
        if (exponent_ >= 0)
            text = digits_ + std::string(exponent_, '0');
        else if (-exponent_ < length)
            text = digits_.substr(0, length + exponent_) + "." + digits_.substr(length + exponent_);
        else
            text = "." + std::string(-exponent_ - length, '0') + digits_;
        if (sign.size() + text.size() <= kWidth)
            return sign + text;
    }

    // A carry turns the mantissa into a lone 1, so the exponent's width before it is enough.
    const std::string width = std::to_string(std::abs(Top()));
    const int room = static_cast<int>(kWidth - sign.size() - std::max<std::size_t>(width.size(), 2) - 3);
    std::string mantissa = digits_;
    int top = Top();
    if (RoundDigits(mantissa, room) > 0 && static_cast<int>(mantissa.size()) > room)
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
