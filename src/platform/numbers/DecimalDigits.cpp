// Arithmetic on strings of decimal digits, for exact significands too long for the machine's integers.
#include "platform/numbers/DecimalDigits.h"

#include <algorithm>
#include <vector>

namespace nuvexo::decimal {

// Zero, in whatever length, comes out as empty text, which Compare then ranks below every other
// number.
std::string WithoutLeadingZeros(std::string digits)
{
    const auto first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    return digits;
}

int Compare(const std::string& a, const std::string& b)
{
    // Length decides first, so both operands must come without leading zeros: "10" is above "9",
    // but "010" would also rank above "99".
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
}

std::string Add(const std::string& a, const std::string& b)
{
    std::string sum;
    int carry = 0;
    // A carry left after the longer operand adds one more digit: "99" and "1" give "100".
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

// Needs a not less than b, since a borrow left at the end is dropped. Equal operands give empty
// text.
std::string Subtract(const std::string& a, const std::string& b)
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

// The product keeps a.size() + b.size() digits, leading zeros included: "12" by "3" gives "036".
std::string Multiply(const std::string& a, const std::string& b)
{
    std::vector<int> product(a.size() + b.size(), 0);
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;) {
            const int cell = product[i + j + 1] + (a[i] - '0') * (b[j] - '0');
            product[i + j + 1] = cell % 10;
            // This cell may pass 9 until the next j reduces it; at j = 0 it was still 0, so it
            // ends as one digit.
            product[i + j] += cell / 10;
        }
    std::string digits;
    digits.reserve(product.size());
    for (const int digit : product)
        digits.push_back(static_cast<char>('0' + digit));
    return digits;
}

// Long division, the remainder dropped; the quotient is as long as the dividend: "144" by "12"
// gives "012". A zero divisor would loop forever.
std::string Divide(const std::string& dividend, const std::string& divisor)
{
    std::string quotient;
    std::string remainder;
    for (const char digit : dividend) {
        remainder = WithoutLeadingZeros(remainder + digit);
        char count = '0';
        // The remainder was below the divisor before this digit joined it, so at most nine
        // subtractions follow.
        while (Compare(remainder, divisor) >= 0) {
            remainder = Subtract(remainder, divisor);
            ++count;
        }
        quotient.push_back(count);
    }
    return quotient;
}

// Rounds half up and returns the count of digits dropped, the power of ten the caller has to make
// up. A carry can leave keep + 1 digits: "996" kept to 2 becomes "100", with 1 returned.
int Round(std::string& digits, int keep)
{
    const int dropped = static_cast<int>(digits.size()) - keep;
    if (dropped <= 0)
        return 0;
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up)
        digits = Add(digits, "1");
    return dropped;
}

} // namespace nuvexo::decimal
