#pragma once

#include <optional>

struct sqlite3;

namespace nuvexo {

// Registers on a connection the functions through which SQLite statements compute as Oracle's
// NUMBER does (exact decimal, 38 digits, magnitudes from 1E-130 to below 1E126) and fail where
// Oracle fails. A result is exact however it goes on: an integer when integral, otherwise a blob
// of the functions' own that they read back exactly and that ExactNumberValue turns into the
// column's value. So a chain of them rounds only where
// Oracle rounds, and the value becomes a double once, when it leaves the statement. A result is
// meant to be handed on or returned: SQLite's own comparisons and arithmetic do not read the blob.
//   ORA_ADD(a, b), ORA_SUB(a, b), ORA_MUL(a, b), ORA_DIV(a, b): NULL when either is NULL; a
//     divisor 0 raises "ORA-01476: divisor is equal to zero".
//   ORA_SUM(x): aggregate sum of the non-NULL values; NULL when there are none.
//   ORA_ROUND(x[, n]): rounded to n places (0 without n), half away from zero.
//   ORA_TO_CHAR(x): the text Oracle gives a number in a concatenation ("25", "-.25").
//   ORA_EXACT_TEXT(x): every digit of the number with its power of ten ("-12345E-3"), for C++ to
//     read back exactly what a double would round.
//   ORA_SINGLE(count, value): the value of a scalar subquery that found count rows: NULL for
//     none, and "ORA-01427: single-row subquery returns more than one row" for more than one.
// A text operand that reads as a number counts as that number, the empty text as NULL, and any
// other raises "ORA-01722: invalid number"; so does a blob other than their own. A result beyond
// the range raises "ORA-01426: numeric overflow", one below it is 0. Throws Error when SQLite
// refuses a registration.
void RegisterOracleFunctions(sqlite3* db);

// A result column's value for a blob from these functions: the nearest double (an integer that
// fits 64 bits never becomes a blob); nullopt for any other blob.
std::optional<double> ExactNumberValue(const void* blob, int bytes);

} // namespace nuvexo
