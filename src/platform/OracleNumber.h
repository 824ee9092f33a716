#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvexo {

// A number as Oracle's NUMBER holds it: exact decimal with at most 38 significant digits,
// results rounded half away from zero. Faults throw Error with Oracle's message.
class OracleNumber {
public:
    static constexpr int kDigits = 38;

    OracleNumber() = default; // zero

    static OracleNumber FromInteger(std::int64_t value);
    // The shortest decimal that reads back as the same double, which is what the value was
    // written as before it was stored in binary.
    static OracleNumber FromDouble(double value);
    // Oracle's reading of a text as a number: blanks around it, sign, digits with one point,
    // exponent; nullopt for any other text.
    static std::optional<OracleNumber> Parse(std::string_view text);

    bool IsZero() const { return coefficient_ == 0 && digits_.empty(); }

    // The same value with its digits held as a string, which sends every operation on it down the
    // digit-by-digit arithmetic that values of more than 18 digits take; for comparing the two.
    OracleNumber WithDigitString() const;
    friend bool operator==(const OracleNumber& a, const OracleNumber& b);

    OracleNumber operator-() const;
    friend OracleNumber operator+(const OracleNumber& a, const OracleNumber& b);
    friend OracleNumber operator-(const OracleNumber& a, const OracleNumber& b) { return a + -b; }
    friend OracleNumber operator*(const OracleNumber& a, const OracleNumber& b);
    friend OracleNumber operator/(const OracleNumber& a, const OracleNumber& b);

    OracleNumber Rounded(int places) const; // ROUND(x, places)

    std::optional<std::int64_t> ToInteger() const; // when integral and within 64 bits
    double ToDouble() const;                       // the nearest double
    std::string ToText() const;                    // as TO_CHAR gives it

private:
    OracleNumber(bool negative, std::string digits, int exponent);
    // magnitude * 10^exponent, rounded to kDigits like the digit strings.
    static OracleNumber FromMagnitude(bool negative, unsigned __int128 magnitude, int exponent);

    bool IsSmall() const { return digits_.empty(); }
    int Length() const; // significant digits
    int Top() const { return exponent_ + Length() - 1; } // power of the leading digit
    std::string Digits() const;

    // value = (negative ? -1 : 1) * significand * 10^exponent, the significand without trailing
    // zeros. Up to 18 digits it is coefficient_ and digits_ is empty (zero: both); beyond, or after
    // WithDigitString, digits_ holds it without leading zeros and coefficient_ is 0.
    bool negative_ = false;
    std::uint64_t coefficient_ = 0;
    std::string digits_;
    int exponent_ = 0;
};

} // namespace nuvexo
