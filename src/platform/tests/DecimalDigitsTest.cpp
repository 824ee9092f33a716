/*
 * Tests arithmetic on numbers held as strings of decimal digits: fixed cases of carry, borrow and
 * division, then random operands against machine integers, then rounding. The results differ in
 * form, which the expectations depend on: a difference of zero is an empty string, and products
 * and quotients can carry leading zeros that are stripped where only the value counts.
 */
#include "platform/numbers/DecimalDigits.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace nuvexo;

namespace {

TEST(DecimalDigits, CarriesBorrowsAndLongDivision)
{
    struct Case {
        const char* a;
        char operation;
        const char* b;
        const char* expected;
    };
    // Divide gives one digit for each digit of the dividend and drops the remainder: 100 / 7 is
    // 014, with 2 left over. 12345 - 12345 leaves no digits, while 0 + 0 keeps its 0.
    const Case cases[] = {
        {"999", '+', "1", "1000"},
        {"1", '+', "99999999999999999999", "100000000000000000000"},
        {"0", '+', "0", "0"},
        {"1000", '-', "1", "999"},
        {"100000000000000000000", '-', "99999999999999999999", "1"},
        {"12345", '-', "12345", ""},
        {"99", '*', "99", "9801"},
        {"5", '*', "2", "10"},
        {"123456789012345678901234567890", '*', "987654321098765432109876543210",
         "121932631137021795226185032733622923332237463801111263526900"},
        {"100", '/', "7", "014"},
        {"99999999999999999999", '/', "99999999999999999999", "00000000000000000001"},
        {"121932631137021795226185032733622923332237463801111263526900", '/', "987654321098765432109876543210",
         "000000000000000000000000000000123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        const std::string result = c.operation == '+'   ? decimal::Add(c.a, c.b)
                                   : c.operation == '-' ? decimal::Subtract(c.a, c.b)
                                   : c.operation == '*' ? decimal::WithoutLeadingZeros(decimal::Multiply(c.a, c.b))
                                                        : decimal::Divide(c.a, c.b);
        EXPECT_EQ(result, c.expected) << c.a << " " << c.operation << " " << c.b;
    }
}

// Zero gives an empty string, the same form a quotient of zero has once its leading zeros are
// gone.
std::string digitsOf(unsigned __int128 value)
{
    std::string digits;
    for (; value != 0; value /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    return digits;
}

// Against machine integers on random operands of many lengths.
TEST(DecimalDigits, AgreesWithMachineIntegers)
{
    // The fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937_64 random(11);
    for (int i = 0; i < 2000; ++i) {
        // The shift of 0 to 39 leaves a at most 64 to 25 bits long. For b it is 24 to 63, and the
        // 1 added keeps the divisor from being zero.
        const std::uint64_t a = random() >> (random() % 40);
        const std::uint64_t b = (random() >> (24 + random() % 40)) + 1;
        const std::string x = std::to_string(a), y = std::to_string(b);
        ASSERT_EQ(decimal::WithoutLeadingZeros(decimal::Divide(x, y)), digitsOf(a / b));
        ASSERT_EQ(decimal::Compare(x, y), a < b ? -1 : (a == b ? 0 : 1));
        // a can fill 64 bits and b can reach 2 to the 40th, so the product and the sum are taken
        // in 128 bits.
        ASSERT_EQ(decimal::WithoutLeadingZeros(decimal::Multiply(x, y)),
                  digitsOf(static_cast<unsigned __int128>(a) * b));
        ASSERT_EQ(decimal::Add(x, y), digitsOf(static_cast<unsigned __int128>(a) + b));
        // The digits have no place for a sign, so only differences that are not negative are asked
        // for.
        if (a >= b) {
            ASSERT_EQ(decimal::Subtract(x, y), digitsOf(a - b));
        }
    }
}

TEST(DecimalDigits, RoundsHalfAwayFromZeroAndCarriesIntoANewDigit)
{
    struct Case {
        const char* digits;
        int keep;
        const char* expected;
        int dropped;
    };
    // The first dropped digit decides: 12349 to 3 looks at the 4 and stays 123. 99950 to 3 looks
    // at the 5, and 999 grows to 1000, one digit more than asked for, with 2 still reported as
    // dropped.
    const Case cases[] = {
        {"12345", 4, "1235", 1}, {"12344", 4, "1234", 1}, {"12349", 3, "123", 2}, {"99950", 3, "1000", 2},
        {"5", 0, "1", 1},        {"4", 0, "", 1},         {"123", 3, "123", 0},   {"123", 5, "123", 0},
    };
    for (const Case& c : cases) {
        std::string digits = c.digits;
        // Round changes the string in place and returns how many digits it took off, so both are
        // checked.
        EXPECT_EQ(decimal::Round(digits, c.keep), c.dropped) << c.digits << " to " << c.keep;
        EXPECT_EQ(digits, c.expected) << c.digits << " to " << c.keep;
    }
}

} // namespace
