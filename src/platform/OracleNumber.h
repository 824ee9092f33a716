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

    bool IsZero() const { return digits_.empty(); }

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
    int Top() const { return exponent_ + static_cast<int>(digits_.size()) - 1; } // power of the leading digit

    // value = (negative ? -1 : 1) * digits * 10^exponent; digits hold no leading or trailing
    // zeros and are empty for zero.
    bool negative_ = false;
    std::string digits_;
    int exponent_ = 0;
};

} // namespace nuvexo
