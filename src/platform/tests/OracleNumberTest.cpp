/*
 * Tests OracleNumber mainly by holding one value in two ways, as an integer coefficient and as a
 * string of digits, and requiring the same result from both. The probe turns a number into its
 * digit-string twin, attempt() runs an operation and keeps either the number or the error's
 * message as an Outcome, and the expectSame helpers compare these. Operands come from hand-picked
 * edges and from generators with constant seeds, so a failing case can be repeated. Fixed expected
 * texts cover what such a comparison cannot show, that both ways are right: rounding, range,
 * packing, parsing and error messages.
 */
#include "platform/numbers/OracleNumber.h"
#include "platform/system/Error.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nuvexo {

// Reads and rewrites a number's representation directly: a sign, an exponent, and the digits,
// which stand either in coefficient_ or in digits_. Going through the public operations would not
// let a test choose which of the two holds them.
struct OracleNumberProbe {
    // The same value with its digits held as a string, which sends every operation on it down the
    // digit-by-digit arithmetic that the 128-bit one falls back to.
    static OracleNumber WithDigitString(const OracleNumber& number)
    {
        // The copy brings the sign and the exponent along; the digits alone change place, so the
        // value stays the same. Zero, and a number already held as a string, come back unchanged,
        // and comparing such a number with its twin then runs the same path twice.
        OracleNumber wide = number;
        if (number.isSmall() && !number.IsZero()) {
            wide.digits_ = number.digitString();
            wide.coefficient_ = 0;
        }
        return wide;
    }

    // Compares the parts, not the numeric value, so equal numbers must also have the same normal
    // form: 50 held as 5 with exponent 1 would differ from 50 with exponent 0. digitString()
    // serves both representations, which is why a number and its twin compare equal.
    static bool Equal(const OracleNumber& a, const OracleNumber& b)
    {
        return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ && a.digitString() == b.digitString();
    }
};

} // namespace nuvexo

using namespace nuvexo;

