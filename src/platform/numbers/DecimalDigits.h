#pragma once

#include <string>

// Arithmetic on digit strings: the decimal digits of a non-negative integer, most significant
// first. The exact decimal numbers use it for significands beyond 64 bits.
namespace nuvexo::decimal {

std::string WithoutLeadingZeros(std::string digits);

// -1, 0 or 1 as a is below, equal to or above b; both without leading zeros.
int Compare(const std::string& a, const std::string& b);

std::string Add(const std::string& a, const std::string& b);
std::string Subtract(const std::string& a, const std::string& b); // a >= b; no leading zeros
std::string Multiply(const std::string& a, const std::string& b); // may start with a zero
// The quotient dividend / divisor, truncated, one digit per digit of the dividend; the divisor
// without leading zeros and not zero.
std::string Divide(const std::string& dividend, const std::string& divisor);

// Rounds to the first keep digits, half away from zero; returns how many digits the string lost
// from its end (a carry out of 99..9 adds one in front instead).
int Round(std::string& digits, int keep);

} // namespace nuvexo::decimal
