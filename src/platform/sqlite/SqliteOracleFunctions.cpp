// The functions through which SQLite texts compute as Oracle's NUMBER does and fail where Oracle fails.
#include "platform/sqlite/SqliteOracleFunctions.h"

#include "platform/numbers/OracleNumber.h"
#include "platform/system/Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sqlite3.h>

namespace nuvexo {

namespace {

// Being noreturn, it lets the branches of operand end here without a return value.
[[noreturn]] void ThrowInvalidNumber()
{
    throw Error(QStringLiteral("ORA-01722: invalid number"));
}

// Marks a blob as an exact number handed from one function to the next; no text starts with NUL.
constexpr char kNumberTag[] = {'\0', 'N', 'U', 'M'};
// The array has no terminator, so this is 4.
constexpr std::size_t kTagBytes = sizeof kNumberTag;

// SQLite gives a null pointer for a zero-length blob, so the pointer and the length are tested
// before memcmp reads four bytes.
std::optional<OracleNumber> taggedNumber(const void* blob, int bytes)
{
    if (!blob || bytes < static_cast<int>(kTagBytes) || std::memcmp(blob, kNumberTag, kTagBytes) != 0)
        return std::nullopt;
    return OracleNumber::Unpack(
        std::string_view(static_cast<const char*>(blob) + kTagBytes, static_cast<std::size_t>(bytes) - kTagBytes));
}

// nullopt for NULL. Oracle knows no empty text: '' is its NULL.
std::optional<OracleNumber> operand(sqlite3_value* value)
{
    // The choice follows the type of the value at hand, not the declared type of a column, so one
    // column may take different branches from row to row.
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return OracleNumber::FromInteger(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return OracleNumber::FromDouble(sqlite3_value_double(value));
    case SQLITE_TEXT: {
        // The length comes from SQLite rather than from a terminator, so a text with a NUL inside
        // reaches Parse whole.
        const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                    static_cast<std::size_t>(sqlite3_value_bytes(value)));
        if (text.empty())
            return std::nullopt;
        if (auto number = OracleNumber::Parse(text))
            return number;
        ThrowInvalidNumber();
    }
    case SQLITE_BLOB:
        if (auto number = taggedNumber(sqlite3_value_blob(value), sqlite3_value_bytes(value)))
            return number;
        ThrowInvalidNumber();
    default:
        ThrowInvalidNumber();
    }
}

// A result exactly: an integer when it is one within 64 bits, otherwise the packed number behind
// the tag. So the next function reads it back without a detour through a double or a text, and
// the result column becomes a double once.
void setNumber(sqlite3_context* context, const OracleNumber& number)
{
    // 0.25 + 0.75 leaves as the integer 1, while 0.25 + 0.5 leaves as the tag followed by the
    // packed 0.75.
    if (const auto integer = number.ToInteger()) {
        sqlite3_result_int64(context, *integer);
        return;
    }
    char blob[kTagBytes + OracleNumber::kPackedBytes];
    std::memcpy(blob, kNumberTag, kTagBytes);
    const std::size_t size = kTagBytes + number.Pack(blob + kTagBytes);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the local buffer goes.
    sqlite3_result_blob(context, blob, static_cast<int>(size), SQLITE_TRANSIENT);
}

// Runs a function body and turns its Error into the statement's error.
template <typename Body> void guarded(sqlite3_context* context, Body&& body)
{
    // SQLite calls these functions from C code, through which no exception may unwind.
    try {
        body();
    } catch (const Error& error) {
        sqlite3_result_error(context, error.what(), -1);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// With the operation as a template argument, each instance has the plain signature SQLite calls
// and needs no user data. Both operands are decoded before the NULL test, so a NULL beside the
// text 'x' still raises ORA-01722.
template <OracleNumber (*Operation)(const OracleNumber&, const OracleNumber&)>
void binary(sqlite3_context* context, int, sqlite3_value** argv)
{
    guarded(context, [&] {
        const auto a = operand(argv[0]);
        const auto b = operand(argv[1]);
        if (!a || !b)
            sqlite3_result_null(context);
        else
            setNumber(context, Operation(*a, *b));
    });
}

OracleNumber add(const OracleNumber& a, const OracleNumber& b)
{
    return a + b;
}
OracleNumber subtract(const OracleNumber& a, const OracleNumber& b)
{
    return a - b;
}
OracleNumber multiply(const OracleNumber& a, const OracleNumber& b)
{
    return a * b;
}
// binary tests only for NULL; a zero divisor is left to the operator.
OracleNumber divide(const OracleNumber& a, const OracleNumber& b)
{
    return a / b;
}

// Serves both registered forms, told apart by argc. A missing second argument means 0 places,
// whereas an explicit NULL there makes the result NULL.
void roundToPlaces(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    guarded(context, [&] {
        const auto x = operand(argv[0]);
        const auto places = argc > 1 ? operand(argv[1]) : OracleNumber();
        if (!x || !places) {
            sqlite3_result_null(context);
            return;
        }
        // Oracle truncates the places to an integer; far beyond 38 digits either way nothing changes.
        const double n = std::clamp(std::trunc(places->ToDouble()), -1000.0, 1000.0);
        // The clamp also keeps this cast defined: 1E20 places would not fit an int and become
        // 1000, while -2.7 has been truncated to -2.
        setNumber(context, x->Rounded(static_cast<int>(n)));
    });
}

void toChar(sqlite3_context* context, int, sqlite3_value** argv)
{
    guarded(context, [&] {
        if (const auto x = operand(argv[0]))
            sqlite3_result_text(context, x->ToText().c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_result_null(context);
    });
}

void exactText(sqlite3_context* context, int, sqlite3_value** argv)
{
    guarded(context, [&] {
        if (const auto x = operand(argv[0]))
            sqlite3_result_text(context, x->ExactText().c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_result_null(context);
    });
}

// Passes the value on with its type unchanged, a tagged blob included. The count is tested first,
// so the value is ignored unless exactly one row was found; a NULL count reads as 0 and gives
// NULL.
void single(sqlite3_context* context, int, sqlite3_value** argv)
{
    const sqlite3_int64 count = sqlite3_value_int64(argv[0]);
    if (count > 1)
        sqlite3_result_error(context, "ORA-01427: single-row subquery returns more than one row", -1);
    else if (count == 1)
        sqlite3_result_value(context, argv[1]);
    else
        sqlite3_result_null(context);
}

// The running sum lives on the heap: SQLite's aggregate memory only holds the pointer, and the
// final call, which SQLite makes also when the statement stops early, releases it.
void sumStep(sqlite3_context* context, int, sqlite3_value** argv)
{
    guarded(context, [&] {
        const auto x = operand(argv[0]);
        // Leaving before the aggregate memory is requested means that a group of NULLs alone
        // allocates nothing, which sumFinal takes as no sum.
        if (!x)
            return;
        // SQLite zeroes this memory on the first request and returns the same block for later rows
        // of the group, so a null pointer marks the first value. If the addition throws, the old
        // sum stays in place for sumFinal to release.
        auto** sum = static_cast<OracleNumber**>(sqlite3_aggregate_context(context, sizeof(OracleNumber*)));
        if (!sum)
            throw std::bad_alloc();
        if (*sum)
            **sum = **sum + *x;
        else
            *sum = new OracleNumber(*x);
    });
}

void sumFinal(sqlite3_context* context)
{
    // Size 0 asks for the existing block without allocating one; it is null when no step requested
    // any.
    auto** sum = static_cast<OracleNumber**>(sqlite3_aggregate_context(context, 0));
    if (!sum || !*sum) {
        sqlite3_result_null(context);
        return;
    }
    guarded(context, [&] { setNumber(context, **sum); });
    // An Error or bad_alloc from setNumber ends in guarded, so this release is still reached.
    delete *sum;
    *sum = nullptr;
}

} // namespace

std::optional<double> ExactNumberValue(const void* blob, int bytes)
{
    const auto number = taggedNumber(blob, bytes);
    return number ? std::optional<double>(number->ToDouble()) : std::nullopt;
}

void RegisterOracleFunctions(sqlite3* db)
{
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    struct Scalar {
        const char* name;
        int arguments;
        Function function;
    };
    // SQLite tells functions of one name apart by argument count, hence two rows for ORA_ROUND.
    const Scalar scalars[] = {
        {"ORA_ADD", 2, binary<add>},    {"ORA_SUB", 2, binary<subtract>}, {"ORA_MUL", 2, binary<multiply>},
        {"ORA_DIV", 2, binary<divide>}, {"ORA_ROUND", 1, roundToPlaces},  {"ORA_ROUND", 2, roundToPlaces},
        {"ORA_TO_CHAR", 1, toChar},     {"ORA_SINGLE", 2, single},        {"ORA_EXACT_TEXT", 1, exactText},
    };
    // The deterministic flag lets SQLite reuse a result for equal arguments, so a function added
    // here must depend on its arguments alone.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    for (const Scalar& scalar : scalars)
        if (sqlite3_create_function_v2(db, scalar.name, scalar.arguments, flags, nullptr, scalar.function, nullptr,
                                       nullptr, nullptr) != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    // An aggregate leaves the scalar callback null and supplies the step and final callbacks
    // instead.
    if (sqlite3_create_function_v2(db, "ORA_SUM", 1, flags, nullptr, nullptr, sumStep, sumFinal, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace nuvexo