namespace {

OracleNumber withDigitString(const OracleNumber& number)
{
    return OracleNumberProbe::WithDigitString(number);
}
bool equalNumbers(const OracleNumber& a, const OracleNumber& b)
{
    return OracleNumberProbe::Equal(a, b);
}

// A text that does not parse is recorded as a failure and the test goes on with the default
// number, zero; ASSERT_TRUE cannot be used in a function that returns a value. A text beyond
// NUMBER's range is another case: Parse throws the overflow error, which passes through here to
// the caller.
OracleNumber numberOf(const char* text)
{
    const auto number = OracleNumber::Parse(text);
    EXPECT_TRUE(number) << text;
    return number.value_or(OracleNumber());
}

// What an operation gives, exactly: the number, or the error's message.
struct Outcome {
    // Empty when the operation threw, and then error holds the message. The helpers below decide
    // by this member, so an error is told from a number whatever its message says.
    std::optional<OracleNumber> number;
    std::string error;
};

// Takes the operation as a function so that it runs inside the try, operands built in the lambda
// included. Exceptions other than Error pass through and fail the test.
Outcome attempt(const std::function<OracleNumber()>& operation)
{
    try {
        return {operation(), {}};
    } catch (const Error& error) {
        return {std::nullopt, error.what()};
    }
}

// The text is for messages and for RangeOfNumber's expected strings, which count on the "error "
// prefix. ToText rounds long values, so two different numbers can print alike; sameOutcome decides
// equality.
std::string describe(const Outcome& outcome)
{
    return outcome.number ? outcome.number->ToText() : "error " + outcome.error;
}

// The has_value comparison must come first: it guarantees that b.number holds a value when
// a.number does, so both can be dereferenced. Two errors match only with the same message.
bool sameOutcome(const Outcome& a, const Outcome& b)
{
    return a.number.has_value() == b.number.has_value() &&
           (a.number ? equalNumbers(*a.number, *b.number) : a.error == b.error);
}

// Goes by the bits of the double, so a difference in the last place or in the sign of a zero
// counts, neither of which a printed double need show. An error is compared by its message.
std::string doubleOutcome(const OracleNumber& number)
{
    try {
        return std::to_string(std::bit_cast<std::uint64_t>(number.ToDouble()));
    } catch (const Error& error) {
        return error.what();
    }
}

// Operands as the store hands them over: money and percentages read from doubles, integers,
// magnitudes far from one, negatives, and the edges of the 64-bit significands.
std::vector<OracleNumber> storeOperands()
{
    std::vector<OracleNumber> operands;
    for (const char* text : {"0",
                             "1",
                             "-1",
                             "3",
                             "7",
                             "18",
                             "100",
                             "0.01",
                             "0.5",
                             "-0.5",
                             "0.1",
                             "0.2",
                             "1e20",
                             "1e21",
                             "1e-20",
                             "999999999999999999",
                             "-999999999999999999",
                             "1000000000000000000",
                             "999999999999999999e20",
                             "999999999999999999e21",
                             "123456789012345678",
                             "1234567890123456789",
                             "9223372036854775807",
                             "-9223372036854775808",
                             "1e-130",
                             "9.5e125",
                             "9.9999999999999999999999999999999999999e125",
                             "12345678901234567890123456789012345678",
                             "0.66666666666666666666666666666666666667"})
        operands.push_back(numberOf(text));
    // 1 / 2^55 has 39 digits, the last a 5: quotients by large powers of two end on a tie.
    for (int power = 50; power < 60; ++power)
        operands.push_back(OracleNumber::FromInteger(std::int64_t{1} << power));

    // The constant seed gives a build the same operands on each run. The draws share one
    // generator, so adding or removing one changes those after it.
    std::mt19937_64 random(20240611);
    // The limit must be positive: the result runs from 0 to limit - 1, and a limit of 0 would
    // divide by zero.
    const auto below = [&](std::int64_t limit) { return static_cast<std::int64_t>(random() % limit); };
    const auto sign = [&] { return random() % 4 == 0 ? -1 : 1; };
    for (int i = 0; i < 50; ++i) {
        // Dividing whole cents by 100.0 gives the doubles a program really holds: 1234567 becomes
        // the double nearest 12345.67, and FromDouble has to find those seven digits again.
        operands.push_back(OracleNumber::FromDouble(sign() * below(10'000'000) / 100.0)); // money
        operands.push_back(OracleNumber::FromDouble(below(10'001) / 100.0));              // percentage
        operands.push_back(OracleNumber::FromDouble(below(1'000) / 1000.0));              // quantity
        operands.push_back(OracleNumber::FromInteger(sign() * below(100'000)));
        operands.push_back(OracleNumber::FromInteger(static_cast<std::int64_t>(random())));
        std::uniform_real_distribution<double> power(-40, 40);
        operands.push_back(OracleNumber::FromDouble(sign() * std::pow(10.0, power(random))));
        // Up to 18 random digits at a random power, as a text.
        std::string text =
            std::to_string(random() % 1'000'000'000'000'000'000ULL) + "e" + std::to_string(below(121) - 60);
        // The exponent runs from -60 to 60, so a value can come close to 1e78. Products of two
        // such operands can pass NUMBER's largest magnitude, which puts the overflow error under
        // comparison too.
        operands.push_back(numberOf(text.c_str()));
    }
    return operands;
}

// Whether every operation gives the same as on the operands held as digit strings.
void expectSameAsDigitStrings(const OracleNumber& a, const OracleNumber& b)
{
    const OracleNumber wideA = withDigitString(a);
    const OracleNumber wideB = withDigitString(b);
    // The twin must equal its original, or the comparisons below would tell nothing about the
    // arithmetic. A failed ASSERT here leaves this helper alone; the calling test goes on to its
    // next pair.
    ASSERT_TRUE(equalNumbers(a, wideA));
    const std::pair<const char*, std::function<OracleNumber(const OracleNumber&, const OracleNumber&)>> operations[] = {
        {"+", [](const auto& x, const auto& y) { return x + y; }},
        {"-", [](const auto& x, const auto& y) { return x - y; }},
        {"*", [](const auto& x, const auto& y) { return x * y; }},
        {"/", [](const auto& x, const auto& y) { return x / y; }},
    };
    // Each operation runs with both operands as given, with both as digit strings, and with only
    // the right one as a digit string, since operands in different representations must meet
    // correctly as well.
    for (const auto& [name, operation] : operations) {
        const Outcome fast = attempt([&] { return operation(a, b); });
        const Outcome slow = attempt([&] { return operation(wideA, wideB); });
        const Outcome mixed = attempt([&] { return operation(a, wideB); });
        ASSERT_TRUE(sameOutcome(fast, slow) && sameOutcome(fast, mixed))
            << a.ToText() << " " << name << " " << b.ToText() << ": " << describe(fast) << " against " << describe(slow)
            << " and " << describe(mixed);
        // The result's conversions are compared too, because arithmetic yields numbers the operand
        // lists lack, such as 38-digit quotients. An error leaves nothing to convert.
        if (fast.number) {
            const OracleNumber& result = *fast.number;
            ASSERT_EQ(result.ToText(), withDigitString(result).ToText());
            ASSERT_EQ(result.ToInteger(), withDigitString(result).ToInteger()) << result.ToText();
            ASSERT_EQ(doubleOutcome(result), doubleOutcome(withDigitString(result))) << result.ToText();
        }
    }
}

TEST(OracleNumberTest, SmallSignificandsGiveWhatDigitStringsGive)
{
    const std::vector<OracleNumber> operands = storeOperands();
    for (const OracleNumber& a : operands) {
        ASSERT_EQ(a.ToText(), withDigitString(a).ToText());
        ASSERT_EQ(a.ToInteger(), withDigitString(a).ToInteger()) << a.ToText();
        ASSERT_EQ(doubleOutcome(a), doubleOutcome(withDigitString(a))) << a.ToText();
        // Negative places round to the left of the decimal point, so the range covers both sides
        // of it.
        for (int places = -20; places <= 20; ++places)
            ASSERT_TRUE(equalNumbers(a.Rounded(places), withDigitString(a).Rounded(places)))
                << "ROUND(" << a.ToText() << ", " << places << "): " << a.Rounded(places).ToText() << " against "
                << withDigitString(a).Rounded(places).ToText();
    }
    // Takes a sample of the pairs, as the full square would be slow. The step depends on i + j:
    // for i = 0 the right operands are 0, 1, 3, 7, 8, 10, 14 and so on, for i = 6 they are 0, 7,
    // 14. The first operand is zero and j starts there, so every left operand is also divided by
    // zero.
    for (std::size_t i = 0; i < operands.size(); ++i)
        for (std::size_t j = 0; j < operands.size(); j += 1 + (i + j) % 7)
            expectSameAsDigitStrings(operands[i], operands[j]);
}

TEST(OracleNumberTest, ArithmeticAtTheEdgesOf64BitSignificands)
{
    struct Case {
        const char* a;
        char operation;
        const char* b;
        const char* expected;
    };
    // Expected texts have no zero before the decimal point. In 1e20 + 1 the operands are short,
    // but the sum has 21 digits, more than 64 bits can hold; the square of eighteen nines has 36.
    const Case cases[] = {
        {"0.1", '+', "0.2", ".3"},
        {"1e20", '+', "1", "100000000000000000001"},
        {"1e21", '+', "1", "1000000000000000000001"},
        {"999999999999999999e20", '+', "999999999999999999", "99999999999999999900999999999999999999"},
        // 39 digits round to 38, half away from zero.
        {"999999999999999999e21", '+', "1999999999999999999", "999999999999999999002000000000000000000"},
        {"-999999999999999999e21", '-', "1999999999999999999", "-999999999999999999002000000000000000000"},
        {"999999999999999999", '*', "999999999999999999", "999999999999999998000000000000000001"},
        {"9223372036854775807", '+', "1", "9223372036854775808"},
        {"2", '/', "3", ".66666666666666666666666666666666666667"},
        {"-1", '/', "7", "-.14285714285714285714285714285714285714"},
        {"100", '/', "7", "14.285714285714285714285714285714285714"},
        {"123.45", '/', "0.01", "12345"},
        {"7.5", '/', "-2.5", "-3"},
    };
    for (const Case& test : cases) {
        const OracleNumber a = numberOf(test.a);
        const OracleNumber b = numberOf(test.b);
        // An operation character other than +, - or * means division.
        const OracleNumber result = test.operation == '+'   ? a + b
                                    : test.operation == '-' ? a - b
                                    : test.operation == '*' ? a * b
                                                            : a / b;
        EXPECT_EQ(result.ToText(), test.expected) << test.a << " " << test.operation << " " << test.b;
    }
}

TEST(OracleNumberTest, ErrorsAndConversionsOfSmallSignificands)
{
    // Zero must be recognised however it is written, with a sign, a fraction or an exponent, and
    // give the same message.
    for (const char* zero : {"0", "-0.0", "0e5"}) {
        try {
            (void)(numberOf("12.5") / numberOf(zero));
            ADD_FAILURE() << "no error dividing by " << zero;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "ORA-01476: divisor is equal to zero");
        }
    }
    // Every double within NUMBER's range reads back as itself from its shortest digits.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const double value = std::bit_cast<double>(random());
        // Random bit patterns spread over the whole range of double exponents, so many are
        // skipped: from 1e126 up FromDouble throws the overflow error, and below 1e-130 it gives
        // 0, so neither could read back.
        if (!std::isfinite(value) || std::fabs(value) >= 1e126 || std::fabs(value) < 1e-130)
            continue;
        // This can hold because a double's shortest digits number at most 17, well within NUMBER's
        // 38.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(OracleNumber::FromDouble(value).ToDouble()),
                  std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value))
            << value;
    }

    // The smallest 64-bit integer has a magnitude one above the largest, so 9223372036854775808
    // converts with a minus sign and has no integer without it. A fraction in the text does not
    // matter once the exponent cancels it, while 1.5 keeps one and gives nullopt.
    EXPECT_EQ(numberOf("-922337203685477580.8e1").ToInteger(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(numberOf("9223372036854775808").ToInteger(), std::nullopt);
    EXPECT_EQ(numberOf("12e17").ToInteger(), 1'200'000'000'000'000'000);
    EXPECT_EQ(numberOf("1.5").ToInteger(), std::nullopt);
}

// Results beyond NUMBER's largest magnitude fail as Oracle fails; below its smallest they are 0.
TEST(OracleNumberTest, RangeOfNumber)
{
    // Thirty-eight nines, the last standing at 10^88. Adding 5e87 is half of that place: the tie
    // rounds away from zero, the carry runs through all the nines, and the result is 1E126, out of
    // range.
    const std::string largest = "9.9999999999999999999999999999999999999e125";
    const std::string overflow = "error ORA-01426: numeric overflow";
    // The cases are functions because several throw while their operand is still being read; run
    // through attempt(), that becomes the expected text.
    const std::pair<std::function<OracleNumber()>, std::string> cases[] = {
        {[] { return numberOf("9.99e125"); }, "9.99E+125"},
        {[&] { return -numberOf(largest.c_str()); }, "-1E+126"}, // in range; TO_CHAR's 40 characters round it
        {[] { return numberOf("1e-130"); }, "1E-130"},
        {[] { return numberOf("-1.5e-130") * numberOf("1"); }, "-1.5E-130"},
        {[] { return numberOf("1e70") * numberOf("1e70"); }, overflow},
        {[] { return numberOf("-1e70") * numberOf("1e70"); }, overflow},
        {[&] { return numberOf(largest.c_str()) + numberOf("5e87"); }, overflow}, // rounds up to 1E126
        {[] { return numberOf("1") / numberOf("1e-130"); }, overflow},
        {[] { return numberOf("1e125") / numberOf("0.01"); }, overflow},
        {[] { return OracleNumber::FromDouble(1e300); }, overflow},
        {[] { return *OracleNumber::Parse("1e126"); }, overflow},
        {[] { return numberOf("1e-70") * numberOf("1e-70"); }, "0"},
        {[] { return numberOf("1e-130") / numberOf("10"); }, "0"},
        {[] { return numberOf("1e-130") / numberOf("3"); }, "0"},
        {[] { return OracleNumber::FromDouble(std::numeric_limits<double>::denorm_min()); }, "0"},
        {[] { return numberOf("1e-1000"); }, "0"},
    };
    for (const auto& [operation, expected] : cases)
        EXPECT_EQ(describe(attempt(operation)), expected);
}

// The packed form carries every value exactly, and nothing else reads as a number.
TEST(OracleNumberTest, PackedFormReadsBackExactly)
{
    for (const OracleNumber& number : storeOperands()) {
        // Both representations must pack to bytes that read back as the original.
        for (const OracleNumber& form : {number, withDigitString(number)}) {
            char packed[OracleNumber::kPackedBytes];
            const std::size_t size = form.Pack(packed);
            // Pack returns how many bytes it wrote, and the view must take that length: the bytes
            // may contain zeros and have no terminator.
            const auto unpacked = OracleNumber::Unpack(std::string_view(packed, size));
            ASSERT_TRUE(unpacked && equalNumbers(*unpacked, number)) << number.ToText();
        }
    }
    // Bytes laid out as Pack lays them, each case failing one rule of the form: its length, its sign,
    // a significand of more than 38 digits or with a trailing zero (5E1 is packed as 5 and exponent
    // 1, never as 50), a zero with a sign or an exponent, a leading digit outside NUMBER's range.
    const auto packed = [](char sign, std::int32_t exponent, unsigned __int128 significand) {
        // Fields are appended one by one, not copied as a struct, so no padding gets in: 1 + 4 +
        // 16 = 21 bytes, in the machine's own byte order.
        std::string bytes(1, sign);
        bytes.append(reinterpret_cast<const char*>(&exponent), sizeof exponent);
        bytes.append(reinterpret_cast<const char*>(&significand), sizeof significand);
        return bytes;
    };
    // 10^38 is built from two factors of 10^19 because no integer literal goes beyond 64 bits. It
    // has 39 digits, so e38 - 1, thirty-eight nines, is the largest significand.
    const unsigned __int128 e38 =
        static_cast<unsigned __int128>(10'000'000'000'000'000'000ULL) * 10'000'000'000'000'000'000ULL;
    const std::string five = packed('+', 0, 5);
    // Each case keeps the other rules so that one alone can refuse it. e38 + 1 has 39 digits but
    // no trailing zero. e38 / 10 + 1 has an allowed 38 digits, but with exponent 89 its leading
    // digit stands at 10^(37 + 89) = 10^126, one place too high.
    const std::string noNumbers[] = {
        "",
        five.substr(0, five.size() - 1),
        five + '\0',
        packed('*', 0, 5),
        packed('+', 0, 50),
        packed('-', -3, 1230),
        packed('+', 0, e38 + 1),
        packed('-', 0, 0),
        packed('+', 1, 0),
        packed('+', 126, 1),
        packed('+', 89, e38 / 10 + 1),
        packed('-', -131, 1),
    };
    for (const std::string& bytes : noNumbers)
        EXPECT_FALSE(OracleNumber::Unpack(bytes)) << testing::PrintToString(bytes);
    // The edges of the range read back.
    for (const auto& [bytes, text] : {std::pair{packed('+', 125, 1), "1e125"},
                                      {packed('-', -130, 1), "-1e-130"},
                                      {packed('+', 0, e38 - 1), "99999999999999999999999999999999999999"}}) {
        const auto unpacked = OracleNumber::Unpack(bytes);
        EXPECT_TRUE(unpacked && equalNumbers(*unpacked, numberOf(text))) << text;
    }
}

} // namespace

namespace {

// Whether rounding a result to each number of places gives the same as on its digit string.
void expectSameRounding(const OracleNumber& number)
{
    // The step is 5 outside -4 to 4 and 1 inside, so the places are -40, -35 and so on to 0, then
    // 1 to 5 one at a time, then 10 to 40 by fives.
    for (int places = -40; places <= 40; places += 1 + (places > -5 && places < 5 ? 0 : 4))
        ASSERT_TRUE(equalNumbers(number.Rounded(places), withDigitString(number).Rounded(places)))
            << "ROUND(" << number.ToText() << ", " << places << ")";
}

// Operands at the edges of the 128-bit significands: ties at the 39th digit, 15 to 17 significant
// digits read from doubles, all 38 digits, quotients of 38 digits, and NUMBER's range.
std::vector<OracleNumber> wideOperands()
{
    std::vector<OracleNumber> operands;
    // A text of 39 digits is already rounded when it is parsed:
    // 340282366920938463463374607431768211455 becomes 34028236692093846346337460743176821146 with
    // exponent 1.
    for (const char* text : {"0.5",
                             "-2.5",
                             "1.005",
                             "0.125",
                             "4.35",
                             "99999999999999999999999999999999999999",
                             "-99999999999999999999999999999999999999",
                             "99999999999999999999999999999999999995",
                             "10000000000000000000000000000000000001",
                             "18446744073709551615",
                             "18446744073709551616",
                             "170141183460469231731687303715884105727",
                             "340282366920938463463374607431768211455",
                             "12345678901234567890123456789012345678e-38",
                             "5e-38",
                             "0.0000000000000000000000000000000000005",
                             "9.9999999999999999999999999999999999999e125",
                             "-9.9999999999999999999999999999999999999e125",
                             "1e125",
                             "1e-129",
                             "-1.5e-130",
                             "3.33333333333333333333333333333333333333e-100"})
        operands.push_back(numberOf(text));
    for (const double value : {0.1 + 0.2, 6.666666666666667, 171.66000000000003, 1.0 / 3.0, 2.0 / 3.0, 123456.7890123,
                               12345678901234.5, 9007199254740993.0, 1e15, 0.000001, 1e-7, 98765432109876.54})
        operands.push_back(OracleNumber::FromDouble(value));
    // Quotients such as 1 / 3 fill all 38 digits, which puts results of division among the
    // operands as well.
    for (const auto& [a, b] : {std::pair{"1", "3"}, {"2", "3"}, {"-10", "7"}, {"1", "7e-20"}, {"171.66", "0.7"}})
        operands.push_back(numberOf(a) / numberOf(b));
    return operands;
}

// The exact text carries every value, where TO_CHAR's forty characters round a long one.
TEST(OracleNumberTest, ExactTextReadsBackExactly)
{
    std::vector<OracleNumber> numbers = storeOperands();
    for (const OracleNumber& wide : wideOperands())
        numbers.push_back(wide);
    for (const OracleNumber& number : numbers)
        for (const OracleNumber& form : {number, withDigitString(number)}) {
            const auto read = OracleNumber::Parse(form.ExactText());
            ASSERT_TRUE(read && equalNumbers(*read, number)) << form.ExactText();
        }
    EXPECT_EQ(OracleNumber().ExactText(), "0");
    // The form is the significand without trailing zeros, then the exponent: -120 is held as 12
    // with exponent 1.
    EXPECT_EQ(OracleNumber::Parse("-120")->ExactText(), "-12E1");
    EXPECT_EQ(OracleNumber::Parse(".015")->ExactText(), "15E-3");
}

TEST(OracleNumberTest, WideSignificandsGiveWhatDigitStringsGive)
{
    const std::vector<OracleNumber> operands = wideOperands();
    for (const OracleNumber& a : operands) {
        ASSERT_EQ(a.ToText(), withDigitString(a).ToText());
        ASSERT_EQ(doubleOutcome(a), doubleOutcome(withDigitString(a))) << a.ToText();
        expectSameRounding(a);
        // Runs over ordered pairs, since subtraction and division depend on which operand comes
        // first.
        for (const OracleNumber& b : operands) {
            expectSameAsDigitStrings(a, b);
            // A quotient is rounded to 38 digits before anything rounds it further.
            if (!b.IsZero()) {
                const Outcome quotient = attempt([&] { return a / b; });
                // Leaving out zero divisors does not rule out errors: a large number divided by a
                // tiny one can still overflow, and then there is no quotient to round.
                if (quotient.number)
                    expectSameRounding(*quotient.number);
            }
        }
    }
}

TEST(OracleNumberTest, RandomWideOperandsGiveWhatDigitStringsGive)
{
    std::mt19937_64 random(38);
    const auto randomNumber = [&] {
        const int length = 1 + static_cast<int>(random() % OracleNumber::kDigits);
        std::string text = random() % 3 == 0 ? "-" : "";
        // The first digit is drawn from 1 to 9, so the number really has the chosen length; a
        // leading zero would shorten it.
        for (int i = 0; i < length; ++i)
            text += static_cast<char>('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
        // Mostly the magnitudes of a store, sometimes the edges of NUMBER's range.
        const int power = random() % 8 == 0 ? static_cast<int>(random() % 250) - 125 - length
                                            : static_cast<int>(random() % 41) - 20 - length / 2;
        // The leading digit stands at 10^(power + length - 1). Taking length off the power in the
        // wide branch keeps that between 10^-126 and 10^123, so numberOf does not overflow, while
        // products and quotients of such numbers can.
        text += "e" + std::to_string(power);
        return numberOf(text.c_str());
    };
    for (int i = 0; i < 20000; ++i) {
        const OracleNumber a = randomNumber();
        const OracleNumber b = randomNumber();
        expectSameAsDigitStrings(a, b);
        // Rounding tries 21 places in both representations, so a tenth of the operands is enough.
        if (i % 10 == 0)
            expectSameRounding(a);
    }
}

// A double reads as the number of its shortest digits, however many it has.
TEST(OracleNumberTest, DoublesReadAsTheirShortestDigits)
{
    // The independent reference: to_chars without a format writes the shortest digits that read
    // back as the same double. It adds no terminator, hence the string built up to the end pointer
    // before c_str().
    const auto shortest = [](double value) {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return numberOf(std::string(text, end).c_str());
    };
    std::mt19937_64 random(17);
    // Hand-picked values next to 1e15 and 1e-7, some with 17 digits, such as 0.1 + 0.2. 5e-324
    // lies below NUMBER's smallest magnitude, so both sides give 0.
    std::vector<double> values = {
        0.5,          2.5,         -0.125, 0.1 + 0.2, 1e15, 1e15 - 1, 1e15 + 1, 999999999999999.9,  1e-7,
        1.0000001e-7, 9.999999e-8, 5e-324, 1e22,      1e23, 4.35,     1.005,    -171.66000000000003};
    for (int i = 0; i < 100000; ++i) {
        // 1 to 17 significant digits at a store's magnitudes, written and read as a double.
        const int digits = 1 + static_cast<int>(random() % 17);
        // Becomes 10 to the power of digits, at most 10^17, which fits 64 bits. With 3 digits the
        // significand runs from 0 to 999, so it may also come out shorter.
        std::uint64_t limit = 1;
        for (int d = 0; d < digits; ++d)
            limit *= 10;
        const std::uint64_t significand = random() % limit;
        const int power = static_cast<int>(random() % 30) - 20;
        values.push_back((random() % 2 ? -1 : 1) *
                         std::stod(std::to_string(significand) + "e" + std::to_string(power)));
    }
    for (const double value : values)
        ASSERT_TRUE(equalNumbers(OracleNumber::FromDouble(value), shortest(value))) << value;
}

} // namespace

namespace {

// Twenty digits, ten base-100 digits: beyond a 64-bit significand, so never through its fast path.
TEST(NumberBytesToDouble, TenBase100DigitsAreReadExactly)
{
    // This value is above 2^64, about 1.8e19, whereas the nine-digit one below fits. The expected
    // literals are rounded to the nearest double, and EXPECT_EQ allows no difference, so the
    // conversion must round the same way.
    const unsigned char positive[] = {202, 99, 77, 55, 33, 11, 99, 77, 55, 33, 12}; // 98765432109876543211
    EXPECT_EQ(NumberBytesToDouble(positive, sizeof positive), 98765432109876543211.0);
    const unsigned char nine[] = {201, 99, 77, 55, 33, 11, 99, 77, 55, 33}; // 987654321098765432, the fast path
    EXPECT_EQ(NumberBytesToDouble(nine, sizeof nine), 987654321098765432.0);
}

} // namespace

namespace {

// A text of 39 digits keeps 38, rounded on the 39th, as Oracle stores it.
TEST(OracleNumberParse, The39thDigitRoundsTheLastOneKept)
{
    const std::string ones(38, '1');
    // The dropped 9 raises the last kept 1 to 2, and a 0 fills the 39th place; the dropped 4 below
    // leaves the ones as they are. Thirty-nine digits still fit ToText's forty characters, so the
    // text shows Parse's rounding and not its own.
    EXPECT_EQ(OracleNumber::Parse(ones + "9")->ToText(), std::string(37, '1') + "20");
    EXPECT_EQ(OracleNumber::Parse(ones + "4")->ToText(), ones + "0");
}

} // namespace
