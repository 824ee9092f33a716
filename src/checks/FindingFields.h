#pragma once

#include "checks/Finding.h"

#include <QString>
#include <array>
#include <optional>
#include <variant>

namespace nuvexo {

class OracleNumber;
struct Explanation;

// What a finding's field holds, which decides how each output writes it.
enum class FindingFieldKind {
    Text,        // a text
    Integer,     // a whole number (a row's key), or none
    Number,      // a double, or none
    DecimalText, // an exact decimal held as text with '.' (the lists show it as a number), or none
    Flag,        // true or false
    Explanation, // the derivation of the expected value, or none
};

// One field's value for one finding; monostate where the finding has none (JSON null, an empty cell).
using FindingFieldValue = std::variant<std::monostate, QString, qint64, double, bool, const Explanation*>;

// One field of a finding, as every output names it. The outputs follow kFindingFields: the window's
// findings table and the audit workbook's findings sheet show, in the table's order, the fields
// with a header; both JSON writers write the fields with a JSON key (in the keys' sorted order, as
// QJsonObject keeps them), and the JSON lines' reader reads back those it can; the --figures line
// shows, in order, the fields with a figures label. Adding a field is one row here and its value.
struct FindingField {
    const char* name;         // the field's own name, as the code and the docs refer to it
    const char* header;       // the column in the lists, or nullptr
    const char* jsonKey;      // the member in the JSON, or nullptr
    const char* figuresLabel; // the label in the --figures line, or nullptr
    FindingFieldKind kind;
    FindingFieldValue (*value)(const Finding& finding);
    // Sets the field of a finding from what the JSON held (the value's kind as above); nullptr for a
    // field worked out from others, which a reader does not read back.
    void (*assign)(Finding& finding, const FindingFieldValue& value);
};

extern const std::array<FindingField, 13> kFindingFields;

// The field of that name; the name must be one of kFindingFields.
const FindingField& FindingFieldNamed(const char* name);

// found - expected worked exactly on the two figures as every output shows them (up to 15
// significant digits, FormatFloatGeneral), as a decimal text with '.': "0.35" for 26.39235 and
// 26.04235, where the difference of the doubles reads 0.350000000000001. Where either figure is
// missing there is none; where the figures are beyond an exact decimal's range, not finite, or
// differ only beyond the digits shown, the difference of the doubles as FormatFloatGeneral shows it.
std::optional<QString> ExactDifferenceText(const Finding& finding);

// An exact number as a plain decimal text: every significant digit, a point, no exponent, and "-"
// before a negative one ("-0.0048019999" rather than TO_CHAR's "-.0048019999").
QString PlainDecimalText(const OracleNumber& number);

// A figure as the JSON's "_text" members and the --figures line show it: FormatFloatGeneral with a
// point.
QString FigureText(double value);

} // namespace nuvexo
