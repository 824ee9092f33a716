#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvexo {

// A number as Oracle's NUMBER holds it: exact decimal with at most 38 significant digits,
// results rounded half away from zero, magnitudes from 1E-130 to below 1E126. Faults throw Error
// with Oracle's message: a value beyond the range "ORA-01426: numeric overflow"; one below it
// becomes 0.
class OracleNumber {
public:
    static constexpr int kDigits = 38;
    static constexpr int kLargestPower = 125; // of the leading digit
    static constexpr int kSmallestPower = -130;

    OracleNumber() = default; // zero

    static OracleNumber FromInteger(std::int64_t value);
    // The shortest decimal that reads back as the same double, which is what the value was
    // written as before it was stored in binary.
    static OracleNumber FromDouble(double value);
    // Oracle's reading of a text as a number: blanks around it, sign, digits with one point,
    // exponent; nullopt for any other text.
    static std::optional<OracleNumber> Parse(std::string_view text);

    // The value exactly, in kPackedBytes bytes (sign, exponent, the significand's 128 bits), for
    // handing it from one computation to the next without a detour through a double or a text;
    // Unpack reads back only what Pack wrote.
    static constexpr std::size_t kPackedBytes = 1 + 4 + 16;
    std::size_t Pack(char* out) const;
    static std::optional<OracleNumber> Unpack(std::string_view bytes);

    bool IsZero() const { return coefficient_ == 0 && digits_.empty(); }
    int SignificantDigits() const { return significandLength(); }

    OracleNumber operator-() const;
    friend OracleNumber operator+(const OracleNumber& a, const OracleNumber& b);
    friend OracleNumber operator-(const OracleNumber& a, const OracleNumber& b) { return a + -b; }
    friend OracleNumber operator*(const OracleNumber& a, const OracleNumber& b);
    friend OracleNumber operator/(const OracleNumber& a, const OracleNumber& b);

    OracleNumber Rounded(int places) const; // ROUND(x, places)

    std::optional<std::int64_t> ToInteger() const; // when integral and within 64 bits
    double ToDouble() const;                       // the nearest double
    std::string ToText() const;                    // as TO_CHAR gives it
    // Every significant digit and the power of ten ("-12345E-3"), which Parse reads back as this
    // number, where TO_CHAR's forty characters would round a long one.
    std::string ExactText() const;

private:
    friend struct OracleNumberProbe; // the tests' view of the two significand forms

    using Significand = unsigned __int128;

    OracleNumber(bool negative, std::string digits, int exponent);
    // magnitude * 10^exponent, rounded to kDigits like the digit strings.
    static OracleNumber fromMagnitude(bool negative, Significand magnitude, int exponent);

    bool isSmall() const { return digits_.empty(); }                         // held in 128 bits, not as a digit string
    int significandLength() const;                                           // significant digits
    int leadingPower() const { return exponent_ + significandLength() - 1; } // power of the leading digit
    std::string digitString() const;
    void keepInRange(); // throws beyond the range, becomes zero below it

    // value = (negative ? -1 : 1) * significand * 10^exponent, the significand without trailing
    // zeros. Its 38 digits always fit 128 bits, so every result is held as coefficient_ with
    // digits_ empty (zero: coefficient_ 0). Operations whose intermediate values fit 128 bits work
    // there; the others (a product of two long significands, a divisor beyond 64 bits, a sum of far
    // apart magnitudes) take the digit-by-digit arithmetic on strings, which the tests also force
    // by holding an operand in digits_ (without leading zeros, coefficient_ 0). Every operation
    // gives the same result on either form.
    bool negative_ = false;
    Significand coefficient_ = 0;
    std::string digits_;
    int exponent_ = 0;
};

// The nearest double to a number in Oracle's own NUMBER format: an exponent byte and up to 20
// base-100 digits, the bytes that follow the length byte of an SQLT_VNU value; nullopt for bytes
// that hold no NUMBER.
std::optional<double> NumberBytesToDouble(const unsigned char* bytes, std::size_t size);

} // namespace nuvexo
